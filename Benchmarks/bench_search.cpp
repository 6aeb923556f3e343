// Search over a loaded index, next to the floor the engine can hardly beat:
// one memchr pass over the folded name pool. Also loading the index file,
// next to reading the same bytes into a fresh buffer.
//
//   VTL_BENCH_DB=/path/to/index   an index file, for example written by
//                                 `vtl index TREE --db FILE` over a tree made
//                                 by mkcorpus (1,000,000 entries)
//   VTL_BENCH_COPIES=N            optional: search an index that holds the
//                                 file's tree N times, under N roots (each
//                                 copy's folder paths start with "/copyK"),
//                                 written next to a temporary name and loaded
//                                 (10 copies of the 1,000,000-entry tree make
//                                 a 10,000,000-entry index)
//   VTL_BENCH_AIDS=0              optional: search without the search aids
//                                 (vtl_index_prepare), as a one-shot
//                                 `vtl search` does; by default they are
//                                 built after loading, as the running
//                                 program does, and their build time printed
//
// Each search runs with limit 600 and 4000, under every sort (relevance,
// name, path, size, modification time), ascending. Unless the command line
// says otherwise, every benchmark is repeated 15 times (0.2 s each, all
// benchmarks' repetitions in a random order) and only the aggregates are
// printed; a summary table of the medians against the floor, with each
// case's target, follows. --benchmark_filter=/600/ or =/name/ narrows it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vtl_core.h"

namespace {

constexpr int32_t kLimits[] = {600, 4000};  // rows shown, the window's capacity
const char *const kSortNames[] = {"relevance", "name", "path", "size", "mtime"};
constexpr int kDefaultRepetitions = 15;     // medians are taken over these
// Targets for every query, sort and limit: within this many times the floor
// at 1,000,000 entries, and under kLargeTargetMs from 10,000,000 entries on
// (VTL_BENCH_COPIES=10 of the 1,000,000-entry tree).
constexpr double kFloorTarget = 4.0;        // x floor
constexpr double kLargeTargetMs = 16.0;     // ms
constexpr int kLargeCopies = 10;            // copies from which kLargeTargetMs applies

const char *envPath(const char *name) {
  const char *v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// ---- The index and its folded name pool ----------------------------------------

// Reads the whole file; empty on failure.
std::vector<char> readFile(const char *path) {
  std::vector<char> bytes;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t at = 0;
    while (at < bytes.size()) {
      ssize_t r = ::read(fd, bytes.data() + at, bytes.size() - at);
      if (r <= 0) break;
      at += static_cast<size_t>(r);
    }
    bytes.resize(at);
  }
  ::close(fd);
  return bytes;
}

struct Fixture {
  vtl_index *idx = nullptr;
  std::string db;          // the file searched (the copies' file when made)
  int copies = 1;
  std::vector<char> pool;  // the folded name pool, as the engine holds it
  int absent = -1;         // a byte value that does not occur in the pool
  std::string error;
  double prepare_ms = -1;  // building the search aids; -1 when not built
};

// The name pool lies behind the 56-byte header, the records (24 bytes each)
// and the folder entries (16 bytes each); the header gives the counts and
// sizes as little-endian 64-bit numbers at offsets 24, 32 and 40.
bool foldedPool(const char *db, Fixture &f) {
  std::vector<char> file = readFile(db);
  if (file.size() < 56) return false;
  uint64_t nrec, ndir, names_len;
  memcpy(&nrec, file.data() + 24, 8);
  memcpy(&ndir, file.data() + 32, 8);
  memcpy(&names_len, file.data() + 40, 8);
  const uint64_t at = 56 + nrec * 24 + ndir * 16;
  if (at > file.size() || names_len > file.size() - at) return false;
  f.pool.assign(file.begin() + static_cast<ptrdiff_t>(at),
                file.begin() + static_cast<ptrdiff_t>(at + names_len));
  uint64_t count[256] = {};
  for (char &c : f.pool) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    ++count[static_cast<unsigned char>(c)];
  }
  for (int b = 255; b > 0 && f.absent < 0; --b)
    if (count[b] == 0) f.absent = b;
  return f.absent >= 0;
}

