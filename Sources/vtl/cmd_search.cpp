// vtl search: run one query, print the full paths of the hits in the
// engine's order. The running program answers when it holds the same index
// file; otherwise the index file is mapped and searched here.
#include "cli.h"
#include "query_socket.h"
#include "vtl_core.h"
#include "vtl_facts.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vtlcli {

namespace {

constexpr const char *kUsageLine = "vtl search [options] [--] TERM...";
constexpr int32_t kDefaultLimit = 600;
constexpr int32_t kMaxHits = vtlfacts::kSearchCapacity; // the engine's result array, as the window uses
constexpr double kSecondsPerDay = 86400.0;
// How long the running program may take to answer, connecting included;
// after that the index file is searched here.
constexpr int kInstanceTimeoutMs = 800;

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
          "\nA query keeps its first 8 terms and 511 bytes; vtl search says on stderr\n"
          "what it leaves out. On a terminal, control characters in names are shown\n"
          "escaped; into a pipe or with -0 names are written byte for byte.\n"
          "\nexit codes: 0 success (also with no hits), 2 bad command line, 3 no usable\n"
          "index file: missing, unreadable, not a file or damaged (run `vtl index` to\n"
          "build it), 5 output could not be written.\n");
}

int usage_error(const std::string &msg) {
  fprintf(stderr, "vtl search: %s; run `vtl search --help` for the options\n",
          shown(msg, err_is_tty()).c_str());
  return kUsage;
}

const Flag *lookup(const char *name, size_t len) {
  return find_flag(kFlags, sizeof kFlags / sizeof kFlags[0], name, len);
}

