// The directory scan: a depth-first walk of the roots that records every
// file, link and folder, leaves out what the skip rules reject, reports
// progress, honours a cancel flag, and counts folders it could not read.
#include "internal.h"
#include "readahead.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vtl {

namespace {

struct Progress {
  vtl_progress_fn cb;
  void *user;
  const int32_t *cancel;
  uint64_t seen;          // entries recorded in this scan, over all roots
  double last_report_ms;  // monotonic time of the last report; 0 at start
  int32_t cancelled;      // the walker noticed the cancel flag
  const char *home;       // HOME at the start of the scan, or null
  size_t home_len;
  ReadAhead *ra;          // reads later folders on the second core, or null
};

bool cancel_raised(const int32_t *cancel) noexcept {
  return cancel && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0;
}

// ---- Probed opens of protected folders ----------------------------------------
//
// Opening a folder the system guards can hang until the user answers a
// permission prompt. Such folders are opened on a detached thread while the
// walker waits at most 8 s; a job the walker stops waiting for belongs to the
// probe thread, which frees it when its open returns. `dir`, `err`,
// `abandoned` and `done` are only touched under g_oj_mtx.

struct oj_task {
  char *path;
  DIR *dir;
  int32_t err;
  int32_t abandoned;
  int32_t done;
};

pthread_mutex_t g_oj_mtx = PTHREAD_MUTEX_INITIALIZER;

enum Area { kAreaNone = -1, kAreaPersonal = 0, kAreaContainers = 1, kAreaVolumes = 2 };
int32_t g_area_flag[3];  // an earlier probe of this scan in the area timed out

void free_job(oj_task *job) noexcept {
  free(job->path);
  free(job);
}

void *oj_worker(void *arg) noexcept {
  oj_task *job = static_cast<oj_task *>(arg);
  int err = 0;
  DIR *d = open_dir_stream(job->path, &err);
  pthread_mutex_lock(&g_oj_mtx);
  if (job->abandoned) {
    pthread_mutex_unlock(&g_oj_mtx);
    if (d) closedir(d);
    free_job(job);
    return nullptr;
  }
  job->dir = d;
  if (!d) job->err = err;
  job->done = 1;
  pthread_mutex_unlock(&g_oj_mtx);
  return nullptr;
}

Area area_of(const char *path, const Progress &pc) noexcept {
  if (strncmp(path, "/Volumes/", 9) == 0) return kAreaVolumes;
  if (!pc.home || strncmp(path, pc.home, pc.home_len) != 0 || path[pc.home_len] != '/')
    return kAreaNone;
  const char *rest = path + pc.home_len + 1;
  static const char *const personal[] = {"Desktop/", "Documents/", "Downloads/",
                                         "Movies/",  "Music/",     "Pictures/"};
  for (const char *p : personal)
    if (strncmp(rest, p, strlen(p)) == 0) return kAreaPersonal;
  if (strncmp(rest, "Library/Containers/", 19) == 0 ||
      strncmp(rest, "Library/Group Containers/", 25) == 0)
    return kAreaContainers;
  return kAreaNone;
}

// Outcome of opening a folder for the walk.
enum class Open { kStream, kFailed, kGiveUp };

// Opens `path` on a probe thread, waiting at most 8 s. kGiveUp means the
// walker returns at once without counting anything more (the time-out has
// already been counted).
Open probe_open(vtl_index *idx, const char *path, Area area, DIR **out,
                int *err) noexcept {
  if (g_area_flag[area]) return Open::kGiveUp;
  oj_task *job = static_cast<oj_task *>(calloc(1, sizeof(oj_task)));
  if (!job) return Open::kGiveUp;
  job->path = strdup(path);
  if (!job->path) {
    free(job);
    return Open::kGiveUp;
  }
  pthread_t th;
  if (pthread_create(&th, nullptr, oj_worker, job) != 0) {
    free_job(job);
    *out = open_dir_stream(path, err);
    return *out ? Open::kStream : Open::kFailed;
  }
  pthread_detach(th);

  int max_waits = test_hooks().probe_max_waits > 0 ? test_hooks().probe_max_waits
                                                   : kProbeMaxWaits;
  int waits = 0;
  pthread_mutex_lock(&g_oj_mtx);
  while (!job->done) {
    if (waits >= max_waits) {
      // Give up: the job now belongs to the probe thread.
      job->abandoned = 1;
      pthread_mutex_unlock(&g_oj_mtx);
      g_area_flag[area] = 1;
      ++idx->blocked;
      if (!idx->blocked_path[0])
        snprintf(idx->blocked_path, kProblemPathMax, "%s", path);
      return Open::kGiveUp;
    }
    pthread_mutex_unlock(&g_oj_mtx);
    usleep(kProbeWaitUs);
    ++waits;
    pthread_mutex_lock(&g_oj_mtx);
  }
  DIR *d = job->dir;
  int e = job->err;
  pthread_mutex_unlock(&g_oj_mtx);
  free_job(job);
  *out = d;
  *err = e;
  return d ? Open::kStream : Open::kFailed;
}

void report(Progress &pc, const char *path) noexcept {
  if (!pc.cb) return;
  double now = mono_ms();
  if (now - pc.last_report_ms > kProgressIntervalMs) {
    pc.last_report_ms = now;
    pc.cb(pc.user, path, pc.seen, 0);
  }
}

void walk_dir(vtl_index *idx, const char *path, size_t path_len, uint32_t d,
              Progress &pc, int depth, ReadJob *job) noexcept;

// Whether a folder at `depth` would be opened through a probe; those are
// never read ahead.
bool probed(const char *path, const Progress &pc, int depth) noexcept {
  return depth <= kProbeDepthMax && area_of(path, pc) != kAreaNone;
}

// Folders of one listing that the walk will enter, decided before any of them
// is walked so that the read-ahead thread can start on them. `walk[k]` is 1
// for an entry that passed the skip rules; `jobs[k]` its queued read, if any.
struct Plan {
  uint8_t *walk = nullptr;
  ReadJob **jobs = nullptr;
};

void plan_children(const Listing &l, const char *path, size_t path_len, Progress &pc,
                   int depth, Plan *plan) noexcept {
  size_t n = l.count ? l.count : 1;
  plan->walk = static_cast<uint8_t *>(calloc(n, 1));
  if (!plan->walk) return;
  char full[kPathMax];
  if (pc.ra && depth + 1 <= kMaxDepth)
    plan->jobs = static_cast<ReadJob **>(calloc(n, sizeof(ReadJob *)));
  const char **names = static_cast<const char **>(calloc(n, sizeof(char *)));
  ListingCursor cur{&l};
  const EntryHead *h;
  const char *name;
  for (uint32_t k = 0; cur.next(&h, &name); ++k) {
    if (names) names[k] = name;
    if (!h->stat_ok || !S_ISDIR(h->mode)) continue;
    if (join_path(full, path, path_len, name, h->name_len) == 0) continue;
    plan->walk[k] = should_skip(full) ? 0 : 1;
  }
  // Queue the folders at the front in reverse, so that the first one to be
  // walked stands first.
  if (plan->jobs && names) {
    for (uint32_t k = l.count; k-- > 0;) {
      if (!plan->walk[k]) continue;
      if (join_path(full, path, path_len, names[k], strlen(names[k])) &&
          !probed(full, pc, depth + 1))
        plan->jobs[k] = readahead_push_front(pc.ra, full);
    }
  }
  free(names);
}

void free_plan(Plan *plan, ReadAhead *ra, uint32_t count) noexcept {
  if (plan->jobs)
    for (uint32_t k = 0; k < count; ++k)
      if (plan->jobs[k]) readahead_drop(ra, plan->jobs[k]);
  free(plan->jobs);
  free(plan->walk);
}

// Records the entries of one listing. `pass`: -1 every entry, 0 only
// "Volumes", 1 every entry but "Volumes" (the two passes of the root "/").
// Returns false when the cancel flag ended the pass.
bool visit_listing(vtl_index *idx, const Listing &l, Plan &plan, const char *path,
                   size_t path_len, uint32_t d, Progress &pc, int depth, int pass) noexcept {
  ListingCursor cur{&l};
  const EntryHead *h;
  const char *name;
  char full[kPathMax];
  for (uint32_t k = 0; cur.next(&h, &name); ++k) {
    if (pass >= 0 && (pass == 0) != (strcmp(name, "Volumes") == 0)) continue;
    if (cancel_raised(pc.cancel)) {
      pc.cancelled = 1;
      return false;
    }
    size_t full_len = join_path(full, path, path_len, name, h->name_len);
    if (full_len == 0 || !h->stat_ok) continue;

    if (S_ISDIR(h->mode)) {
      bool walk = plan.walk ? plan.walk[k] != 0 : !should_skip(full);
      if (!walk) continue;
      add_rec(idx, name, h->name_len, d, 0, h->mtime, kFolder);
      int64_t e = add_dir(idx, full, full_len, d);
      ++pc.seen;
      ReadJob *job = plan.jobs ? plan.jobs[k] : nullptr;
      if (plan.jobs) plan.jobs[k] = nullptr;
      if (e != -1) {
        walk_dir(idx, full, full_len, static_cast<uint32_t>(e), pc, depth + 1, job);
      } else if (job) {
        readahead_drop(pc.ra, job);
      }
    } else {
      add_rec(idx, name, h->name_len, d, h->size, h->mtime,
              S_ISLNK(h->mode) ? kLink : kFile);
      ++pc.seen;
    }
    report(pc, full);
  }
  return true;
}

void walk_dir(vtl_index *idx, const char *path, size_t path_len, uint32_t d,
              Progress &pc, int depth, ReadJob *job) noexcept {
  if (depth > kMaxDepth || pc.cancelled) {
    if (job) readahead_drop(pc.ra, job);
    return;
  }

  // Read the folder: from the read-ahead thread, through a probe inside
  // protected areas near the top, or directly.
  Listing l;
  if (job) {
    readahead_take(pc.ra, job, &l);
  } else if (probed(path, pc, depth)) {
    DIR *stream = nullptr;
    int err = 0;
    if (probe_open(idx, path, area_of(path, pc), &stream, &err) == Open::kGiveUp) return;
    if (stream) listing_read_stream(&l, stream);
    else l.open_err = err ? err : EIO;
  } else {
    listing_read_path(&l, path);
  }
  if (l.open_err) {
    if (l.open_err == EACCES || l.open_err == EPERM) {
      ++idx->denied;
      if (!idx->denied_path[0])
        snprintf(idx->denied_path, kProblemPathMax, "%s", path);
    }
    listing_free(&l);
    return;
  }

  Plan plan;
  plan_children(l, path, path_len, pc, depth, &plan);
  // The whole-disk root walks the mounted volumes first: one pass for
  // "Volumes", then the rest.
  if (depth == 0 && strcmp(path, "/") == 0) {
    if (visit_listing(idx, l, plan, path, path_len, d, pc, depth, 0))
      visit_listing(idx, l, plan, path, path_len, d, pc, depth, 1);
  } else {
    visit_listing(idx, l, plan, path, path_len, d, pc, depth, -1);
  }
  free_plan(&plan, pc.ra, l.count);
  listing_free(&l);
}

}  // namespace