template <typename T>
T getAt(const std::vector<char> &b, uint64_t at) {
  T v;
  memcpy(&v, b.data() + at, sizeof v);
  return v;
}

template <typename T>
void putAt(std::vector<char> &b, uint64_t at, T v) {
  memcpy(b.data() + at, &v, sizeof v);
}

/*
 * The index file `db` with its tree repeated n times under n roots: the
 * records, folder entries and name pool copied n times with their offsets
 * and parent indices moved on, and every folder path of copy k prefixed
 * with "/copyK". Written to `out`; false when the file cannot be read or
 * the result would not fit the format's 32-bit offsets.
 */
bool writeCopies(const char *db, int n, const std::string &out) {
  std::vector<char> in = readFile(db);
  if (in.size() < 56) return false;
  const uint64_t nrec = getAt<uint64_t>(in, 24), ndir = getAt<uint64_t>(in, 32);
  const uint64_t names_len = getAt<uint64_t>(in, 40), dpaths_len = getAt<uint64_t>(in, 48);
  const uint64_t recs = 56, dirs = recs + nrec * 24, names = dirs + ndir * 16,
                 dpaths = names + names_len;
  if (dpaths + dpaths_len > in.size()) return false;
  std::string prefix[64];
  if (n < 1 || n > 64) return false;
  uint64_t out_dpaths = 0;
  for (int k = 0; k < n; ++k) {
    prefix[k] = "/copy" + std::to_string(k);
    out_dpaths += dpaths_len + ndir * prefix[k].size();
  }
  if (nrec * n > 0xFFFFFFFFull || names_len * n >= (1ull << 32) || out_dpaths >= (1ull << 32))
    return false;
  std::vector<char> b(56);
  memcpy(b.data(), in.data(), 56);
  putAt<uint64_t>(b, 24, nrec * n);
  putAt<uint64_t>(b, 32, ndir * n);
  putAt<uint64_t>(b, 40, names_len * n);
  putAt<uint64_t>(b, 48, out_dpaths);
  b.reserve(56 + n * (nrec * 24 + ndir * 16 + names_len) + out_dpaths);
  for (int k = 0; k < n; ++k) {
    for (uint64_t i = 0; i < nrec; ++i) {
      const uint64_t at = b.size();
      b.insert(b.end(), in.begin() + recs + i * 24, in.begin() + recs + (i + 1) * 24);
      const uint32_t off = getAt<uint32_t>(b, at), parent = getAt<uint32_t>(b, at + 4);
      if (off != 0xFFFFFFFFu) putAt<uint32_t>(b, at, off + static_cast<uint32_t>(k * names_len));
      if (parent != 0xFFFFFFFFu) putAt<uint32_t>(b, at + 4, parent + static_cast<uint32_t>(k * ndir));
    }
  }
  uint64_t path_at = 0;
  std::string pool;
  pool.reserve(out_dpaths);
  for (int k = 0; k < n; ++k) {
    for (uint64_t d = 0; d < ndir; ++d) {
      const uint64_t at = b.size();
      b.insert(b.end(), in.begin() + dirs + d * 16, in.begin() + dirs + (d + 1) * 16);
      const uint32_t off = getAt<uint32_t>(b, at), len = getAt<uint32_t>(b, at + 4);
      const uint32_t parent = getAt<uint32_t>(b, at + 8);
      putAt<uint32_t>(b, at, static_cast<uint32_t>(path_at));
      putAt<uint32_t>(b, at + 4, len + static_cast<uint32_t>(prefix[k].size()));
      if (parent != 0xFFFFFFFFu) putAt<uint32_t>(b, at + 8, parent + static_cast<uint32_t>(k * ndir));
      pool += prefix[k];
      pool.append(in.data() + dpaths + off, len);
      pool += '\0';
      path_at = pool.size();
    }
  }
  for (int k = 0; k < n; ++k) b.insert(b.end(), in.begin() + names, in.begin() + dpaths);
  b.insert(b.end(), pool.begin(), pool.end());
  int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t at = 0;
  while (at < b.size()) {
    ssize_t w = ::write(fd, b.data() + at, b.size() - at);
    if (w <= 0) break;
    at += static_cast<size_t>(w);
  }
  return ::close(fd) == 0 && at == b.size();
}

