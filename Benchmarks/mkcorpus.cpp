// mkcorpus: writes a deterministic, realistic file tree to benchmark
// indexing and search on.
//
//   mkcorpus [--seed N] --entries COUNT [--dry-run] DEST
//
// DEST must be an empty or missing folder (its parent must exist). The tree
// holds exactly COUNT entries below DEST: files, folders and symbolic links.
// The same seed and count always give the same names, sizes, times and link
// targets. Files are sparse (their length is set, no data is written), so a
// tree of a million entries takes little more than its inodes on disk.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corpus/gen.h"
#include "corpus/kinds.h"

namespace {

constexpr const char *kUsage =
    "usage: mkcorpus [--seed N] --entries COUNT [--dry-run] DEST\n"
    "  --seed N         random seed (default 1); the same seed and count give the same tree\n"
    "  --entries COUNT  number of files, folders and links to create below DEST\n"
    "  --dry-run        plan the tree and print the summary without touching the disk\n"
    "DEST must be missing or empty; its parent must exist.\n";

bool parseCount(const char *s, uint64_t &out) {
  if (!s || !*s) return false;
  char *end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(s, &end, 10);
  if (errno != 0 || *end != '\0' || s[0] == '-') return false;
  out = v;
  return true;
}

bool isEmptyDir(const std::string &path) {
  DIR *dir = opendir(path.c_str());
  if (!dir) return false;
  bool empty = true;
  while (const dirent *e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  closedir(dir);
  return empty;
}

double nowSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char **argv) {
  uint64_t seed = 1;
  uint64_t entries = 0;
  bool haveEntries = false;
  bool dryRun = false;
  std::string dest;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--seed" && i + 1 < argc && parseCount(argv[i + 1], seed)) {
      ++i;
    } else if (arg == "--entries" && i + 1 < argc && parseCount(argv[i + 1], entries)) {
      haveEntries = true;
      ++i;
    } else if (arg == "--dry-run") {
      dryRun = true;
    } else if (!arg.empty() && arg[0] != '-' && dest.empty()) {
      dest = arg;
    } else {
      std::fprintf(stderr, "mkcorpus: unexpected argument '%s'\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  if (!haveEntries || dest.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  while (dest.size() > 1 && dest.back() == '/') dest.pop_back();

  if (!dryRun) {
    if (::mkdir(dest.c_str(), 0755) != 0) {
      if (errno != EEXIST) {
        std::fprintf(stderr, "mkcorpus: cannot make %s: %s\n", dest.c_str(), std::strerror(errno));
        return 1;
      }
      if (!isEmptyDir(dest)) {
        std::fprintf(stderr, "mkcorpus: %s exists and is not an empty folder; remove it first\n", dest.c_str());
        return 1;
      }
    }
  }

  const double start = nowSeconds();
  corpus::Gen gen(seed, dryRun);
  gen.run(dest, entries, corpus::kRoot);
  const double seconds = nowSeconds() - start;

  const corpus::Totals &t = gen.totals();
  std::printf("mkcorpus: %s%s seed %llu: %llu entries = %llu files + %llu folders + %llu links; "
              "%llu folders empty, deepest %d, widest folder %llu entries; %.1f s\n",
              dryRun ? "(dry run) " : "", dest.c_str(), static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(t.files + t.dirs + t.links), static_cast<unsigned long long>(t.files),
              static_cast<unsigned long long>(t.dirs), static_cast<unsigned long long>(t.links), static_cast<unsigned long long>(t.empty), t.deepest,
              static_cast<unsigned long long>(t.widest), seconds);
  return t.files + t.dirs + t.links == entries ? 0 : 1;
}