void reset_probe_areas() noexcept { g_area_flag[0] = g_area_flag[1] = g_area_flag[2] = 0; }

uint64_t walk_subtree(vtl_index *idx, const char *path, size_t path_len, uint32_t d,
                      int depth, const int32_t *cancel) noexcept {
  // No progress reports and no read-ahead thread: the trees walked here are
  // the ones that just appeared, whose listings are still in the cache.
  Progress pc{nullptr, nullptr, cancel, 0, 0.0, 0, getenv("HOME"), 0, nullptr};
  if (pc.home) pc.home_len = strlen(pc.home);
  walk_dir(idx, path, path_len, d, pc, depth, nullptr);
  return pc.seen;
}

}  // namespace vtl

using namespace vtl;

extern "C" int32_t vtl_index_scan(vtl_index *idx, const char *const *roots,
                                  int32_t nroots, vtl_progress_fn cb, void *user,
                                  const int32_t *cancel) noexcept {
  if (!idx || !roots || nroots < 1) return -1;
  // A mapped handle gets arrays of its own before records are added (as
  // when memory for them runs out, the scan adds nothing then).
  if (!own_arrays(idx)) return 0;

  // Explicit roots exempt their insides from the skip rules; "/" exempts
  // nothing and is not stored.
  reset_explicit_roots();
  for (int32_t k = 0; k < nroots && k < kMaxExplicitRoots; ++k)
    if (strcmp(roots[k], "/") != 0) add_explicit_root(roots[k]);

  reset_probe_areas();
  Progress pc{cb, user, cancel, 0, 0.0, 0, getenv("HOME"), 0, readahead_start()};
  if (pc.home) pc.home_len = strlen(pc.home);

  for (int32_t k = 0; k < nroots; ++k) {
    if (cancel_raised(cancel)) break;
    if (roots[k][0] == '\0') continue;
    char root[kPathMax];
    snprintf(root, sizeof root, "%s", roots[k]);
    size_t len = strlen(root);
    while (len > 1 && root[len - 1] == '/') root[--len] = '\0';
    int64_t e = add_dir(idx, root, len, kNone);
    if (e == -1) continue;
    walk_dir(idx, root, len, static_cast<uint32_t>(e), pc, 0, nullptr);
  }
  readahead_stop(pc.ra);

  rebuild_byte_freq(idx);
  if (cb) cb(user, "", idx->nrec, 0);
  return pc.cancelled ? 1 : 0;
}