// The file the benchmarks search: VTL_BENCH_DB, or its copies.
const std::string &benchDb(std::string *error) {
  static std::string err;
  static const std::string path = [] {
    const char *db = envPath("VTL_BENCH_DB");
    if (!db) {
      err = "VTL_BENCH_DB is not set: point it at an index file, e.g. from `vtl index TREE --db FILE`";
      return std::string();
    }
    const char *c = envPath("VTL_BENCH_COPIES");
    const int copies = c ? atoi(c) : 1;
    if (copies <= 1) return std::string(db);
    std::string out = std::string(db) + ".x" + std::to_string(copies);
    if (!writeCopies(db, copies, out)) {
      err = "the index with VTL_BENCH_COPIES copies could not be written next to VTL_BENCH_DB";
      return std::string();
    }
    return out;
  }();
  if (error) *error = err;
  return path;
}

Fixture &fixture() {
  static Fixture f = [] {
    Fixture f;
    f.db = benchDb(&f.error);
    if (!f.error.empty()) return f;
    const char *copies = envPath("VTL_BENCH_COPIES");
    f.copies = copies && atoi(copies) > 1 ? atoi(copies) : 1;
    const char *db = f.db.c_str();
    f.idx = vtl_index_load(db);
    if (!f.idx) {
      f.error = "vtl_index_load returned null: the file is missing or not an index";
      return f;
    }
    if (!foldedPool(db, f)) f.error = "the index file's name pool could not be read back";
    const char *aids = envPath("VTL_BENCH_AIDS");
    if (!aids || strcmp(aids, "0") != 0) {
      const auto start = std::chrono::steady_clock::now();
      if (vtl_index_prepare(f.idx, nullptr) != 0) f.error = "vtl_index_prepare failed";
      f.prepare_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    return f;
  }();
  return f;
}

// ---- Floors ----------------------------------------------------------------------------------

// One memchr pass over the whole folded name pool, for a byte it lacks.
void BM_FloorMemchr(benchmark::State &state) {
  Fixture &f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  for (auto _ : state) {
    const void *hit = memchr(f.pool.data(), f.absent, f.pool.size());
    benchmark::DoNotOptimize(hit);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.pool.size()));
  state.counters["pool_MiB"] = static_cast<double>(f.pool.size()) / (1024.0 * 1024.0);
}

// The same pass split between two threads, as the search splits its work on
// a machine with two cores (thread start included, as in a search).
void BM_FloorMemchr2T(benchmark::State &state) {
  Fixture &f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  const size_t half = f.pool.size() / 2;
  for (auto _ : state) {
    const void *a = nullptr, *b = nullptr;
    std::thread t([&] { a = memchr(f.pool.data(), f.absent, half); });
    b = memchr(f.pool.data() + half, f.absent, f.pool.size() - half);
    t.join();
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.pool.size()));
}

// ---- Searches ------------------------------------------------------------------------------

struct Case {
  const char *label;  // what the query stands for
  const char *text;
  int32_t mode;
};

