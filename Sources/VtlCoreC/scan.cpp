// The directory scan: a depth-first walk of the roots that records every
// file, link and folder, leaves out what the skip rules reject, reports
// progress, honours a cancel flag, and counts folders it could not read.
#include "internal.h"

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
              Progress &pc, int depth) noexcept;

// Handles one entry of an open folder. Returns false when the cancel flag
// ends the current pass.
bool visit_entry(vtl_index *idx, DIR *stream, const char *path, size_t path_len,
                 uint32_t d, const char *name, Progress &pc, int depth) noexcept {
  if (cancel_raised(pc.cancel)) {
    pc.cancelled = 1;
    return false;
  }
  if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
    return true;

  size_t name_len = strlen(name);
  char full[kPathMax];
  size_t full_len = join_path(full, path, path_len, name, name_len);
  if (full_len == 0) return true;

  // Status relative to the open folder: the same answer as lstat on the
  // full path, without resolving the path again.
  struct stat st;
  if (fstatat(dirfd(stream), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;

  if (S_ISDIR(st.st_mode)) {
    if (should_skip(full)) return true;
    add_rec(idx, name, name_len, d, 0, st.st_mtim.tv_sec, kFolder);
    int64_t e = add_dir(idx, full, full_len, d);
    ++pc.seen;
    if (e != -1) walk_dir(idx, full, full_len, static_cast<uint32_t>(e), pc, depth + 1);
  } else {
    add_rec(idx, name, name_len, d, static_cast<uint64_t>(st.st_size),
            st.st_mtim.tv_sec, S_ISLNK(st.st_mode) ? kLink : kFile);
    ++pc.seen;
  }
  report(pc, full);
  return true;
}

void walk_dir(vtl_index *idx, const char *path, size_t path_len, uint32_t d,
              Progress &pc, int depth) noexcept {
  if (depth > kMaxDepth || pc.cancelled) return;

  // Open the folder: through a probe inside protected areas near the top.
  DIR *stream = nullptr;
  int err = 0;
  Area area = depth <= kProbeDepthMax ? area_of(path, pc) : kAreaNone;
  if (area != kAreaNone) {
    if (probe_open(idx, path, area, &stream, &err) == Open::kGiveUp) return;
  } else {
    stream = open_dir_stream(path, &err);
  }
  if (!stream) {
    if (err == EACCES || err == EPERM) {
      ++idx->denied;
      if (!idx->denied_path[0])
        snprintf(idx->denied_path, kProblemPathMax, "%s", path);
    }
    return;
  }

  // The whole-disk root walks the mounted volumes first: one pass for
  // "Volumes", then the rest of the stream.
  bool whole_disk = depth == 0 && strcmp(path, "/") == 0;
  for (int pass = whole_disk ? 0 : 1; pass < 2; ++pass) {
    if (whole_disk && pass == 1) rewinddir(stream);
    while (dirent *ent = readdir(stream)) {
      if (whole_disk && (pass == 0) != (strcmp(ent->d_name, "Volumes") == 0)) continue;
      if (!visit_entry(idx, stream, path, path_len, d, ent->d_name, pc, depth)) break;
    }
  }
  closedir(stream);
}

}  // namespace

}  // namespace vtl

using namespace vtl;

extern "C" int32_t vtl_index_scan(vtl_index *idx, const char *const *roots,
                                  int32_t nroots, vtl_progress_fn cb, void *user,
                                  const int32_t *cancel) noexcept {
  if (!idx || !roots || nroots < 1) return -1;

  // Explicit roots exempt their insides from the skip rules; "/" exempts
  // nothing and is not stored.
  reset_explicit_roots();
  for (int32_t k = 0; k < nroots && k < kMaxExplicitRoots; ++k)
    if (strcmp(roots[k], "/") != 0) add_explicit_root(roots[k]);

  g_area_flag[0] = g_area_flag[1] = g_area_flag[2] = 0;
  Progress pc{cb, user, cancel, 0, 0.0, 0, getenv("HOME"), 0};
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
    walk_dir(idx, root, len, static_cast<uint32_t>(e), pc, 0);
  }

  rebuild_byte_freq(idx);
  if (cb) cb(user, "", idx->nrec, 0);
  return pc.cancelled ? 1 : 0;
}
