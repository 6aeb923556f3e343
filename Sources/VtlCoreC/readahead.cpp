// Folder listings and the read-ahead thread of the scan.
#include "readahead.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vtl {

namespace {

// The thread stops taking folders while this many bytes of listings wait for
// the walker; the walker always catches up, so this only bounds memory.
constexpr size_t kReadAheadBudget = 64u << 20;
constexpr size_t kListingGrowStart = 16u << 10;

}  // namespace

DIR *open_dir_stream(const char *path, int *err) noexcept {
  int fd = open_dir_fd(path);
  if (fd < 0) {
    *err = errno;
    return nullptr;
  }
  DIR *d = fdopendir(fd);
  if (!d) {
    *err = errno;
    close(fd);
  }
  return d;
}

void listing_free(Listing *l) noexcept {
  free(l->buf);
  *l = Listing{};
}

void listing_read_stream(Listing *l, DIR *stream) noexcept {
  int fd = dirfd(stream);
  while (dirent *ent = readdir(stream)) {
    const char *name = ent->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
      continue;
    size_t name_len = strlen(name);
    size_t need = (sizeof(EntryHead) + name_len + 1 + 7) & ~static_cast<size_t>(7);
    if (l->len + need > l->cap) {
      size_t cap = l->cap ? l->cap : kListingGrowStart;
      while (cap < l->len + need) cap *= 2;
      void *p = realloc(l->buf, cap);
      if (!p) continue;  // out of memory: this entry is dropped
      l->buf = static_cast<char *>(p);
      l->cap = cap;
    }
    EntryHead *h = reinterpret_cast<EntryHead *>(l->buf + l->len);
    struct stat st;
    h->stat_ok = fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    h->size = h->stat_ok ? static_cast<uint64_t>(st.st_size) : 0;
    h->mtime = h->stat_ok ? st.st_mtim.tv_sec : 0;
    h->mode = h->stat_ok ? st.st_mode : 0;
    h->name_len = static_cast<uint32_t>(name_len);
    h->pad = 0;
    memcpy(l->buf + l->len + sizeof(EntryHead), name, name_len + 1);
    l->len += need;
    ++l->count;
  }
  closedir(stream);
}

void listing_read_path(Listing *l, const char *path) noexcept {
  int err = 0;
  DIR *stream = open_dir_stream(path, &err);
  if (!stream) {
    l->open_err = err ? err : EIO;
    return;
  }
  listing_read_stream(l, stream);
}

// ---- The read-ahead thread ----------------------------------------------------
//
// Jobs wait in one list: the walker pushes the folders it is about to walk at
// the front, in the order it will walk them, and takes from the front; the
// thread takes from the back, the folders the walker will reach last. A job
// leaves the list when either side takes it. Everything below is guarded by
// `mtx`.

enum JobState { kQueued, kReading, kDone, kDropped };

struct ReadJob {
  ReadJob *prev;
  ReadJob *next;
  JobState state;
  char *path;
  Listing listing;
};

struct ReadAhead {
  pthread_t thread;
  pthread_mutex_t mtx;
  pthread_cond_t work;   // a job was queued, memory was freed, or stop
  pthread_cond_t ready;  // a job finished reading
  ReadJob *head;
  ReadJob *tail;
  size_t pending_bytes;  // listings read but not yet taken
  bool stop;
};

namespace {

void unlink_job(ReadAhead *ra, ReadJob *job) noexcept {
  if (job->prev) job->prev->next = job->next;
  else ra->head = job->next;
  if (job->next) job->next->prev = job->prev;
  else ra->tail = job->prev;
  job->prev = job->next = nullptr;
}

void free_job(ReadJob *job) noexcept {
  listing_free(&job->listing);
  free(job->path);
  free(job);
}

void *readahead_main(void *arg) noexcept {
  ReadAhead *ra = static_cast<ReadAhead *>(arg);
  pthread_mutex_lock(&ra->mtx);
  for (;;) {
    while (!ra->stop && (!ra->tail || ra->pending_bytes > kReadAheadBudget))
      pthread_cond_wait(&ra->work, &ra->mtx);
    if (ra->stop) break;
    ReadJob *job = ra->tail;
    unlink_job(ra, job);
    job->state = kReading;
    pthread_mutex_unlock(&ra->mtx);

    Listing l;
    listing_read_path(&l, job->path);

    pthread_mutex_lock(&ra->mtx);
    if (job->state == kDropped) {
      listing_free(&l);
      free_job(job);
      continue;
    }
    job->listing = l;
    job->state = kDone;
    ra->pending_bytes += l.cap;
    pthread_cond_broadcast(&ra->ready);
  }
  pthread_mutex_unlock(&ra->mtx);
  return nullptr;
}

}  // namespace