// The query texts; bench-search.sh asks plocate the same questions.
const Case kCases[] = {
    {"rare word", "mixerbench", VTL_MODE_SUBSTRING},
    // Few names hold it, some folder paths do: the short-result pass visits
    // every record for the folders' contents.
    {"rare word in folder paths", "wallpaper", VTL_MODE_SUBSTRING},
    {"common 3 letters", "con", VTL_MODE_SUBSTRING},
    {"extension-like", ".png", VTL_MODE_SUBSTRING},
    {"two-term AND", "invoice pdf", VTL_MODE_SUBSTRING},
    {"one letter", "e", VTL_MODE_SUBSTRING},
    {"wildcard extension", "*.png", VTL_MODE_WILDCARD},
    {"wildcard a?c*", "a?c*", VTL_MODE_WILDCARD},
    {"fuzzy 4 letters", "rdme", VTL_MODE_FUZZY},
    // Rare letters: few names hold them in order, so no search stops early.
    {"fuzzy 4 rare letters", "quiz", VTL_MODE_FUZZY},
};

void searchCase(benchmark::State &state, const Case &c, int32_t sort, int32_t limit) {
  Fixture &f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  vtl_query q{};
  q.text = c.text;
  q.mode = c.mode;
  q.sort = sort;
  q.ascending = 1;
  q.display_limit = limit;
  std::vector<uint32_t> out(static_cast<size_t>(limit));
  uint64_t n = 0;
  for (auto _ : state) {
    n = vtl_index_search(f.idx, &q, out.data(), limit);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["hits"] = static_cast<double>(n);
}

// The benchmark's name: Search/LABEL/SORT/LIMIT.
std::string caseName(const Case &c, const char *sort, int32_t limit) {
  return std::string("Search/") + c.label + "/" + sort + "/" + std::to_string(limit);
}

// ---- Loading ---------------------------------------------------------------------------------

void BM_Load(benchmark::State &state) {
  std::string error;
  const char *db = benchDb(&error).c_str();
  if (!error.empty()) return state.SkipWithError(error.c_str());
  for (auto _ : state) {
    vtl_index *idx = vtl_index_load(db);
    if (!idx) return state.SkipWithError("vtl_index_load returned null");
    vtl_index_free(idx);
  }
}

// What `cat` does for the same file, in process: fresh memory, one read.
// Loading can hardly beat it: the loader reads the same bytes into fresh
// memory and then folds and counts them.
void BM_ReadFile(benchmark::State &state) {
  std::string error;
  const char *db = benchDb(&error).c_str();
  if (!error.empty()) return state.SkipWithError(error.c_str());
  for (auto _ : state) {
    int fd = ::open(db, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return state.SkipWithError("cannot open VTL_BENCH_DB");
    const size_t n = static_cast<size_t>(st.st_size);
    char *buf = static_cast<char *>(malloc(n ? n : 1));
    size_t at = 0;
    while (buf && at < n) {
      ssize_t r = ::read(fd, buf + at, n - at);
      if (r <= 0) break;
      at += static_cast<size_t>(r);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buf);
    free(buf);
  }
}

// ---- Summary ----------------------------------------------------------------------------------

// Prints the usual console output and keeps each benchmark's median real
// time for the table printed at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  struct Row {
    std::string name;
    double ms;
    double hits;
  };
  std::vector<Row> rows;

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      // Without repetitions there is no aggregate: take the single run.
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (!median && r.run_type == Run::RT_Aggregate) continue;
      if (!median && r.repetitions > 1) continue;
      double ms = r.GetAdjustedRealTime() *
                  benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                  benchmark::GetTimeUnitMultiplier(r.time_unit);
      auto it = r.counters.find("hits");
      rows.push_back({r.run_name.function_name, ms, it == r.counters.end() ? -1.0 : it->second.value});
    }
    ConsoleReporter::ReportRuns(runs);
  }

  const Row *find(const std::string &name) const {
    for (const Row &r : rows)
      if (r.name == name) return &r;
    return nullptr;
  }

  void PrintTable() const {
    const Row *floor = find("Floor/memchr_pool");
    const Row *floor2 = find("Floor/memchr_pool_2_threads");
    if (!floor || floor->ms <= 0) return;
    printf("\nMedian times (floor: one memchr pass over the folded name pool = %.3f ms",
           floor->ms);
    if (floor2) printf("; split over 2 threads = %.3f ms", floor2->ms);
    printf(")\n");
    const bool large = fixture().copies >= kLargeCopies;
    if (large)
      printf("target: under %.0f ms for every row (%d copies of the tree)\n\n", kLargeTargetMs,
             fixture().copies);
    else
      printf("target: within %.0f x the floor for every row\n\n", kFloorTarget);
    printf("| query | mode | sort | limit | hits | median ms | x floor | target | |\n");
    printf("|---|---|---|---:|---:|---:|---:|---:|---|\n");
    for (const Case &c : kCases) {
      for (const char *sort : kSortNames) {
        for (int32_t limit : kLimits) {
          const Row *r = find(caseName(c, sort, limit));
          if (!r) continue;
          const double ratio = r->ms / floor->ms;
          const bool ok = large ? r->ms < kLargeTargetMs : ratio <= kFloorTarget;
          char target[32];
          if (large) snprintf(target, sizeof target, "< %.0f ms", kLargeTargetMs);
          else snprintf(target, sizeof target, "%.1f x", kFloorTarget);
          printf("| `%s` (%s) | %s | %s | %d | %.0f | %.3f | %.2f | %s | %s |\n", c.text,
                 c.label,
                 c.mode == VTL_MODE_SUBSTRING  ? "substring"
                 : c.mode == VTL_MODE_WILDCARD ? "wildcard"
                                               : "fuzzy",
                 sort, limit, r->hits, r->ms, ratio, target, ok ? "ok" : "MISSED");
        }
      }
    }
    if (fixture().prepare_ms >= 0)
      printf("\nvtl_index_prepare (search aids) %.1f ms, once after loading\n", fixture().prepare_ms);
    else
      printf("\nsearched without search aids (VTL_BENCH_AIDS=0)\n");
    const Row *load = find("Load/vtl_index_load");
    const Row *read = find("Load/read_file");
    if (load && read && read->ms > 0)
      printf("\nvtl_index_load %.2f ms, reading the file into fresh memory %.2f ms (x %.2f)\n",
             load->ms, read->ms, load->ms / read->ms);
  }
};

