// Folder listings for the scan, and reading threads that read the listings of
// folders the walker will reach later, so that every core spends its time in
// directory reads and status calls. The walker's output does not depend on
// which thread read a listing: it consumes listings in its own order.
#pragma once

#include "internal.h"

#include <cstddef>
#include <cstdint>
#include <pthread.h>

namespace vtl {

// One entry of a listing, followed in the buffer by its name and a NUL,
// padded to 8 bytes.
struct EntryHead {
  uint64_t size;      // bytes, links not followed
  int64_t mtime;      // modification time, seconds
  uint64_t dev;       // device of the file system holding the entry
  uint32_t mode;      // file type and permission bits
  uint32_t name_len;  // bytes of the name, NUL excluded
  uint32_t stat_ok;   // 0 when the status could not be read
  uint32_t pad;
};
static_assert(sizeof(EntryHead) == 40);

// Every entry of one folder except "." and "..", in the order the folder
// listed them, each with its status (read relative to the open folder, links
// not followed). An entry that does not fit in memory is dropped.
struct Listing {
  char *buf = nullptr;
  size_t len = 0;
  size_t cap = 0;
  uint32_t count = 0;
  int open_err = 0;  // errno of a failed open; 0 when the folder was read
};

// A reader's buffer for raw directory entries; one per reading thread.
struct DirBuf {
  char *buf = nullptr;
  size_t cap = 0;
  bool init() noexcept;  // false without memory
  void release() noexcept;
};

void listing_free(Listing *l) noexcept;
// Reads every entry of the open folder `fd` and closes it.
void listing_read_fd(Listing *l, int fd, DirBuf *db) noexcept;
// Opens `path` (through the test seam when set) and reads it.
void listing_read_path(Listing *l, const char *path, DirBuf *db) noexcept;

// Walks the entries of a listing in order.
struct ListingCursor {
  const Listing *l;
  size_t at = 0;
  bool next(const EntryHead **head, const char **name) noexcept {
    if (at >= l->len) return false;
    *head = reinterpret_cast<const EntryHead *>(l->buf + at);
    *name = l->buf + at + sizeof(EntryHead);
    at += (sizeof(EntryHead) + (*head)->name_len + 1 + 7) & ~static_cast<size_t>(7);
    return true;
  }
};

// A condition variable that times its waits on the monotonic clock, and a
// wait on one of at most `ms` milliseconds (ETIMEDOUT when it ran out).
void init_monotonic_cond(pthread_cond_t *cv) noexcept;
int timed_wait_ms(pthread_cond_t *cv, pthread_mutex_t *mtx, long ms) noexcept;

// Tests: read the status of entries with fstatat as on kernels without statx.
void test_force_plain_stat(bool on) noexcept;

struct ReadAhead;
struct ReadJob;

// Whether a reading thread that has just read a folder queues the read of
// its subfolder `path` (path_len bytes, `depth` below its root): only for
// folders the walker will certainly enter and not read through a probe.
// Called on the reading threads, so it may only read what does not change
// during a scan.
using ExpandFn = bool (*)(void *ctx, const char *path, size_t path_len, int depth);

// Starts the reading threads; null when none can run (one processor, no
// memory, no thread): the walker then reads every folder itself. With an
// `expand` function, a thread that has read a folder queues its subfolders
// (see readahead_take), so the threads never wait for the walker.
ReadAhead *readahead_start(ExpandFn expand, void *ctx) noexcept;
// Starts the probe threads, which read folders whose open may hang, in the
// order the walker needs them; null when no thread can run.
ReadAhead *probes_start() noexcept;
// Stops the threads and frees every job still queued. A thread still inside
// a read after `grace_ms` is left to finish on its own and free what it
// holds; with a grace of -1 every thread is waited for.
void readahead_stop(ReadAhead *ra, int grace_ms) noexcept;
// Queues folders `depth` levels below their root at the front, paths[0]
// foremost (the walker's next folders stand in front), in one step, each
// marked with `tag`. jobs[k] is null for a folder that could not be queued
// (no memory).
void readahead_push_front(ReadAhead *ra, const char *const *paths, size_t n, int depth,
                          ReadJob **jobs, int tag) noexcept;
// Hands the job's listing to the walker: the one a thread read, or one the
// walker reads now when no thread has started on it. Frees the job. While a
// thread is still reading it, the wait ends early when `cancel` is raised:
// then the job is dropped and false returned. *children gets the queued
// reads of its subfolders, one slot per listing entry (the caller frees the
// array and takes or drops each job), or null.
bool readahead_take(ReadAhead *ra, ReadJob *job, Listing *out, ReadJob ***children,
                    DirBuf *db, const int32_t *cancel) noexcept;
// Waits at most `limit_ms` for a probe thread's listing of the job, never
// reading it on the walker's thread, and less when `cancel` is raised. On
// kRead the listing is in *out; either way the job is gone for the walker.
enum class ProbeWait { kRead, kTimedOut, kCancelled };
ProbeWait probe_take(ReadAhead *ra, ReadJob *job, Listing *out, const int32_t *cancel,
                     long limit_ms) noexcept;
// Takes every queued job marked `tag` out of the list unread: no thread will
// open them. The walker still frees each with readahead_drop.
void readahead_park_tag(ReadAhead *ra, int tag) noexcept;
// The walker will not need the job after all (the scan was cancelled), nor
// the reads of its subfolders.
void readahead_drop(ReadAhead *ra, ReadJob *job) noexcept;

}  // namespace vtl