ReadAhead *readahead_start() noexcept {
  if (test_hooks().no_readahead || sysconf(_SC_NPROCESSORS_ONLN) < 2) return nullptr;
  ReadAhead *ra = static_cast<ReadAhead *>(calloc(1, sizeof(ReadAhead)));
  if (!ra) return nullptr;
  pthread_mutex_init(&ra->mtx, nullptr);
  pthread_cond_init(&ra->work, nullptr);
  pthread_cond_init(&ra->ready, nullptr);
  if (pthread_create(&ra->thread, nullptr, readahead_main, ra) != 0) {
    pthread_cond_destroy(&ra->ready);
    pthread_cond_destroy(&ra->work);
    pthread_mutex_destroy(&ra->mtx);
    free(ra);
    return nullptr;
  }
  return ra;
}

void readahead_stop(ReadAhead *ra) noexcept {
  if (!ra) return;
  pthread_mutex_lock(&ra->mtx);
  ra->stop = true;
  pthread_cond_broadcast(&ra->work);
  pthread_mutex_unlock(&ra->mtx);
  pthread_join(ra->thread, nullptr);
  while (ReadJob *job = ra->head) {
    unlink_job(ra, job);
    free_job(job);
  }
  pthread_cond_destroy(&ra->ready);
  pthread_cond_destroy(&ra->work);
  pthread_mutex_destroy(&ra->mtx);
  free(ra);
}

ReadJob *readahead_push_front(ReadAhead *ra, const char *path) noexcept {
  ReadJob *job = static_cast<ReadJob *>(calloc(1, sizeof(ReadJob)));
  if (!job) return nullptr;
  job->path = strdup(path);
  if (!job->path) {
    free(job);
    return nullptr;
  }
  pthread_mutex_lock(&ra->mtx);
  job->state = kQueued;
  job->next = ra->head;
  if (ra->head) ra->head->prev = job;
  else ra->tail = job;
  ra->head = job;
  pthread_cond_signal(&ra->work);
  pthread_mutex_unlock(&ra->mtx);
  return job;
}

void readahead_take(ReadAhead *ra, ReadJob *job, Listing *out) noexcept {
  pthread_mutex_lock(&ra->mtx);
  if (job->state == kQueued) {
    // Not started: read it here, without waiting for the thread.
    unlink_job(ra, job);
    pthread_mutex_unlock(&ra->mtx);
    listing_read_path(out, job->path);
    free_job(job);
    return;
  }
  while (job->state == kReading) pthread_cond_wait(&ra->ready, &ra->mtx);
  *out = job->listing;
  job->listing = Listing{};
  ra->pending_bytes -= out->cap;
  pthread_cond_signal(&ra->work);
  pthread_mutex_unlock(&ra->mtx);
  free_job(job);
}

void readahead_drop(ReadAhead *ra, ReadJob *job) noexcept {
  pthread_mutex_lock(&ra->mtx);
  if (job->state == kReading) {
    job->state = kDropped;  // the thread frees it when its read returns
    pthread_mutex_unlock(&ra->mtx);
    return;
  }
  if (job->state == kQueued) unlink_job(ra, job);
  if (job->state == kDone) {
    ra->pending_bytes -= job->listing.cap;
    pthread_cond_signal(&ra->work);
  }
  pthread_mutex_unlock(&ra->mtx);
  free_job(job);
}

}  // namespace vtl
