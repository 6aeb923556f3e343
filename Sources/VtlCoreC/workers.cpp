// The search's kept helper threads (see workers.h).
#include "workers.h"

#include "query.h"

#include <climits>
#include <csignal>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>

namespace vtl {

namespace {

constexpr int kHelpers = kMaxThreads - 1;  // helpers at most, beside the caller
constexpr int kWakeFanout = 2;             // helpers each arriving thread wakes
// Checks of the batch's end before the caller sleeps until it comes: the
// helpers' last tasks usually end within this many.
constexpr int kEndSpins = 4096;

void futex_wait(std::atomic<uint32_t> *word, uint32_t seen) noexcept {
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void futex_wake(std::atomic<uint32_t> *word, int n) noexcept {
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), FUTEX_WAKE_PRIVATE, n, nullptr, nullptr, 0);
}

inline void spin_pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

/*
 * The batch in progress and the helpers that wait for one.
 *
 * `ticket` holds the batch's number in its high 32 bits and the next task
 * not taken in the low 32; a thread takes a task by raising it with a
 * compare-exchange, so a helper that still holds the number of a batch
 * that ended can take nothing from the next one (while a batch is set up
 * the ticket shows its number with every task taken). `inflight` counts the
 * threads between their first look at the ticket and their last task's
 * end. It is raised before that look, so a caller that has seen every
 * task taken and then `inflight` at zero knows no thread is still in its
 * tasks, and that any thread that comes later finds nothing to take.
 * `tasks`, `call` and `ctx` are written before a batch's number is
 * published and are read only under a ticket of that number.
 */
struct Pool {
  pthread_mutex_t busy = PTHREAD_MUTEX_INITIALIZER;  // held by the batch's caller
  std::atomic<uint64_t> ticket{0};
  std::atomic<uint64_t> tasks{0};
  std::atomic<TaskCall> call{nullptr};
  std::atomic<void *> ctx{nullptr};
  std::atomic<uint32_t> inflight{0};
  std::atomic<uint32_t> caller_sleeps{0};  // the caller waits on `inflight`
  std::atomic<uint32_t> woken{0};          // helpers woken in this batch
  std::atomic<uint32_t> wanted{0};         // helpers this batch may wake
  int helpers = 0;                         // started (under `busy`)
  bool quit = false;                       // helpers end when woken (stop_helpers)
  struct alignas(64) Helper {
    std::atomic<uint32_t> wake{0};  // raised to wake the helper
    pthread_t tid{};
  } helper[kHelpers];
};

// Null when there was no memory for it. Never destroyed: helpers may still
// look at it while the process ends.
Pool *pool() noexcept {
  static Pool *p = new (std::nothrow) Pool;
  return p;
}

constexpr uint64_t kTaskBits = 0xFFFFFFFFull;

// Wakes up to kWakeFanout helpers of this batch not woken yet.
void wake_more(Pool &p) noexcept {
  for (int n = 0; n < kWakeFanout; ++n) {
    const uint32_t j = p.woken.fetch_add(1);
    if (j >= p.wanted.load()) return;
    p.helper[j].wake.fetch_add(1);
    futex_wake(&p.helper[j].wake, 1);
  }
}

// Takes and runs tasks of the batch in progress until none is left.
void take_tasks(Pool &p) noexcept {
  p.inflight.fetch_add(1);
  uint64_t t = p.ticket.load();
  if ((t & kTaskBits) < p.tasks.load()) wake_more(p);
  TaskCall call = nullptr;
  void *ctx = nullptr;
  uint64_t batch = t >> 32;
  uint64_t prev = kNoTask;
  for (;;) {
    if ((t >> 32) != batch) {
      // A batch began after the one looked at ended: join it, unless this
      // thread ran tasks of the earlier one (it cannot have: that batch's
      // caller waits for this thread before it returns).
      if (call) break;
      batch = t >> 32;
    }
    if ((t & kTaskBits) >= p.tasks.load()) break;
    if (!p.ticket.compare_exchange_weak(t, t + 1)) continue;
    if (!call) {
      call = p.call.load();
      ctx = p.ctx.load();
    }
    call(ctx, t & kTaskBits, prev);
    prev = t & kTaskBits;
    t = p.ticket.load();
  }
  if (prev != kNoTask) call(ctx, kNoTask, prev);
  if (p.inflight.fetch_sub(1) == 1 && p.caller_sleeps.load()) futex_wake(&p.inflight, INT_MAX);
}

void *helper_main(void *arg) noexcept {
  Pool &p = *pool();
  Pool::Helper &h = *static_cast<Pool::Helper *>(arg);
  uint32_t seen = 0;
  for (;;) {
    uint32_t now;
    while ((now = h.wake.load()) == seen) futex_wait(&h.wake, seen);
    seen = now;
    if (__atomic_load_n(&p.quit, __ATOMIC_ACQUIRE)) return nullptr;
    take_tasks(p);
  }
  return nullptr;
}

// Starts helpers until `want` run (under `busy`); returns how many run.
// They block every signal: the program's handlers run on its own threads.
int start_helpers(Pool &p, int want) noexcept {
  if (p.helpers >= want) return want;
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  while (p.helpers < want) {
    Pool::Helper &h = p.helper[p.helpers];
    if (pthread_create(&h.tid, nullptr, helper_main, &h) != 0) break;
    ++p.helpers;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return p.helpers;
}

// The batch on the calling thread alone.
void run_here(uint64_t T, TaskCall call, void *ctx) noexcept {
  uint64_t prev = kNoTask;
  for (uint64_t k = 0; k < T; prev = k++) call(ctx, k, prev);
  if (prev != kNoTask) call(ctx, kNoTask, prev);
}

// The batch on threads started for it and joined, for a caller that finds
// the kept helpers busy with another batch.
void run_on_new_threads(uint64_t T, uint64_t n, TaskCall call, void *ctx) noexcept {
  struct Queue {
    TaskCall call;
    void *ctx;
    uint64_t T;
    std::atomic<uint64_t> next{0};
    void drain() noexcept {
      uint64_t prev = kNoTask;
      for (uint64_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < T; prev = k)
        call(ctx, k, prev);
      if (prev != kNoTask) call(ctx, kNoTask, prev);
    }
  } queue{call, ctx, T};
  auto body = [](void *arg) noexcept -> void * {
    static_cast<Queue *>(arg)->drain();
    return nullptr;
  };
  pthread_t tids[kHelpers];
  uint64_t started = 0;
  for (uint64_t j = 0; j + 1 < n; ++j)
    if (pthread_create(&tids[started], nullptr, body, &queue) == 0) ++started;
  queue.drain();
  for (uint64_t j = 0; j < started; ++j) pthread_join(tids[j], nullptr);
}

}  // namespace

void run_tasks_on(uint64_t T, uint64_t threads, TaskCall call, void *ctx) noexcept {
  const uint64_t n = std::min<uint64_t>({threads, T, static_cast<uint64_t>(kMaxThreads)});
  if (n <= 1 || T >= kTaskBits) return run_here(T, call, ctx);
  Pool *pp = pool();
  if (!pp || pthread_mutex_trylock(&pp->busy) != 0) return run_on_new_threads(T, n, call, ctx);
  Pool &p = *pp;
  const int helpers = start_helpers(p, static_cast<int>(n - 1));
  if (helpers == 0) {
    pthread_mutex_unlock(&p.busy);
    return run_here(T, call, ctx);
  }

  // Publish the batch: its number with every task taken, so that a helper
  // late from the last batch can take nothing while the fields change;
  // the fields; then the number with no task taken.
  const uint64_t batch = (p.ticket.load() >> 32) + 1;
  p.ticket.store(batch << 32 | kTaskBits);
  p.tasks.store(T);
  p.call.store(call);
  p.ctx.store(ctx);
  p.wanted.store(static_cast<uint32_t>(helpers));
  p.woken.store(0);
  p.caller_sleeps.store(0);
  p.ticket.store(batch << 32);

  take_tasks(p);

  // Every task is taken; wait for the helpers still in theirs.
  for (int spin = 0; p.inflight.load() != 0 && spin < kEndSpins; ++spin) spin_pause();
  if (p.inflight.load() != 0) {
    p.caller_sleeps.store(1);
    for (uint32_t v; (v = p.inflight.load()) != 0;) futex_wait(&p.inflight, v);
  }
  pthread_mutex_unlock(&p.busy);
}

void stop_helpers() noexcept {
  Pool *pp = pool();
  if (!pp) return;
  Pool &p = *pp;
  pthread_mutex_lock(&p.busy);
  __atomic_store_n(&p.quit, true, __ATOMIC_RELEASE);
  for (int j = 0; j < p.helpers; ++j) {
    p.helper[j].wake.fetch_add(1);
    futex_wake(&p.helper[j].wake, 1);
  }
  for (int j = 0; j < p.helpers; ++j) pthread_join(p.helper[j].tid, nullptr);
  p.helpers = 0;
  __atomic_store_n(&p.quit, false, __ATOMIC_RELEASE);
  pthread_mutex_unlock(&p.busy);
}

uint64_t usable_processors() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<uint64_t>(n);
  }
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<uint64_t>(n) : 1;
}

}  // namespace vtl
