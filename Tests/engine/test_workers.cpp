// The kept helper threads: every task of a batch runs once, each thread's
// tasks come in increasing order with its last one named after them, no
// helper late from one batch runs anything of the next, helpers ended
// start again, and two callers at once both get their batches done.
#include "workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// A batch's record of what ran. Lives on the caller's stack and is marked
// dead when the batch returns, so a task run for it later is seen.
struct Batch {
  static constexpr uint32_t kAlive = 0x5EA7C0DE;
  std::atomic<uint32_t> alive{kAlive};
  uint64_t T = 0;
  std::vector<std::atomic<int>> runs;       // per task: times run
  std::vector<std::atomic<uint64_t>> prev;  // per task: the prev it was told
  std::vector<std::atomic<int>> ends;       // per task: times named as a thread's last
  std::atomic<int> stale{0};                // calls seen while not alive
  std::atomic<int> bad_order{0};            // prev not below k
  uint64_t spin = 0;                        // work per task
  std::atomic<uint64_t> sink{0};            // keeps the work from being optimised away

  explicit Batch(uint64_t t, uint64_t work) : T(t), runs(t), prev(t), ends(t), spin(work) {}

  static void call(void *ctx, uint64_t k, uint64_t prev_task) noexcept {
    Batch &b = *static_cast<Batch *>(ctx);
    if (b.alive.load() != kAlive) {
      b.stale.fetch_add(1);
      return;
    }
    if (k == vtl::kNoTask) {
      if (prev_task < b.T) b.ends[prev_task].fetch_add(1);
      return;
    }
    if (k >= b.T) return;
    b.runs[k].fetch_add(1);
    b.prev[k].store(prev_task);
    if (prev_task != vtl::kNoTask && prev_task >= k) b.bad_order.fetch_add(1);
    uint64_t sum = 0;
    for (uint64_t s = 0; s < b.spin; ++s) sum += s * k;
    b.sink.fetch_add(sum, std::memory_order_relaxed);
  }

  // Each task ran once; the tasks told to follow one another form chains,
  // one per thread, each ending in exactly one last-task call.
  void check(const char *what) const {
    std::vector<int> followers(T, 0);
    for (uint64_t k = 0; k < T; ++k) {
      EXPECT_EQ(runs[k].load(), 1) << what << ": task " << k;
      const uint64_t p = prev[k].load();
      if (p != vtl::kNoTask && p < T) ++followers[p];
    }
    for (uint64_t k = 0; k < T; ++k) {
      EXPECT_LE(followers[k], 1) << what << ": task " << k << " followed twice";
      // A task nobody followed ended its thread's chain, and only those.
      EXPECT_EQ(ends[k].load(), followers[k] == 0 ? 1 : 0) << what << ": task " << k;
    }
    EXPECT_EQ(bad_order.load(), 0) << what;
  }
};

TEST(Workers, EveryTaskRunsOnceInChainsPerThreadAcrossManyBatches) {
  // Short batches back to back, of many sizes and widths, some tasks with
  // work and some without, so helpers woken for one often arrive in the
  // next one or after it.
  std::atomic<int> stale{0};
  for (int round = 0; round < 20000; ++round) {
    const uint64_t T = 1 + static_cast<uint64_t>(round * 7919) % 40;
    const uint64_t threads = 1 + static_cast<uint64_t>(round * 104729) % 16;
    Batch b(T, round % 3 == 0 ? 2000 : 0);
    vtl::run_tasks_on(T, threads, Batch::call, &b);
    b.check(("round " + std::to_string(round)).c_str());
    b.alive.store(0);
    stale += b.stale.load();
    if (HasFailure()) break;
    // Ended helpers start again with the next batch that wants them.
    if (round % 5000 == 4999) vtl::stop_helpers();
  }
  EXPECT_EQ(stale.load(), 0);
}

TEST(Workers, TwoCallersAtOnceBothFinish) {
  // One caller holds the kept helpers; the other runs its batches on
  // threads of its own meanwhile.
  std::atomic<int> failures{0};
  auto caller = [&](int seed) {
    for (int round = 0; round < 500; ++round) {
      const uint64_t T = 1 + static_cast<uint64_t>(round * 31 + seed) % 24;
      Batch b(T, 500);
      vtl::run_tasks_on(T, 8, Batch::call, &b);
      for (uint64_t k = 0; k < T; ++k)
        if (b.runs[k].load() != 1) failures.fetch_add(1);
      b.alive.store(0);
    }
  };
  std::thread a(caller, 1), c(caller, 2);
  a.join();
  c.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(Workers, UsableProcessorsIsAtLeastOne) {
  EXPECT_GE(vtl::usable_processors(), 1u);
  EXPECT_LE(vtl::usable_processors(), static_cast<uint64_t>(std::thread::hardware_concurrency() ? std::thread::hardware_concurrency() : 1024));
}

}  // namespace
