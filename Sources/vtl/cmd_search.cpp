// vtl search: load the index file, run one query, print the full paths of the
// hits in the engine's order.
#include "cli.h"
#include "vtl_core.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace vtlcli {

namespace {

constexpr const char *kUsageLine = "vtl search [options] [--] TERM...";
constexpr int32_t kDefaultLimit = 600;
constexpr int32_t kMaxHits = 4000;      // the engine's result array, as the window uses
constexpr double kSecondsPerDay = 86400.0;

enum class Opt { kDb, kMode, kFiles, kDirs, kExt, kSince, kMinSize, kMaxSize, kSort, kDesc,
                 kLimit, kNul, kCount, kTime, kHelp };

// The one list of options: the parser and --help both read it.
const Flag kFlags[] = {
    {"--db", nullptr, "FILE", static_cast<int>(Opt::kDb), "search FILE instead of the default index file"},
    {"--mode", nullptr, "MODE", static_cast<int>(Opt::kMode),
     "substring (default), wildcard or fuzzy"},
    {"--files", nullptr, nullptr, static_cast<int>(Opt::kFiles), "only entries that are not folders"},
    {"--dirs", nullptr, nullptr, static_cast<int>(Opt::kDirs), "only folders"},
    {"--ext", nullptr, "LIST", static_cast<int>(Opt::kExt),
     "only files with these extensions: pdf,jpg,tar.gz"},
    {"--since", nullptr, "DAYS", static_cast<int>(Opt::kSince), "only entries modified in the last DAYS days"},
    {"--min-size", nullptr, "BYTES", static_cast<int>(Opt::kMinSize),
     "only entries of at least BYTES (20k, 3M, 1G)"},
    {"--max-size", nullptr, "BYTES", static_cast<int>(Opt::kMaxSize), "only entries of at most BYTES"},
    {"--sort", nullptr, "COLUMN", static_cast<int>(Opt::kSort),
     "relevance (default), name, path, size or mtime"},
    {"--desc", nullptr, nullptr, static_cast<int>(Opt::kDesc), "reverse the order"},
    {"--limit", nullptr, "N", static_cast<int>(Opt::kLimit), "print at most N hits (default 600, max 4000)"},
    {"-0", "--null", nullptr, static_cast<int>(Opt::kNul), "end each path with a NUL byte, not a newline"},
    {"--count", nullptr, nullptr, static_cast<int>(Opt::kCount), "print only the number of hits (at most N)"},
    {"--time", nullptr, nullptr, static_cast<int>(Opt::kTime), "print the search time to stderr"},
    {"--help", "-h", nullptr, static_cast<int>(Opt::kHelp), "show this help"},
};

void print_help(FILE *out) {
  fprintf(out, "usage: %s\n\n", kUsageLine);
  fprintf(out,
          "Prints the full path of every indexed file and folder whose name matches all\n"
          "TERMs (joined with spaces into one query), one per line, best first. ASCII\n"
          "letter case is ignored.\n\n"
          "  substring  each term occurs in the name; terms after the first may occur in\n"
          "             the folder's path instead, and a short result is completed with\n"
          "             entries whose folder path holds the first term\n"
          "  wildcard   each term matches the whole name: * any run, ? one byte; a term\n"
          "             with a / may match the folder's path instead\n"
          "  fuzzy      the letters of each term occur in the name (or path) in order\n\n"
          "Sizes take k, M and G for thousands, millions and billions of bytes; a\n"
          "leading dot on an extension is ignored.\n\noptions:\n");
  print_flags(out, kFlags, sizeof kFlags / sizeof kFlags[0]);
  fprintf(out,
          "\nexit codes: 0 success (also with no hits), 2 bad command line, 3 no usable\n"
          "index file (run `vtl index` to build it), 5 output could not be written.\n");
}

int usage_error(const std::string &msg) {
  fprintf(stderr, "vtl search: %s; run `vtl search --help` for the options\n", msg.c_str());
  return kUsage;
}

const Flag *lookup(const char *name, size_t len) {
  return find_flag(kFlags, sizeof kFlags / sizeof kFlags[0], name, len);
}

bool parse_count(const char *s, uint64_t *out, bool suffixes) {
  if (!*s || *s == '-' || *s == '+') return false;
  errno = 0;
  char *end = nullptr;
  unsigned long long v = strtoull(s, &end, 10);
  if (errno || end == s) return false;
  uint64_t mul = 1;
  if (suffixes && *end) {
    switch (*end) {
      case 'k': case 'K': mul = 1000ull; break;
      case 'M': mul = 1000000ull; break;
      case 'G': mul = 1000000000ull; break;
      default: return false;
    }
    ++end;
  }
  if (*end || (mul > 1 && v > UINT64_MAX / mul)) return false;
  *out = static_cast<uint64_t>(v) * mul;
  return true;
}

struct Options {
  std::string db = default_db_path();
  vtl_query q{};
  std::string text, exts;
  int32_t limit = kDefaultLimit;
  bool nul = false, count = false, time = false, help = false;
};

// Applies one option with its value (null for switches). Returns -1 to go
// on, else an exit code.
int apply(Options &o, const Flag &f, const char *v) {
  const std::string name = f.name;
  switch (static_cast<Opt>(f.id)) {
    case Opt::kDb:
      o.db = v;
      break;
    case Opt::kMode:
      if (!strcmp(v, "substring")) o.q.mode = VTL_MODE_SUBSTRING;
      else if (!strcmp(v, "wildcard")) o.q.mode = VTL_MODE_WILDCARD;
      else if (!strcmp(v, "fuzzy")) o.q.mode = VTL_MODE_FUZZY;
      else return usage_error("--mode takes substring, wildcard or fuzzy, not '" +
                              std::string(v) + "'");
      break;
    case Opt::kFiles:
      o.q.kind = VTL_KIND_FILES;
      break;
    case Opt::kDirs:
      o.q.kind = VTL_KIND_DIRS;
      break;
    case Opt::kExt: {
      // Commas (or the engine's own semicolons) separate the items; a
      // leading dot is what people often type and is dropped.
      std::string list;
      for (const char *s = v; *s;) {
        size_t n = strcspn(s, ",;");
        std::string item(s, n);
        if (!item.empty() && item[0] == '.') item.erase(0, 1);
        if (!item.empty()) list += (list.empty() ? "" : ";") + item;
        s += n;
        if (*s) ++s;
      }
      if (list.empty()) return usage_error("--ext needs at least one extension, like pdf,jpg");
      o.exts = list;
      break;
    }
    case Opt::kSince: {
      char *end = nullptr;
      errno = 0;
      double days = strtod(v, &end);
      if (errno || end == v || *end || !(days >= 0) || std::isinf(days))
        return usage_error("--since needs a number of days, like 7 or 0.5");
      const double now = static_cast<double>(time(nullptr));
      const double back = days * kSecondsPerDay;
      // 0 would mean "no bound"; a window reaching back to 1970 keeps all.
      o.q.mtime_min = back >= now ? -1 : static_cast<int64_t>(now - back);
      if (o.q.mtime_min == 0) o.q.mtime_min = -1;
      break;
    }
    case Opt::kMinSize:
    case Opt::kMaxSize: {
      uint64_t n;
      if (!parse_count(v, &n, true))
        return usage_error(name + " needs a byte count, like 1000, 20k or 3M");
      (static_cast<Opt>(f.id) == Opt::kMinSize ? o.q.min_size : o.q.max_size) = n;
      break;
    }
    case Opt::kSort:
      if (!strcmp(v, "relevance")) o.q.sort = VTL_SORT_RELEVANCE;
      else if (!strcmp(v, "name")) o.q.sort = VTL_SORT_NAME;
      else if (!strcmp(v, "path")) o.q.sort = VTL_SORT_PATH;
      else if (!strcmp(v, "size")) o.q.sort = VTL_SORT_SIZE;
      else if (!strcmp(v, "mtime")) o.q.sort = VTL_SORT_MTIME;
      else return usage_error("--sort takes relevance, name, path, size or mtime, not '" +
                              std::string(v) + "'");
      break;
    case Opt::kDesc:
      o.q.ascending = 0;
      break;
    case Opt::kLimit: {
      uint64_t n;
      if (!parse_count(v, &n, false) || n == 0)
        return usage_error("--limit needs a positive whole number");
      o.limit = n > static_cast<uint64_t>(kMaxHits) ? kMaxHits : static_cast<int32_t>(n);
      break;
    }
    case Opt::kNul:
      o.nul = true;
      break;
    case Opt::kCount:
      o.count = true;
      break;
    case Opt::kTime:
      o.time = true;
      break;
    case Opt::kHelp:
      o.help = true;
      break;
  }
  return -1;
}

// Returns -1 to go on, else an exit code.
int parse(int argc, char **argv, Options &o) {
  o.q.ascending = 1;
  std::vector<std::string> terms;
  bool options_done = false;
  for (int k = 1; k < argc; ++k) {
    const char *a = argv[k];
    if (options_done || a[0] != '-' || a[1] == '\0') {
      terms.push_back(a);
      continue;
    }
    if (!strcmp(a, "--")) {
      options_done = true;
      continue;
    }
    const char *eq = a[1] == '-' ? strchr(a, '=') : nullptr;
    const Flag *f = lookup(a, eq ? static_cast<size_t>(eq - a) : strlen(a));
    if (!f) return usage_error("unknown option '" + std::string(a) + "'");
    const char *value = nullptr;
    if (f->arg) {
      if (eq) value = eq + 1;
      else if (k + 1 < argc) value = argv[++k];
      else return usage_error(std::string(f->name) + " needs " + f->arg);
    } else if (eq) {
      return usage_error(std::string(f->name) + " takes no value");
    }
    int rc = apply(o, *f, value);
    if (rc >= 0) return rc;
  }
  for (const std::string &t : terms) o.text += (o.text.empty() ? "" : " ") + t;
  return -1;
}

// Runs the query as the window does: the engine fills the window's 4000
// places, and the first `limit` of them are printed, so both show the same
// rows for the same query (the folder-path pass for a short result depends
// on the capacity the engine is given).
uint64_t run_query(const vtl_index *idx, Options &o, std::vector<uint32_t> *hits) {
  o.q.text = o.text.c_str();
  o.q.exts = o.exts.empty() ? nullptr : o.exts.c_str();
  o.q.display_limit = o.limit;
  hits->assign(static_cast<size_t>(kMaxHits), 0);
  const uint64_t n = vtl_index_search(idx, &o.q, hits->data(), kMaxHits);
  return n < static_cast<uint64_t>(o.limit) ? n : static_cast<uint64_t>(o.limit);
}

// Writes all of buf; false when the output failed.
bool put(const char *s, size_t n, char end) {
  return fwrite(s, 1, n, stdout) == n && putchar(end) != EOF;
}

// The end of a failed output: quiet for a reader that went away.
int output_failed() {
  if (errno == EPIPE) return kOk;
  fprintf(stderr, "vtl search: cannot write the results: %s\n", strerror(errno));
  return kIoError;
}

}  // namespace

