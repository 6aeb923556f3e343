// Folder listings and the reading threads of the scan.
#include "readahead.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vtl {

namespace {

// The threads stop taking folders while this many bytes of listings wait for
// the walker; the walker always catches up, so this only bounds memory.
constexpr size_t kReadAheadBudget = 64u << 20;
constexpr size_t kListingGrowStart = 16u << 10;
// Raw entries read per getdents64 call: most folders in one call.
constexpr size_t kDirBufSize = 128u << 10;
// How often a waiting walker looks at the cancel flag.
constexpr long kCancelPollMs = 50;

// Only the fields a record needs; links are not followed, an automount
// point is not mounted by looking at it, and a network file system answers
// from its cached attributes where it has them (a mount point of a server
// that is gone is then not asked).
constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME;
constexpr int kStatxFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;

// Cleared when the kernel (or a filter in front of it) has no statx.
int g_have_statx = 1;

bool stat_entry(int dirfd, const char *name, EntryHead *h) noexcept {
  if (__atomic_load_n(&g_have_statx, __ATOMIC_RELAXED)) {
    struct statx sx;
    if (statx(dirfd, name, kStatxFlags, kStatxMask, &sx) == 0) {
      h->size = sx.stx_size;
      h->mtime = sx.stx_mtime.tv_sec;
      h->mode = sx.stx_mode;
      h->dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
      return true;
    }
    if (errno != ENOSYS) return false;
    __atomic_store_n(&g_have_statx, 0, __ATOMIC_RELAXED);
  }
  struct stat st;
  if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  h->size = static_cast<uint64_t>(st.st_size);
  h->mtime = st.st_mtim.tv_sec;
  h->mode = st.st_mode;
  h->dev = st.st_dev;
  return true;
}

// Absolute time `ms` from now on the monotonic clock.
timespec deadline_in(long ms) noexcept {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += (ms % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ++ts.tv_sec;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

}  // namespace

void test_force_plain_stat(bool on) noexcept {
  __atomic_store_n(&g_have_statx, on ? 0 : 1, __ATOMIC_RELAXED);
}

void init_monotonic_cond(pthread_cond_t *cv) noexcept {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(cv, &attr);
  pthread_condattr_destroy(&attr);
}

int timed_wait_ms(pthread_cond_t *cv, pthread_mutex_t *mtx, long ms) noexcept {
  timespec ts = deadline_in(ms);
  return pthread_cond_timedwait(cv, mtx, &ts);
}

bool DirBuf::init() noexcept {
  if (buf) return true;
  buf = static_cast<char *>(malloc(kDirBufSize));
  cap = buf ? kDirBufSize : 0;
  return buf != nullptr;
}

void DirBuf::release() noexcept {
  free(buf);
  buf = nullptr;
  cap = 0;
}

void listing_free(Listing *l) noexcept {
  free(l->buf);
  *l = Listing{};
}

namespace {

// Appends one entry with its status; false when memory ran out.
bool listing_add(Listing *l, int dirfd, const char *name, size_t name_len) noexcept {
  size_t need = (sizeof(EntryHead) + name_len + 1 + 7) & ~static_cast<size_t>(7);
  if (l->len + need > l->cap) {
    size_t cap = l->cap ? l->cap : kListingGrowStart;
    while (cap < l->len + need) cap *= 2;
    void *p = realloc(l->buf, cap);
    if (!p) return false;
    l->buf = static_cast<char *>(p);
    l->cap = cap;
  }
  EntryHead *h = reinterpret_cast<EntryHead *>(l->buf + l->len);
  h->stat_ok = stat_entry(dirfd, name, h) ? 1 : 0;
  if (!h->stat_ok) h->size = 0, h->mtime = 0, h->mode = 0, h->dev = 0;
  h->name_len = static_cast<uint32_t>(name_len);
  h->pad = 0;
  memcpy(l->buf + l->len + sizeof(EntryHead), name, name_len + 1);
  l->len += need;
  ++l->count;
  return true;
}

// Raw entries as getdents64 returns them.
struct RawDirent {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

}  // namespace

void listing_read_fd(Listing *l, int fd, DirBuf *db) noexcept {
  DirBuf local;
  if (!db || !db->init()) {
    db = &local;
    if (!local.init()) {
      l->open_err = ENOMEM;
      close(fd);
      return;
    }
  }
  for (;;) {
    ssize_t got = getdents64(fd, db->buf, db->cap);
    if (got <= 0) break;  // the end, or a read error: keep what was read
    for (ssize_t at = 0; at < got;) {
      const RawDirent *de = reinterpret_cast<const RawDirent *>(db->buf + at);
      at += de->d_reclen;
      const char *name = de->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
        continue;
      listing_add(l, fd, name, strlen(name));  // out of memory: the entry is dropped
    }
  }
  close(fd);
  local.release();
}

void listing_read_path(Listing *l, const char *path, DirBuf *db) noexcept {
  int fd = open_dir_fd(path);
  if (fd < 0) {
    l->open_err = errno ? errno : EIO;
    return;
  }
  listing_read_fd(l, fd, db);
}

// ---- The reading threads ------------------------------------------------------
//
// Jobs wait in one list: the walker pushes the folders it is about to walk at
// the front, in the order it will walk them, and takes from the front, so
// the list from front to back is the order in which the walker will need
// them. Reading threads take from the back, the folders the walker will
// reach last. Probe threads take from the front instead: each read may hang,
// and whoever waits for the job in front decides when to give up on it. A
// job leaves the list when either side takes it. Everything below is guarded
// by `mtx`.

enum JobState {
  kQueued,   // in the list
  kReading,  // a thread is reading it
  kDone,     // read; waits for the walker
  kDropped,  // the walker gave it up while a thread was reading it
  kParked,   // taken out of the list unread; the walker frees it
};

struct ReadJob {
  ReadJob *prev;
  ReadJob *next;
  JobState state;
  int tag;
  int depth;
  char *path;
  Listing listing;
  // Reads of its subfolders queued by the thread that read it, one slot per
  // listing entry (null where none was queued), or null.
  ReadJob **children;
};

constexpr int kMaxThreads = 16;

struct ReadAhead {
  pthread_t threads[kMaxThreads];
  int nthreads;
  int live;              // threads that have not yet left their loop
  int idle;              // threads waiting for a job
  int held;              // threads still reading a job the walker gave up
  bool from_front;       // probe threads: take the job needed first
  bool left_alone;       // stop gave up waiting: the last thread frees this
  pthread_mutex_t mtx;
  pthread_cond_t work;   // a job was queued, memory was freed, or stop
  pthread_cond_t ready;  // a job finished reading, or a thread left
  ReadJob *head;
  ReadJob *tail;
  size_t pending_bytes;  // listings read but not yet taken
  bool stop;
  ExpandFn expand;       // which subfolders a reading thread queues, or null
  void *expand_ctx;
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
  free(job->children);
  free(job->path);
  free(job);
}

ReadJob *new_job(const char *path, size_t len, int depth, int tag) noexcept {
  ReadJob *job = static_cast<ReadJob *>(calloc(1, sizeof(ReadJob)));
  if (!job) return nullptr;
  job->path = static_cast<char *>(malloc(len + 1));
  if (!job->path) {
    free(job);
    return nullptr;
  }
  memcpy(job->path, path, len + 1);
  job->depth = depth;
  job->tag = tag;
  return job;
}

// The walker gives the job up: freed now, or by its thread when that is
// still reading it. The reads of its subfolders go with it.
void drop_locked(ReadAhead *ra, ReadJob *job) noexcept {
  switch (job->state) {
    case kReading:
      job->state = kDropped;  // the thread frees it when its read returns
      ++ra->held;
      return;
    case kQueued:
      unlink_job(ra, job);
      break;
    case kDone:
      ra->pending_bytes -= job->listing.cap;
      pthread_cond_signal(&ra->work);
      break;
    case kDropped:
    case kParked:
      break;
  }
  if (job->children)
    for (uint32_t k = 0; k < job->listing.count; ++k)
      if (job->children[k]) drop_locked(ra, job->children[k]);
  free_job(job);
}

// The subfolders of a folder a thread has just read that the walker will
// read next, as jobs not yet queued; null when there are none.
ReadJob **make_children(ReadAhead *ra, const ReadJob *job, const Listing &l) noexcept {
  if (!ra->expand || l.count == 0 || job->depth + 1 > kMaxDepth) return nullptr;
  ReadJob **children = nullptr;
  char full[kPathMax];
  size_t plen = strlen(job->path);
  ListingCursor cur{&l};
  const EntryHead *h;
  const char *name;
  for (uint32_t k = 0; cur.next(&h, &name); ++k) {
    if (!h->stat_ok || !S_ISDIR(h->mode)) continue;
    size_t len = join_path(full, job->path, plen, name, h->name_len);
    if (len == 0 || !ra->expand(ra->expand_ctx, full, len, job->depth + 1)) continue;
    if (!children) {
      children = static_cast<ReadJob **>(calloc(l.count, sizeof(ReadJob *)));
      if (!children) return nullptr;
    }
    children[k] = new_job(full, len, job->depth + 1, 0);
  }
  return children;
}

void free_readahead(ReadAhead *ra) noexcept {
  while (ReadJob *job = ra->head) {
    unlink_job(ra, job);
    free_job(job);
  }
  pthread_cond_destroy(&ra->ready);
  pthread_cond_destroy(&ra->work);
  pthread_mutex_destroy(&ra->mtx);
  free(ra);
}

void *readahead_main(void *arg) noexcept {
  ReadAhead *ra = static_cast<ReadAhead *>(arg);
  DirBuf db;
  db.init();  // without it each read allocates its own
  pthread_mutex_lock(&ra->mtx);
  for (;;) {
    ++ra->idle;
    while (!ra->stop && (!ra->tail || ra->pending_bytes > kReadAheadBudget))
      pthread_cond_wait(&ra->work, &ra->mtx);
    --ra->idle;
    if (ra->stop) break;
    ReadJob *job = ra->from_front ? ra->head : ra->tail;
    unlink_job(ra, job);
    job->state = kReading;
    pthread_mutex_unlock(&ra->mtx);

    Listing l;
    listing_read_path(&l, job->path, &db);  // a probe's read may hang here
    ReadJob **children = l.open_err ? nullptr : make_children(ra, job, l);

    pthread_mutex_lock(&ra->mtx);
    if (job->state == kDropped) {
      --ra->held;
      if (children)
        for (uint32_t k = 0; k < l.count; ++k)
          if (children[k]) free_job(children[k]);
      listing_free(&l);
      free(children);
      free_job(job);
      continue;
    }
    job->listing = l;
    job->children = children;
    job->state = kDone;
    ra->pending_bytes += l.cap;
    // The walker needs the subfolders after everything queued before, in
    // listing order: at the back, the first one nearest the front.
    bool queued = false;
    if (children) {
      for (uint32_t k = 0; k < l.count; ++k) {
        ReadJob *c = children[k];
        if (!c) continue;
        c->state = kQueued;
        c->prev = ra->tail;
        if (ra->tail) ra->tail->next = c;
        else ra->head = c;
        ra->tail = c;
        queued = true;
      }
    }
    if (queued && ra->idle > 0) pthread_cond_signal(&ra->work);
    pthread_cond_broadcast(&ra->ready);
  }
  --ra->live;
  bool last = ra->left_alone && ra->live == 0;
  pthread_cond_broadcast(&ra->ready);
  pthread_mutex_unlock(&ra->mtx);
  db.release();
  if (last) free_readahead(ra);
  return nullptr;
}

// Starts one more thread; false when none can be started.
bool spawn_locked(ReadAhead *ra) noexcept {
  if (ra->nthreads >= kMaxThreads) return false;
  if (pthread_create(&ra->threads[ra->nthreads], nullptr, readahead_main, ra) != 0)
    return false;
  ++ra->nthreads;
  ++ra->live;
  return true;
}

ReadAhead *start_pool(int threads, bool from_front, ExpandFn expand, void *ctx) noexcept {
  ReadAhead *ra = static_cast<ReadAhead *>(calloc(1, sizeof(ReadAhead)));
  if (!ra) return nullptr;
  ra->from_front = from_front;
  ra->expand = expand;
  ra->expand_ctx = ctx;
  pthread_mutex_init(&ra->mtx, nullptr);
  pthread_cond_init(&ra->work, nullptr);
  init_monotonic_cond(&ra->ready);
  pthread_mutex_lock(&ra->mtx);
  for (int k = 0; k < threads; ++k)
    if (!spawn_locked(ra)) break;
  pthread_mutex_unlock(&ra->mtx);
  if (ra->nthreads == 0) {
    free_readahead(ra);
    return nullptr;
  }
  return ra;
}

// Hands a finished job's listing over and frees the job.
void hand_over_locked(ReadAhead *ra, ReadJob *job, Listing *out) noexcept {
  *out = job->listing;
  job->listing = Listing{};
  ra->pending_bytes -= out->cap;
  pthread_cond_signal(&ra->work);
}

}  // namespace

ReadAhead *readahead_start(ExpandFn expand, void *ctx) noexcept {
  if (test_hooks().no_readahead) return nullptr;
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  if (cpus < 2) return nullptr;
  int want = test_hooks().readers > 0 ? test_hooks().readers : static_cast<int>(cpus);
  ReadAhead *ra = start_pool(want < kMaxThreads ? want : kMaxThreads, false, expand, ctx);
  return ra;
}

ReadAhead *probes_start() noexcept { return start_pool(1, true, nullptr, nullptr); }

void readahead_stop(ReadAhead *ra, int grace_ms) noexcept {
  if (!ra) return;
  pthread_mutex_lock(&ra->mtx);
  ra->stop = true;
  pthread_cond_broadcast(&ra->work);
  if (grace_ms >= 0) {
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += static_cast<long>(grace_ms) * 1000000L;
    until.tv_sec += until.tv_nsec / 1000000000L;
    until.tv_nsec %= 1000000000L;
    while (ra->live > 0)
      if (pthread_cond_timedwait(&ra->ready, &ra->mtx, &until) == ETIMEDOUT) break;
    if (ra->live > 0) {
      // A thread is stuck in a read (an open that hangs): leave it to
      // finish on its own; the last thread out frees everything.
      ra->left_alone = true;
      for (int k = 0; k < ra->nthreads; ++k) pthread_detach(ra->threads[k]);
      pthread_mutex_unlock(&ra->mtx);
      return;
    }
  }
  pthread_mutex_unlock(&ra->mtx);
  for (int k = 0; k < ra->nthreads; ++k) pthread_join(ra->threads[k], nullptr);
  free_readahead(ra);
}

void readahead_push_front(ReadAhead *ra, const char *const *paths, size_t n, int depth,
                          ReadJob **jobs, int tag) noexcept {
  for (size_t k = 0; k < n; ++k) jobs[k] = new_job(paths[k], strlen(paths[k]), depth, tag);
  pthread_mutex_lock(&ra->mtx);
  bool any = false;
  for (size_t k = n; k-- > 0;) {
    ReadJob *job = jobs[k];
    if (!job) continue;
    job->state = kQueued;
    job->next = ra->head;
    if (ra->head) ra->head->prev = job;
    else ra->tail = job;
    ra->head = job;
    any = true;
  }
  if (any && ra->idle > 0) {
    if (ra->idle > 1 && n > 1) pthread_cond_broadcast(&ra->work);
    else pthread_cond_signal(&ra->work);
  }
  pthread_mutex_unlock(&ra->mtx);
}

bool readahead_take(ReadAhead *ra, ReadJob *job, Listing *out, ReadJob ***children,
                    DirBuf *db, const int32_t *cancel) noexcept {
  *children = nullptr;
  pthread_mutex_lock(&ra->mtx);
  if (job->state == kQueued) {
    // Not started: read it here, without waiting for a thread.
    unlink_job(ra, job);
    pthread_mutex_unlock(&ra->mtx);
    listing_read_path(out, job->path, db);
    free_job(job);
    return true;
  }
  while (job->state == kReading) {
    if (cancel && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0) {
      job->state = kDropped;  // the thread frees it when its read returns
      ++ra->held;
      pthread_mutex_unlock(&ra->mtx);
      return false;
    }
    timed_wait_ms(&ra->ready, &ra->mtx, kCancelPollMs);
  }
  hand_over_locked(ra, job, out);
  *children = job->children;
  job->children = nullptr;
  pthread_mutex_unlock(&ra->mtx);
  free_job(job);
  return true;
}

ProbeWait probe_take(ReadAhead *ra, ReadJob *job, Listing *out, const int32_t *cancel,
                     long limit_ms) noexcept {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pthread_mutex_lock(&ra->mtx);
  ProbeWait outcome = ProbeWait::kRead;
  bool spawned = false;
  while (job->state == kQueued || job->state == kReading) {
    if (!spawned && job->state == kQueued && ra->head == job && ra->idle == 0 &&
        ra->held == ra->live) {
      // Every thread is held by a folder given up earlier: one more.
      spawned = spawn_locked(ra);
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long waited = (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
    if (cancel && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0) {
      outcome = ProbeWait::kCancelled;
      break;
    }
    if (waited >= limit_ms) {
      outcome = ProbeWait::kTimedOut;
      break;
    }
    long slice = limit_ms - waited;
    timed_wait_ms(&ra->ready, &ra->mtx, slice < kCancelPollMs ? slice : kCancelPollMs);
  }
  if (outcome == ProbeWait::kRead) {
    hand_over_locked(ra, job, out);
    pthread_mutex_unlock(&ra->mtx);
    free_job(job);
    return outcome;
  }
  // Stop waiting: an unread job is freed here, one being read belongs to
  // its thread now.
  bool mine = job->state == kQueued;
  if (mine) {
    unlink_job(ra, job);
  } else {
    job->state = kDropped;
    ++ra->held;
  }
  pthread_mutex_unlock(&ra->mtx);
  if (mine) free_job(job);
  return outcome;
}

void readahead_park_tag(ReadAhead *ra, int tag) noexcept {
  pthread_mutex_lock(&ra->mtx);
  for (ReadJob *job = ra->head; job;) {
    ReadJob *next = job->next;
    if (job->tag == tag) {
      unlink_job(ra, job);
      job->state = kParked;
    }
    job = next;
  }
  pthread_mutex_unlock(&ra->mtx);
}

void readahead_drop(ReadAhead *ra, ReadJob *job) noexcept {
  pthread_mutex_lock(&ra->mtx);
  drop_locked(ra, job);
  pthread_mutex_unlock(&ra->mtx);
}

}  // namespace vtl
