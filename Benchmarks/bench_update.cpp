// vtl_index_update on a large index: how long one update holds the index
// (and so keeps searches waiting) when a new tree appears, when it goes, and
// when one folder's listing changed.
//
//   VTL_BENCH_TREE=/path/to/tree  a tree made by mkcorpus, scanned once as the
//                                 first root; a scratch folder beside the
//                                 benchmark's own files is the second root
//
// BM_UpdateNewTree     a folder of 10,000 entries (100 folders of 99 files)
//                      appears in the scratch root: the update that walks it
// BM_UpdateDroppedTree the same folder deleted: the update that drops it
// BM_UpdateOneFolder   one file created in a folder of the tree
//
// Each runs without search aids (aids:0) and with them (aids:1), as the
// program holds them: an update then also brings them up to date.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vtl_core.h"

namespace {

constexpr int kFolders = 100, kFiles = 99;

const char *envPath(const char *name) {
  const char *v = std::getenv(name);
  return v && *v ? v : nullptr;
}

std::string g_scratch;

void makeBatch(const std::string &top) {
  mkdir(top.c_str(), 0755);
  for (int f = 0; f < kFolders; ++f) {
    const std::string dir = top + "/part" + std::to_string(f);
    mkdir(dir.c_str(), 0755);
    for (int k = 0; k < kFiles; ++k) {
      const std::string file = dir + "/item" + std::to_string(f) + "-" + std::to_string(k) + ".dat";
      const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) close(fd);
    }
  }
}

void removeTree(const std::string &top) {
  const std::string cmd = "rm -rf '" + top + "'";
  if (std::system(cmd.c_str()) != 0) std::perror("rm");
}

// The index a benchmark updates: VTL_BENCH_TREE and the scratch root,
// scanned afresh, with search aids when the benchmark's argument is 1.
// Null, with the benchmark skipped, when the tree is not given.
vtl_index *scannedOrSkip(benchmark::State &state) {
  const char *tree = envPath("VTL_BENCH_TREE");
  if (!tree) {
    state.SkipWithError("VTL_BENCH_TREE is not set: point it at a tree made by mkcorpus");
    return nullptr;
  }
  const char *roots[] = {tree, g_scratch.c_str()};
  vtl_index *idx = vtl_index_new();
  vtl_index_scan(idx, roots, 2, nullptr, nullptr, nullptr);
  if (state.range(0) && vtl_index_prepare(idx, nullptr) != 0) {
    state.SkipWithError("no memory for the search aids");
    vtl_index_free(idx);
    return nullptr;
  }
  return idx;
}

// Reports the index's size beside the times and frees it.
void finish(benchmark::State &state, vtl_index *idx) {
  state.counters["entries"] = static_cast<double>(vtl_index_count(idx));
  vtl_index_free(idx);
}

int64_t update(vtl_index *idx, const char *dir, const char *tree_path) {
  vtl_update u{};
  u.dirs = &dir;
  u.ndirs = 1;
  if (tree_path) {
    u.trees = &tree_path;
    u.ntrees = 1;
  }
  return vtl_index_update(idx, &u);
}

void BM_UpdateNewTree(benchmark::State &state) {
  vtl_index *idx = scannedOrSkip(state);
  if (!idx) return;
  const std::string top = g_scratch + "/batch";
  for (auto _ : state) {
    state.PauseTiming();
    makeBatch(top);
    state.ResumeTiming();
    benchmark::DoNotOptimize(update(idx, g_scratch.c_str(), top.c_str()));
    state.PauseTiming();
    removeTree(top);
    update(idx, g_scratch.c_str(), nullptr);
    state.ResumeTiming();
  }
  finish(state, idx);
}
BENCHMARK(BM_UpdateNewTree)->Unit(benchmark::kMillisecond)->Iterations(5)->ArgName("aids")->Arg(0)->Arg(1);

void BM_UpdateDroppedTree(benchmark::State &state) {
  vtl_index *idx = scannedOrSkip(state);
  if (!idx) return;
  const std::string top = g_scratch + "/batch";
  for (auto _ : state) {
    state.PauseTiming();
    makeBatch(top);
    update(idx, g_scratch.c_str(), top.c_str());
    removeTree(top);
    state.ResumeTiming();
    benchmark::DoNotOptimize(update(idx, g_scratch.c_str(), nullptr));
  }
  finish(state, idx);
}
BENCHMARK(BM_UpdateDroppedTree)->Unit(benchmark::kMillisecond)->Iterations(5)->ArgName("aids")->Arg(0)->Arg(1);

void BM_UpdateOneFolder(benchmark::State &state) {
  vtl_index *idx = scannedOrSkip(state);
  if (!idx) return;
  const std::string dir = vtl_index_dir_path(idx, vtl_index_dir_count(idx) / 2);
  const std::string file = g_scratch + "/one.txt";
  for (auto _ : state) {
    state.PauseTiming();
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) close(fd);
    state.ResumeTiming();
    benchmark::DoNotOptimize(update(idx, dir.c_str(), nullptr));
  }
  unlink(file.c_str());
  finish(state, idx);
}
BENCHMARK(BM_UpdateOneFolder)->Unit(benchmark::kMillisecond)->ArgName("aids")->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char **argv) {
  char pattern[] = "/tmp/vtl-bench-update-XXXXXX";
  const char *dir = mkdtemp(pattern);
  if (!dir) return 2;
  g_scratch = dir;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  removeTree(g_scratch);
  return 0;
}