int cmd_search(int argc, char **argv) {
  Options o;
  int rc = parse(argc, argv, o);
  if (rc >= 0) return rc;
  if (o.help) {
    print_help(stdout);
    return fflush(stdout) == 0 ? kOk : output_failed();
  }

  // Mapped, not read: a one-shot search needs no copy of the file.
  vtl_index *idx = vtl_index_map(o.db.c_str());
  if (!idx) {
    fprintf(stderr,
            "vtl search: no usable index at %s (missing or damaged): run `vtl index` to "
            "build it\n",
            o.db.c_str());
    return kNoIndex;
  }

  std::vector<uint32_t> hits;
  uint64_t n = run_query(idx, o, &hits);
  if (o.time) fprintf(stderr, "search: %.2f ms\n", vtl_last_search_ms());

  bool ok = true;
  if (o.count) {
    ok = printf("%" PRIu64 "\n", n) >= 0;
  } else {
    for (uint64_t k = 0; k < n && ok; ++k) {
      const char *p = vtl_index_path(idx, hits[k]);
      ok = put(p, strlen(p), o.nul ? '\0' : '\n');
    }
  }
  vtl_index_free(idx);
  if (!ok || fflush(stdout) != 0) return output_failed();
  return kOk;
}

}  // namespace vtlcli