void registerAll() {
  benchmark::RegisterBenchmark("Floor/memchr_pool", BM_FloorMemchr)
      ->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Floor/memchr_pool_2_threads", BM_FloorMemchr2T)
      ->Unit(benchmark::kMillisecond)->UseRealTime();
  for (const Case &c : kCases) {
    for (int32_t sort = 0; sort < 5; ++sort) {
      for (int32_t limit : kLimits) {
        benchmark::RegisterBenchmark(caseName(c, kSortNames[sort], limit).c_str(), searchCase, c,
                                     sort, limit)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
      }
    }
  }
  benchmark::RegisterBenchmark("Load/vtl_index_load", BM_Load)
      ->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Load/read_file", BM_ReadFile)
      ->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

int main(int argc, char **argv) {
  // Defaults first, so the same flags given on the command line win. The
  // repetitions of all benchmarks are run in a random order, so that other
  // work on a shared machine, which comes and goes, weighs on all alike.
  std::string reps = "--benchmark_repetitions=" + std::to_string(kDefaultRepetitions);
  std::vector<char *> args{argv[0], reps.data(),
                           const_cast<char *>("--benchmark_report_aggregates_only=true"),
                           const_cast<char *>("--benchmark_enable_random_interleaving=true"),
                           const_cast<char *>("--benchmark_min_time=0.2")};
  for (int k = 1; k < argc; ++k) args.push_back(argv[k]);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  registerAll();
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTable();
  benchmark::Shutdown();
  return 0;
}
