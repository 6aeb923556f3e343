// Folder listings for the scan, and a second thread that reads the listings
// of folders the walker will reach later, so that both cores spend their time
// in directory reads and status calls. The walker's output does not depend on
// which thread read a listing: it consumes listings in its own order.
#pragma once

#include "internal.h"

#include <cstddef>
#include <cstdint>
#include <dirent.h>

namespace vtl {

// One entry of a listing, followed in the buffer by its name and a NUL,
// padded to 8 bytes.
struct EntryHead {
  uint64_t size;      // st_size
  int64_t mtime;      // st_mtim.tv_sec
  uint32_t mode;      // st_mode
  uint32_t name_len;  // bytes of the name, NUL excluded
  uint32_t stat_ok;   // 0 when the status could not be read
  uint32_t pad;
};
static_assert(sizeof(EntryHead) == 32);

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

// Opens a folder for reading (through the test seam when set); null with
// *err set on failure.
DIR *open_dir_stream(const char *path, int *err) noexcept;

void listing_free(Listing *l) noexcept;
// Reads an open stream to its end and closes it.
void listing_read_stream(Listing *l, DIR *stream) noexcept;
// Opens `path` (through the test seam when set) and reads it.
void listing_read_path(Listing *l, const char *path) noexcept;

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

struct ReadAhead;
struct ReadJob;

// Starts the reading thread; null when it cannot run (one processor, no
// memory, no thread): the walker then reads every folder itself.
ReadAhead *readahead_start() noexcept;
// Stops the thread and frees every job still queued.
void readahead_stop(ReadAhead *ra) noexcept;
// Queues a folder at the front (the walker's next folders stand in front;
// the thread takes from the back). Null when out of memory.
ReadJob *readahead_push_front(ReadAhead *ra, const char *path) noexcept;
// Hands the job's listing to the walker: the one the thread read, or one the
// walker reads now when the thread has not started on it. Frees the job.
void readahead_take(ReadAhead *ra, ReadJob *job, Listing *out) noexcept;
// The walker will not need the job after all (the scan was cancelled).
void readahead_drop(ReadAhead *ra, ReadJob *job) noexcept;

}  // namespace vtl