// A whole number of at most 64 bits, with a k, M or G suffix if allowed.
// Only digits may start it: strtoull would skip leading blanks and turn
// " -1" into 2^64 - 1.
bool parse_count(const char *s, uint64_t *out, bool suffixes) {
  if (*s < '0' || *s > '9') return false;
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
      // Digits or a dot first: no blanks, signs, "inf", "nan" or hex.
      const bool starts_ok = (*v >= '0' && *v <= '9') || *v == '.';
      char *end = nullptr;
      errno = 0;
      double days = starts_ok ? strtod(v, &end) : -1;
      if (!starts_ok || errno || end == v || *end || !(days >= 0) || std::isinf(days))
        return usage_error("--since needs a number of days, like 7 or 0.5, not '" +
                           std::string(v) + "'");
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
        return usage_error(name + " needs a byte count, like 1000, 20k or 3M, not '" + v + "'");
      // The engine reads a bound of 0 as no bound at all.
      if (n == 0 && static_cast<Opt>(f.id) == Opt::kMaxSize)
        return usage_error("--max-size 0 would keep only empty entries, which the search cannot "
                           "ask for; leave the option out for no upper bound");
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
        return usage_error("--limit needs a positive whole number (at most 4000 are printed), "
                           "not '" + std::string(v) + "'");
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

// Runs the query as the window does: the first `limit` of the rows the
// window would get are printed, so both show the same rows for the same
// query.
uint64_t run_query(const vtl_index *idx, Options &o, std::vector<uint32_t> *hits) {
  o.q.text = o.text.c_str();
  o.q.exts = o.exts.empty() ? nullptr : o.exts.c_str();
  o.q.display_limit = o.limit;
  const int32_t places = vtlfacts::enginePlaces(o.q.sort, o.q.ascending != 0, o.limit);
  hits->assign(static_cast<size_t>(places), 0);
  const uint64_t n = vtl_index_search(idx, &o.q, hits->data(), places);
  return n < static_cast<uint64_t>(o.limit) ? n : static_cast<uint64_t>(o.limit);
}

// What the engine keeps of a query: the first 511 bytes of its text, and
// of those the first 8 terms (runs of bytes between spaces).
constexpr size_t kQueryTextMax = 511;
constexpr int kQueryTermsMax = 8;

// Says on stderr what of the query the engine will not see; the search
// itself runs on what it keeps, as the window's does.
void warn_dropped_query_parts(const std::string &text) {
  const bool tty = err_is_tty();
  if (text.size() > kQueryTextMax)
    fprintf(stderr, "vtl search: the query is %zu bytes; only its first %zu are used\n",
            text.size(), kQueryTextMax);
  const std::string kept = text.substr(0, kQueryTextMax);
  int terms = 0;
  for (size_t k = 0; k < kept.size();) {
    while (k < kept.size() && kept[k] == ' ') ++k;
    if (k == kept.size()) break;
    if (++terms > kQueryTermsMax) {
      fprintf(stderr, "vtl search: only the first %d terms are used; ignored: %s\n",
              kQueryTermsMax, shown(kept.substr(k), tty).c_str());
      break;
    }
    while (k < kept.size() && kept[k] != ' ') ++k;
  }
}

// Writes all of buf; false when the output failed.
bool put(const std::string &s, char end) {
  return fwrite(s.data(), 1, s.size(), stdout) == s.size() && putchar(end) != EOF;
}

// Prints `n` rows, path_of(k) giving the k-th, and ends the command as the
// options ask.
template <typename PathOf>
int print_rows(const Options &o, uint64_t n, double ms, PathOf path_of) {
  if (o.time) fprintf(stderr, "search: %.2f ms\n", ms);
  // Paths go out byte for byte into a pipe or with -0; on a terminal their
  // control characters are shown escaped.
  const bool escape = !o.nul && out_is_tty();
  bool ok = true;
  if (o.count) {
    ok = printf("%" PRIu64 "\n", n) >= 0;
  } else {
    for (uint64_t k = 0; k < n && ok; ++k) ok = put(shown(path_of(k), escape), o.nul ? '\0' : '\n');
  }
  if (!ok && errno == EPIPE) return kOk;
  if (!ok) {
    fprintf(stderr, "vtl search: cannot write the results: %s\n", strerror(errno));
    return kIoError;
  }
  return finish_output("search", "results");
}

// Asks the running program of this user to run the query on the index it
// holds, when that index is the file `o.db` names. Returns the exit code
// when it answered and its rows are printed, -1 to search the file here.
int search_running_instance(Options &o) {
  struct stat st;
  if (stat(o.db.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const std::string socket = vtlq::search_socket_path();
  if (socket.empty()) return -1;

  vtlq::Request r;
  r.dev = static_cast<uint64_t>(st.st_dev);
  r.ino = static_cast<uint64_t>(st.st_ino);
  r.q = o.q;
  r.q.display_limit = o.limit;
  r.text = o.text;
  r.has_text = true;
  r.exts = o.exts;
  r.has_exts = !o.exts.empty();
  r.limit = o.limit;
  if (r.text.size() + r.exts.size() > vtlq::kMaxRequestBody / 2) return -1;

  vtlq::Answer a;
  std::string why;
  switch (vtlq::ask(socket, r, kInstanceTimeoutMs, &a, &why)) {
    case vtlq::Asked::kAnswered:
      break;
    case vtlq::Asked::kNoInstance:
      return -1;
    case vtlq::Asked::kRefused:
    case vtlq::Asked::kFailed:
      fprintf(stderr, "vtl search: the running Vantrel was not asked or did not answer (%s); "
                      "searching the index file\n",
              shown(why, err_is_tty()).c_str());
      return -1;
  }
  // Another index file, no index yet, or a request it cannot read: the
  // file here answers instead.
  if (a.status != vtlq::Status::kOk) return -1;
  warn_dropped_query_parts(o.text);
  return print_rows(o, a.paths.size(), a.ms, [&a](uint64_t k) { return a.paths[k]; });
}

}  // namespace

int cmd_search(int argc, char **argv) {
  Options o;
  int rc = parse(argc, argv, o);
  if (rc >= 0) return rc;
  if (o.help) {
    print_help(stdout);
    return finish_output("search");
  }
  if ((rc = check_db("search", o.db, false)) >= 0) return rc;

  if ((rc = search_running_instance(o)) >= 0) return rc;

  // Mapped, not read: a one-shot search needs no copy of the file.
  vtl_index *idx = vtl_index_map(o.db.c_str());
  if (!idx) return report_unusable_index("search", o.db);
  warn_dropped_query_parts(o.text);

  std::vector<uint32_t> hits;
  uint64_t n = run_query(idx, o, &hits);
  rc = print_rows(o, n, vtl_last_search_ms(),
                  [idx, &hits](uint64_t k) { return std::string(vtl_index_path(idx, hits[k])); });
  vtl_index_free(idx);
  return rc;
}

}  // namespace vtlcli
