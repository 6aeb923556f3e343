// vtl index and vtl stats: build an index file from a scan, and describe an
// existing one.
#include "cli.h"
#include "vtl_core.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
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

// One progress line on a terminal, rewritten in place.
void on_progress(void *, const char *path, uint64_t count, uint64_t) {
  if (!path[0]) {
    fputs("\r\033[K", stderr);
    return;
  }
  fprintf(stderr, "\r\033[KScanned %llu · %.*s", static_cast<unsigned long long>(count),
          60, path);
}

void print_stats(const vtl_index *idx, double ms, const char *what) {
  printf("records      %llu\n", static_cast<unsigned long long>(vtl_index_count(idx)));
  printf("directories  %llu\n", static_cast<unsigned long long>(vtl_index_dir_count(idx)));
  printf("denied       %u%s%s\n", vtl_index_denied(idx),
         vtl_index_denied_path(idx)[0] ? "  first: " : "", vtl_index_denied_path(idx));
  printf("blocked      %u%s%s\n", vtl_index_blocked(idx),
         vtl_index_blocked_path(idx)[0] ? "  first: " : "", vtl_index_blocked_path(idx));
  printf("%-12s %.1f ms\n", what, ms);
  printf("memory       %s\n", human_bytes(vtl_index_bytes(idx)).c_str());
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
      return kOk;
    }
    if (strcmp(a, "--db") == 0) {
      if (k + 1 >= argc) {
        fprintf(stderr, "vtl: --db needs a file name\n");
        return kUsage;
      }
      *db = argv[++k];
    } else if (strncmp(a, "--db=", 5) == 0) {
      *db = a + 5;
    } else if (strcmp(a, "--") == 0) {
      for (++k; k < argc; ++k) positional->push_back(argv[k]);
    } else if (a[0] == '-' && a[1] != '\0') {
      fprintf(stderr, "vtl: unknown option '%s'; run `vtl %s --help`\n", a, argv[0]);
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
  std::vector<const char *> roots;
  int rc = parse_common(argc, argv, "vtl index [--db FILE] [ROOT...]", kIndexFlags,
                        sizeof kIndexFlags / sizeof kIndexFlags[0], &db, &roots);
  if (rc >= 0) return rc;
  if (roots.empty()) roots.push_back("/");
  if (roots.size() > 0x7fffffff) return kUsage;

  std::string err;
  if (!ensure_parent_dir(db, &err)) {
    fprintf(stderr, "vtl index: %s; choose another file with --db\n", err.c_str());
    return kScanFailed;
  }
  vtl_index *idx = vtl_index_new();
  if (!idx) {
    fprintf(stderr, "vtl index: out of memory\n");
    return kScanFailed;
  }

  signal(SIGINT, on_interrupt);
  signal(SIGTERM, on_interrupt);
  bool tty = isatty(STDERR_FILENO);
  double t0 = now_ms();
  int32_t res = vtl_index_scan(idx, roots.data(), static_cast<int32_t>(roots.size()),
                               tty ? on_progress : nullptr, nullptr, &g_cancel);
  double ms = now_ms() - t0;
  if (res != 0) {
    fprintf(stderr, "vtl index: scan %s; the index file was not changed\n",
            res == 1 ? "cancelled" : "refused its roots");
    vtl_index_free(idx);
    return kScanFailed;
  }

  int32_t saved = vtl_index_save(idx, db.c_str());
  if (saved != 0) {
    static const char *const why[] = {"", "out of memory", "cannot create the temporary file",
                                      "cannot write the file (disk full?)",
                                      "cannot rename the temporary file"};
    fprintf(stderr, "vtl index: saving %s failed: %s; check the folder and free space\n",
            db.c_str(), why[-saved]);
    vtl_index_free(idx);
    return kScanFailed;
  }
  print_stats(idx, ms, "time");
  printf("file         %s\n", db.c_str());
  vtl_index_free(idx);
  return kOk;
}

int cmd_stats(int argc, char **argv) {
  std::string db = default_db_path();
  std::vector<const char *> extra;
  int rc = parse_common(argc, argv, "vtl stats [--db FILE]", kStatsFlags,
                        sizeof kStatsFlags / sizeof kStatsFlags[0], &db, &extra);
  if (rc >= 0) return rc;
  if (!extra.empty()) {
    fprintf(stderr, "vtl stats: unexpected argument '%s'\n", extra[0]);
    return kUsage;
  }
  double t0 = now_ms();
  vtl_index *idx = vtl_index_load(db.c_str());
  double ms = now_ms() - t0;
  if (!idx) {
    fprintf(stderr,
            "vtl stats: no usable index at %s (missing or damaged): run `vtl index` to "
            "build it\n",
            db.c_str());
    return kNoIndex;
  }
  print_stats(idx, ms, "load time");
  printf("file         %s\n", db.c_str());
  vtl_index_free(idx);
  return kOk;
}

}  // namespace vtlcli
