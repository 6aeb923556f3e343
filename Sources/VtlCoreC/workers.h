// The search's helper threads: kept between searches and woken for each,
// so a keystroke's search does not pay for starting threads.
#pragma once

#include <cstdint>

namespace vtl {

// The `prev` of a thread's first task, and the `k` of the call after its
// last one (see run_tasks_on).
constexpr uint64_t kNoTask = ~uint64_t{0};

// One task of a batch: call(ctx, k, prev) runs task k on a thread whose
// previous task in the batch was prev (kNoTask for its first). Once a
// thread takes no more tasks of the batch, call(ctx, kNoTask, prev) follows
// its last one.
using TaskCall = void (*)(void *ctx, uint64_t k, uint64_t prev) noexcept;

/*
 * Runs the tasks 0 .. T-1 of a batch on the calling thread and up to
 * threads-1 helpers, each task once, each thread taking the next task
 * nobody has taken, in increasing k. Returns when every task is done.
 *
 * The helpers wait between batches; the calling thread wakes two of them
 * and starts on the tasks, and each helper that finds tasks left wakes two
 * more, so the waking is spread over the threads. A helper that comes
 * after the last task was taken does nothing, and the batch does not wait
 * for it: a machine slow to run a woken thread (a busy host, a deeply idle
 * processor) costs the batch only the wake-up calls. While another batch
 * holds the helpers (a second search at the same time), this one starts
 * threads of its own as before.
 */
void run_tasks_on(uint64_t T, uint64_t threads, TaskCall call, void *ctx) noexcept;

// Ends the kept helpers and waits for them; the next batch that wants
// helpers starts them again. For a process about to fork a child that
// starts threads of its own (which a thread sanitizer refuses in a child
// of a process with threads).
void stop_helpers() noexcept;

// The processors this process may run on (its affinity mask), at least 1.
uint64_t usable_processors() noexcept;

}  // namespace vtl
