// Scan, load and save of a whole index, on a tree made by mkcorpus.
//
//   VTL_BENCH_TREE=/path/to/tree  the folder to scan (BM_Scan)
//   VTL_BENCH_DB=/path/to/index   an index file to load and save (BM_Load, BM_Save),
//                                 for example written by `vtl index TREE --db FILE`
//   VTL_BENCH_HOME=/tree/home/u   a home folder inside VTL_BENCH_TREE (BM_ScanHome):
//                                 the scan with HOME there, whose personal folders
//                                 are read through probes, against HOME elsewhere
//
// A benchmark whose variable is unset reports an error saying so and is
// skipped; the others still run. Runs measure a warm cache: the first
// iteration reads the tree or file into the page cache for the rest.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "vtl_core.h"

namespace {

const char *envPath(const char *name) {
  const char *v = std::getenv(name);
  return v && *v ? v : nullptr;
}

void reportIndex(benchmark::State &state, const vtl_index *idx) {
  const double entries = static_cast<double>(vtl_index_count(idx));
  state.counters["entries"] = entries;
  state.counters["entries/s"] = benchmark::Counter(entries, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["memory_MiB"] = static_cast<double>(vtl_index_bytes(idx)) / (1024.0 * 1024.0);
}

void BM_Scan(benchmark::State &state) {
  const char *tree = envPath("VTL_BENCH_TREE");
  if (!tree) {
    state.SkipWithError("VTL_BENCH_TREE is not set: point it at a tree made by mkcorpus");
    return;
  }
  const char *roots[] = {tree};
  vtl_index *last = nullptr;
  for (auto _ : state) {
    vtl_index *idx = vtl_index_new();
    const int32_t rc = vtl_index_scan(idx, roots, 1, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(rc);
    // Freeing is not part of a scan; keep the last index for the counters.
    state.PauseTiming();
    vtl_index_free(last);
    last = idx;
    state.ResumeTiming();
  }
  if (last) reportIndex(state, last);
  vtl_index_free(last);
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same scan with HOME inside the tree (argument 1), so that every folder
// near the top of its personal folders goes through a probe, or outside it
// (argument 0).
void BM_ScanHome(benchmark::State &state) {
  const char *tree = envPath("VTL_BENCH_TREE");
  const char *home = envPath("VTL_BENCH_HOME");
  if (!tree || !home) {
    state.SkipWithError("VTL_BENCH_TREE and VTL_BENCH_HOME must both be set");
    return;
  }
  const char *old = std::getenv("HOME");
  std::string saved = old ? old : "";
  setenv("HOME", state.range(0) ? home : "/nonexistent/vtl-bench-home", 1);
  const char *roots[] = {tree};
  vtl_index *last = nullptr;
  for (auto _ : state) {
    vtl_index *idx = vtl_index_new();
    benchmark::DoNotOptimize(vtl_index_scan(idx, roots, 1, nullptr, nullptr, nullptr));
    state.PauseTiming();
    vtl_index_free(last);
    last = idx;
    state.ResumeTiming();
  }
  if (last) {
    reportIndex(state, last);
    state.counters["blocked"] = static_cast<double>(vtl_index_blocked(last));
  }
  vtl_index_free(last);
  if (old) setenv("HOME", saved.c_str(), 1);
  else unsetenv("HOME");
}
BENCHMARK(BM_ScanHome)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Load(benchmark::State &state) {
  const char *db = envPath("VTL_BENCH_DB");
  if (!db) {
    state.SkipWithError("VTL_BENCH_DB is not set: point it at an index file, e.g. from `vtl index TREE --db FILE`");
    return;
  }
  vtl_index *last = nullptr;
  for (auto _ : state) {
    vtl_index *idx = vtl_index_load(db);
    if (!idx) {
      state.SkipWithError("vtl_index_load returned null: the file is missing or not an index");
      break;
    }
    state.PauseTiming();
    vtl_index_free(last);
    last = idx;
    state.ResumeTiming();
  }
  if (last) {
    reportIndex(state, last);
    struct stat st {};
    if (::stat(db, &st) == 0 && vtl_index_count(last) > 0) {
      state.counters["file_MiB"] = static_cast<double>(st.st_size) / (1024.0 * 1024.0);
      state.counters["file_bytes/entry"] = static_cast<double>(st.st_size) / static_cast<double>(vtl_index_count(last));
    }
  }
  vtl_index_free(last);
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Save(benchmark::State &state) {
  const char *db = envPath("VTL_BENCH_DB");
  if (!db) {
    state.SkipWithError("VTL_BENCH_DB is not set: point it at an index file to load and write again");
    return;
  }
  vtl_index *idx = vtl_index_load(db);
  if (!idx) {
    state.SkipWithError("vtl_index_load returned null: the file is missing or not an index");
    return;
  }
  const char *tmpdir = envPath("TMPDIR");
  const std::string out = std::string(tmpdir ? tmpdir : "/tmp") + "/vtl-bench-save-" + std::to_string(::getpid()) + ".vtl";
  for (auto _ : state) {
    const int32_t rc = vtl_index_save(idx, out.c_str());
    if (rc != 0) {
      state.SkipWithError(("vtl_index_save failed with " + std::to_string(rc)).c_str());
      break;
    }
  }
  reportIndex(state, idx);
  ::unlink(out.c_str());
  vtl_index_free(idx);
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
