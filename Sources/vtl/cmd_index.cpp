// vtl index and vtl stats: build an index file from a scan, and describe an
// existing one.
#include "cli.h"
#include "vtl_core.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace vtlcli {

namespace {

const Flag kIndexFlags[] = {
    {"--db", nullptr, "FILE", 0, "write the index to FILE instead of the default index file"},
    {"--help", "-h", nullptr, 0, "show this help"},
};

const Flag kStatsFlags[] = {
    {"--db", nullptr, "FILE", 0, "read FILE instead of the default index file"},
    {"--help", "-h", nullptr, 0, "show this help"},
};

double now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Raised by Ctrl-C; the scan reads it before every entry.
int32_t g_cancel = 0;
void on_interrupt(int) { __atomic_store_n(&g_cancel, 1, __ATOMIC_RELAXED); }

// One progress line on a terminal, rewritten in place: at most 60 bytes of
// the path, cut at a character's start.
void on_progress(void *, const char *path, uint64_t count, uint64_t) {
  if (!path[0]) {
    fputs("\r\033[K", stderr);
    return;
  }
  std::string p = shown(path, true);
  if (p.size() > 60) {
    size_t cut = 60;
    while (cut > 0 && (static_cast<unsigned char>(p[cut]) & 0xc0) == 0x80) --cut;
    p.resize(cut);
  }
  fprintf(stderr, "\r\033[KScanned %llu · %s", static_cast<unsigned long long>(count),
          p.c_str());
}

void print_stats(const vtl_index *idx, double ms, const char *what) {
  const bool tty = out_is_tty();
  const std::string denied = shown(vtl_index_denied_path(idx), tty);
  const std::string blocked = shown(vtl_index_blocked_path(idx), tty);
  printf("records      %llu\n", static_cast<unsigned long long>(vtl_index_count(idx)));
  printf("directories  %llu\n", static_cast<unsigned long long>(vtl_index_dir_count(idx)));
  printf("denied       %u%s%s\n", vtl_index_denied(idx), denied.empty() ? "" : "  first: ",
         denied.c_str());
  printf("blocked      %u%s%s\n", vtl_index_blocked(idx), blocked.empty() ? "" : "  first: ",
         blocked.c_str());
  printf("%-12s %.1f ms\n", what, ms);
  printf("memory       %s\n", human_bytes(vtl_index_bytes(idx)).c_str());
}

/*
 * Roots as people type them: "." or "src" (relative to the current
 * folder), "~/.cache/" with the slash that tab completion adds. The scan
 * gets each one absolute, without "." components, doubled or trailing
 * slashes ("/" stays "/"), so the index holds absolute paths and a root
 * keeps the skip-rule exemptions its plain spelling has. A root with ".."
 * is resolved to its real path. `cwd` is the current folder, or empty when
 * it cannot be read.
 */
std::string normalise_root(const std::string &root, const std::string &cwd) {
  if (root.empty()) return root;
  std::string abs = root[0] == '/' ? root : cwd.empty() ? std::string() : cwd + "/" + root;
  if (abs.empty()) return abs;
  std::string out;
  bool up = false;
  for (size_t at = 0; at < abs.size();) {
    size_t end = abs.find('/', at);
    if (end == std::string::npos) end = abs.size();
    const std::string part = abs.substr(at, end - at);
    if (part == "..") up = true;
    if (!part.empty() && part != ".") out += "/" + part;
    at = end + 1;
  }
  if (up) {
    if (char *real = realpath(out.c_str(), nullptr)) {
      out = real;
      free(real);
    }
  }
  return out.empty() ? "/" : out;
}

// Why a root cannot be walked, or empty when it opens as a folder.
std::string root_problem(const std::string &root) {
  if (root.empty()) return "an empty name is not a folder";
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return std::string();
  }
  if (errno == ENOTDIR) return "not a folder";
  return strerror(errno);
}

// Parses --db FILE and --help; the rest are positional. Returns -1 to go on,
// else an exit code.
int parse_common(int argc, char **argv, const char *usage, const Flag *flags, size_t nflags,
                 std::string *db, std::vector<const char *> *positional) {
  for (int k = 1; k < argc; ++k) {
    const char *a = argv[k];
    if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
      fprintf(stdout, "usage: %s\n\noptions:\n", usage);
      print_flags(stdout, flags, nflags);
      if (strcmp(argv[0], "index") == 0)
        fprintf(stdout,
                "\nEach ROOT must be a folder that can be opened; relative roots are taken\n"
                "from the current folder, and a trailing slash is dropped. When a root cannot\n"
                "be read, the index file is left as it was, unless another root could be\n"
                "scanned: the index is then saved from those and the exit code is still 4.\n");
      return finish_output(argv[0]);
    }
    if (strcmp(a, "--db") == 0) {
      if (k + 1 >= argc) {
        fprintf(stderr, "vtl %s: --db needs a file name\n", argv[0]);
        return kUsage;
      }
      *db = argv[++k];
    } else if (strncmp(a, "--db=", 5) == 0) {
      *db = a + 5;
    } else if (strcmp(a, "--") == 0) {
      for (++k; k < argc; ++k) positional->push_back(argv[k]);
    } else if (a[0] == '-' && a[1] != '\0') {
      fprintf(stderr, "vtl %s: unknown option '%s'; run `vtl %s --help`\n", argv[0],
              shown(a, err_is_tty()).c_str(), argv[0]);
      return kUsage;
    } else {
      positional->push_back(a);
    }
  }
  return -1;
}

}  // namespace

int cmd_index(int argc, char **argv) {
  std::string db = default_db_path();
  std::vector<const char *> args;
  int rc = parse_common(argc, argv, "vtl index [--db FILE] [ROOT...]", kIndexFlags,
                        sizeof kIndexFlags / sizeof kIndexFlags[0], &db, &args);
  if (rc >= 0) return rc;
  if ((rc = check_db("index", db, true)) >= 0) return rc;
  if (args.empty()) args.push_back("/");
  if (args.size() > 0x7fffffff) return kUsage;

  // Every root is checked before the scan: one that cannot be opened as a
  // folder would otherwise give an empty index that replaces a good one.
  const bool tty = err_is_tty();
  std::string cwd;
  if (char *here = getcwd(nullptr, 0)) {
    cwd = here;
    free(here);
  }
  std::vector<std::string> roots;
  size_t failed = 0;
  for (const char *arg : args) {
    std::string root = normalise_root(arg, cwd);
    std::string why = arg[0] && root.empty() ? "the current folder cannot be read"
                                             : root_problem(root);
    if (why.empty()) {
      roots.push_back(root);
      continue;
    }
    ++failed;
    fprintf(stderr, "vtl index: cannot scan root '%s': %s\n", shown(arg, tty).c_str(),
            why.c_str());
  }
  if (roots.empty()) {
    fprintf(stderr, "vtl index: no root could be scanned; the index file was not changed\n");
    return kScanFailed;
  }

  std::string err;
  if (!ensure_parent_dir(db, &err)) {
    fprintf(stderr, "vtl index: %s; choose another file with --db\n", shown(err, tty).c_str());
    return kScanFailed;
  }
  vtl_index *idx = vtl_index_new();
  if (!idx) {
    fprintf(stderr, "vtl index: out of memory\n");
    return kScanFailed;
  }

  std::vector<const char *> root_args;
  for (const std::string &r : roots) root_args.push_back(r.c_str());
  signal(SIGINT, on_interrupt);
  signal(SIGTERM, on_interrupt);
  double t0 = now_ms();
  int32_t res = vtl_index_scan(idx, root_args.data(), static_cast<int32_t>(root_args.size()),
                               tty ? on_progress : nullptr, nullptr, &g_cancel);
  double ms = now_ms() - t0;
  if (res != 0) {
    fprintf(stderr, "vtl index: scan %s; the index file was not changed\n",
            res == 1 ? "cancelled" : "refused its roots");
    vtl_index_free(idx);
    return kScanFailed;
  }

  errno = 0;
  int32_t saved = vtl_index_save(idx, db.c_str());
  const int save_errno = errno;
  if (saved != 0) {
    static const char *const why[] = {"", "bad file name or out of memory",
                                      "cannot create a temporary file in its folder",
                                      "cannot write the file (disk full?)",
                                      "cannot rename the temporary file over it"};
    fprintf(stderr, "vtl index: saving %s failed: %s%s%s; the index file was not changed\n",
            shown(db, tty).c_str(), why[-saved], save_errno ? ": " : "",
            save_errno ? strerror(save_errno) : "");
    vtl_index_free(idx);
    return kScanFailed;
  }
  print_stats(idx, ms, "time");
  printf("file         %s\n", shown(db, out_is_tty()).c_str());
  vtl_index_free(idx);
  rc = finish_output("index");
  if (failed > 0) {
    fprintf(stderr, "vtl index: the index was saved from the %zu root%s that could be scanned\n",
            roots.size(), roots.size() == 1 ? "" : "s");
    if (rc == kOk) rc = kScanFailed;
  }
  return rc;
}

int cmd_stats(int argc, char **argv) {
  std::string db = default_db_path();
  std::vector<const char *> extra;
  int rc = parse_common(argc, argv, "vtl stats [--db FILE]", kStatsFlags,
                        sizeof kStatsFlags / sizeof kStatsFlags[0], &db, &extra);
  if (rc >= 0) return rc;
  if (!extra.empty()) {
    fprintf(stderr, "vtl stats: unexpected argument '%s'\n", shown(extra[0], err_is_tty()).c_str());
    return kUsage;
  }
  if ((rc = check_db("stats", db, false)) >= 0) return rc;
  double t0 = now_ms();
  vtl_index *idx = vtl_index_load(db.c_str());
  double ms = now_ms() - t0;
  if (!idx) return report_unusable_index("stats", db);
  print_stats(idx, ms, "load time");
  printf("file         %s\n", shown(db, out_is_tty()).c_str());
  vtl_index_free(idx);
  return finish_output("stats");
}

}  // namespace vtlcli
