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
  ReadAhead *ra;          // reads later folders on the other cores, or null
  ReadAhead *probes;      // reads folders whose open may hang, or null
  bool probes_failed;     // no probe thread could be started
  DirBuf db;              // the walker's own buffer for directory reads
  // The user's personal folders, each followed by "/" (folders inside them
  // are probed).
  char personal[VTL_PERSONAL_DIRS][kPathMax + 1];
  size_t personal_len[VTL_PERSONAL_DIRS];
  int npersonal;
};

bool cancel_raised(const int32_t *cancel) noexcept {
  return cancel && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0;
}

// ---- Probed reads ---------------------------------------------------------------
//
// Opening a folder can hang: until the user answers a permission prompt, or
// for good on a network file system whose server is gone. Such folders are
// read by probe threads, queued as soon as the walker knows it will enter
// them, while the walker waits at most 8 s for each result (and stops
// waiting as soon as the scan is cancelled). A read the walker stops waiting
// for belongs to its probe thread, which frees it when the read returns; a
// time-out passes over the rest of the folder's area for the rest of the
// scan, unread.

// How long a scan waits for its reading threads to end before it leaves
// them to end on their own: briefly after a cancel (one may be stuck in an
// open), longer otherwise (they are idle, but a busy machine may be slow to
// run them).
constexpr int kStopGraceMs = 100;
constexpr int kEndGraceMs = 2000;

enum Area { kAreaNone = -1, kAreaPersonal = 0, kAreaContainers = 1, kAreaVolumes = 2 };
int32_t g_area_flag[3];  // an earlier probe of this scan in the area timed out

Area area_of(const char *path, const Progress &pc, bool slow) noexcept {
  if (slow || strncmp(path, "/Volumes/", 9) == 0) return kAreaVolumes;
  for (int k = 0; k < pc.npersonal; ++k)
    if (strncmp(path, pc.personal[k], pc.personal_len[k]) == 0) return kAreaPersonal;
  if (!pc.home || strncmp(path, pc.home, pc.home_len) != 0 || path[pc.home_len] != '/')
    return kAreaNone;
  const char *rest = path + pc.home_len + 1;
  if (strncmp(rest, "Library/Containers/", 19) == 0 ||
      strncmp(rest, "Library/Group Containers/", 25) == 0)
    return kAreaContainers;
  return kAreaNone;
}

// The probe threads, started by the first folder that needs them.
ReadAhead *probes(Progress &pc) noexcept {
  if (!pc.probes && !pc.probes_failed) {
    pc.probes = probes_start();
    pc.probes_failed = pc.probes == nullptr;
  }
  return pc.probes;
}

// Reads a probed folder, from its queued job if it has one. False when the
// walker returns at once without counting anything more: the area was given
// up, the wait timed out (counted here) or the scan was cancelled.
bool probe_read(vtl_index *idx, const char *path, int depth, Area area, ReadJob *job,
                Progress &pc, Listing *out) noexcept {
  if (g_area_flag[area]) {
    if (job) readahead_drop(pc.probes, job);
    return false;
  }
  ReadAhead *pool = probes(pc);
  if (!pool) {  // no thread: read it here
    listing_read_path(out, path, &pc.db);
    return true;
  }
  if (!job) {
    readahead_push_front(pool, &path, 1, depth, &job, area);
    if (!job) return false;
  }
  long limit = test_hooks().probe_limit_ms > 0 ? test_hooks().probe_limit_ms : kProbeLimitMs;
  switch (probe_take(pool, job, out, pc.cancel, limit)) {
    case ProbeWait::kRead:
      return true;
    case ProbeWait::kCancelled:
      pc.cancelled = 1;
      return false;
    case ProbeWait::kTimedOut:
      break;
  }
  g_area_flag[area] = 1;
  readahead_park_tag(pool, area);  // the area's queued folders stay unopened
  ++idx->blocked;
  if (!idx->blocked_path[0]) snprintf(idx->blocked_path, kProblemPathMax, "%s", path);
  return false;
}

void report(Progress &pc, const char *path) noexcept {
  if (!pc.cb) return;
  double now = mono_ms();
  if (now - pc.last_report_ms > kProgressIntervalMs) {
    pc.last_report_ms = now;
    pc.cb(pc.user, path, pc.seen, 0);
  }
}

// One folder to walk: its path, its directory entry, its depth, its queued
// read (if any; on the probe threads when `probed`), and whether it lies on
// a file system whose every folder is read through a probe (network and
// FUSE mounts).
struct Folder {
  const char *path;
  size_t path_len;
  uint32_t d;
  int depth;
  ReadJob *job;
  bool slow;
};

void walk_dir(vtl_index *idx, const Folder &f, Progress &pc) noexcept;

// Whether a folder is read through a probe.
bool probed(const char *path, const Progress &pc, int depth, bool slow) noexcept {
  return slow || (depth <= kProbeDepthMax && area_of(path, pc, false) != kAreaNone);
}

// Whether a subfolder lies on a slow file system: the mount at the folder
// itself decides, else it shares its parent's.
bool slow_child(const char *full, size_t len, bool parent_slow) noexcept {
  MountClass cls;
  if (mount_point_class(full, len, &cls)) return cls == kMountRemote || cls == kMountFuse;
  return parent_slow;
}

// What the plan knows of each entry of a listing.
enum PlanBits : uint8_t {
  kPlanWalk = 1,   // a folder that passed the skip rules
  kPlanSlow = 2,   // on a slow file system
  kPlanProbe = 4,  // read through a probe
};

// Folders of one listing that the walk will enter, decided before any of them
// is walked so that the reading and probe threads can start on them.
// `jobs[k]` is the queued read of entry k, if any.
struct Plan {
  uint8_t *bits = nullptr;
  ReadJob **jobs = nullptr;
};

// Paths of folders to queue on one pool, in walking order.
struct Batch {
  char *paths = nullptr;
  size_t len = 0, cap = 0;
  size_t *offsets = nullptr;
  uint32_t *entry = nullptr;  // the listing entry of each
  size_t n = 0;
  bool add(const char *full, size_t flen, uint32_t k, size_t max) noexcept {
    if (!offsets) {
      offsets = static_cast<size_t *>(malloc(max * sizeof(size_t)));
      entry = static_cast<uint32_t *>(malloc(max * sizeof(uint32_t)));
      if (!offsets || !entry) return false;
    }
    if (len + flen + 1 > cap) {
      size_t c = cap ? cap * 2 : 4096;
      while (c < len + flen + 1) c *= 2;
      char *p = static_cast<char *>(realloc(paths, c));
      if (!p) return false;
      paths = p;
      cap = c;
    }
    memcpy(paths + len, full, flen + 1);
    offsets[n] = len;
    entry[n++] = k;
    len += flen + 1;
    return true;
  }
  // Queues them all at the front of `ra`, each job into jobs[entry].
  void push(ReadAhead *ra, int depth, ReadJob **jobs, int tag) noexcept {
    if (!n) return;
    const char **list = static_cast<const char **>(malloc(n * sizeof(char *)));
    ReadJob **made = static_cast<ReadJob **>(malloc(n * sizeof(ReadJob *)));
    if (list && made) {
      for (size_t q = 0; q < n; ++q) list[q] = paths + offsets[q];
      readahead_push_front(ra, list, n, depth, made, tag);
      for (size_t q = 0; q < n; ++q) jobs[entry[q]] = made[q];
    }
    free(list);
    free(made);
  }
  ~Batch() {
    free(paths);
    free(offsets);
    free(entry);
  }
};

// `made[k]`, when given, is the read of entry k a reading thread has already
// queued; each is taken into the plan or dropped.
void plan_children(const Listing &l, const Folder &f, Progress &pc, ReadJob **made,
                   Plan *plan) noexcept {
  size_t n = l.count ? l.count : 1;
  plan->bits = static_cast<uint8_t *>(calloc(n, 1));
  if (!plan->bits) {
    if (made)
      for (uint32_t k = 0; k < l.count; ++k)
        if (made[k]) readahead_drop(pc.ra, made[k]);
    return;
  }
  plan->jobs = static_cast<ReadJob **>(calloc(n, sizeof(ReadJob *)));
  bool queue = plan->jobs && f.depth + 1 <= kMaxDepth;
  Batch ahead, probe[3];
  char full[kPathMax];
  ListingCursor cur{&l};
  const EntryHead *h;
  const char *name;
  for (uint32_t k = 0; cur.next(&h, &name); ++k) {
    ReadJob *ready = made ? made[k] : nullptr;
    if (!h->stat_ok || !S_ISDIR(h->mode)) continue;
    size_t len = join_path(full, f.path, f.path_len, name, h->name_len);
    bool walk = len != 0 && !should_skip(full);
    bool slow = walk && slow_child(full, len, f.slow);
    bool by_probe = walk && probed(full, pc, f.depth + 1, slow);
    if (ready && (!walk || by_probe || !queue)) {
      readahead_drop(pc.ra, ready);  // not for a reading thread after all
      ready = nullptr;
    }
    if (!walk) continue;
    plan->bits[k] = static_cast<uint8_t>(kPlanWalk | (slow ? kPlanSlow : 0) |
                                         (by_probe ? kPlanProbe : 0));
    if (!queue) continue;
    if (ready) {
      plan->jobs[k] = ready;
    } else if (by_probe) {
      Area area = area_of(full, pc, slow);
      if (!g_area_flag[area]) probe[area].add(full, len, k, n);
    } else if (pc.ra) {
      ahead.add(full, len, k, n);
    }
  }
  if (!queue) return;
  if (pc.ra) ahead.push(pc.ra, f.depth + 1, plan->jobs, 0);
  for (int area = 0; area < 3; ++area)
    if (probe[area].n && probes(pc)) probe[area].push(pc.probes, f.depth + 1, plan->jobs, area);
}

void free_plan(Plan *plan, Progress &pc, uint32_t count) noexcept {
  if (plan->jobs)
    for (uint32_t k = 0; k < count; ++k)
      if (plan->jobs[k])
        readahead_drop(plan->bits[k] & kPlanProbe ? pc.probes : pc.ra, plan->jobs[k]);
  free(plan->jobs);
  free(plan->bits);
}

// Records the entries of one listing. `pass`: -1 every entry, 0 only
// "Volumes", 1 every entry but "Volumes" (the two passes of the root "/").
// Returns false when the cancel flag ended the pass.
bool visit_listing(vtl_index *idx, const Listing &l, Plan &plan, const Folder &f,
                   Progress &pc, int pass) noexcept {
  ListingCursor cur{&l};
  const EntryHead *h;
  const char *name;
  char full[kPathMax];
  for (uint32_t k = 0; cur.next(&h, &name); ++k) {
    if (pass >= 0 && (pass == 0) != (strcmp(name, "Volumes") == 0)) continue;
    if (cancel_raised(pc.cancel) || pc.cancelled) {
      pc.cancelled = 1;
      return false;
    }
    size_t full_len = join_path(full, f.path, f.path_len, name, h->name_len);
    if (full_len == 0 || !h->stat_ok) continue;

    if (S_ISDIR(h->mode)) {
      uint8_t bits = plan.bits ? plan.bits[k] : should_skip(full) ? 0 : kPlanWalk;
      if (!bits) continue;
      add_rec(idx, name, h->name_len, f.d, 0, h->mtime, kFolder);
      int64_t e = add_dir(idx, full, full_len, f.d);
      ++pc.seen;
      ReadJob *job = plan.jobs ? plan.jobs[k] : nullptr;
      if (plan.jobs) plan.jobs[k] = nullptr;
      bool slow = plan.bits ? (bits & kPlanSlow) != 0 : slow_child(full, full_len, f.slow);
      if (e != -1) {
        walk_dir(idx, Folder{full, full_len, static_cast<uint32_t>(e), f.depth + 1, job, slow}, pc);
      } else if (job) {
        readahead_drop(bits & kPlanProbe ? pc.probes : pc.ra, job);
      }
    } else {
      add_rec(idx, name, h->name_len, f.d, h->size, h->mtime,
              S_ISLNK(h->mode) ? kLink : kFile);
      ++pc.seen;
    }
    report(pc, full);
  }
  return true;
}

void walk_dir(vtl_index *idx, const Folder &f, Progress &pc) noexcept {
  bool by_probe = probed(f.path, pc, f.depth, f.slow);
  if (f.depth > kMaxDepth || pc.cancelled) {
    if (f.job) readahead_drop(by_probe ? pc.probes : pc.ra, f.job);
    return;
  }

  // Read the folder: through a probe on slow file systems and inside
  // protected areas near the top, from a reading thread, or directly.
  Listing l;
  ReadJob **made = nullptr;  // subfolder reads a reading thread queued
  if (by_probe) {
    if (!probe_read(idx, f.path, f.depth, area_of(f.path, pc, f.slow), f.job, pc, &l)) return;
  } else if (f.job) {
    if (!readahead_take(pc.ra, f.job, &l, &made, &pc.db, pc.cancel)) {
      pc.cancelled = 1;
      return;
    }
  } else {
    listing_read_path(&l, f.path, &pc.db);
  }
  if (l.open_err) {
    free(made);  // a folder that could not be read has none
    if (l.open_err == EACCES || l.open_err == EPERM) {
      ++idx->denied;
      if (!idx->denied_path[0])
        snprintf(idx->denied_path, kProblemPathMax, "%s", f.path);
    }
    listing_free(&l);
    return;
  }

  Plan plan;
  plan_children(l, f, pc, made, &plan);
  free(made);
  // The whole-disk root walks the mounted volumes first: one pass for
  // "Volumes", then the rest.
  if (f.depth == 0 && strcmp(f.path, "/") == 0) {
    if (visit_listing(idx, l, plan, f, pc, 0)) visit_listing(idx, l, plan, f, pc, 1);
  } else {
    visit_listing(idx, l, plan, f, pc, -1);
  }
  free_plan(&plan, pc, l.count);
  listing_free(&l);
}

// Whether a reading thread that has read a folder queues its subfolder
// `path`: one the walker will enter (past the skip rules, no mount point,
// which only the walker judges) and read without a probe. Reads only what
// stays fixed during a scan.
bool read_ahead_subfolder(void *ctx, const char *path, size_t len, int depth) noexcept {
  const Progress &pc = *static_cast<const Progress *>(ctx);
  MountClass cls;
  if (mount_point_class(path, len, &cls)) return false;
  return !should_skip(path) && !probed(path, pc, depth, false);
}

// A progress context for one walk, with the user's personal folders. It is
// large, so it lives on the heap; null without memory.
Progress *new_progress(vtl_progress_fn cb, void *user, const int32_t *cancel) noexcept {
  Progress *pc = static_cast<Progress *>(calloc(1, sizeof(Progress)));
  if (!pc) return nullptr;
  pc->cb = cb;
  pc->user = user;
  pc->cancel = cancel;
  pc->home = getenv("HOME");
  if (pc->home) pc->home_len = strlen(pc->home);
  for (int32_t k = 0; k < VTL_PERSONAL_DIRS; ++k) {
    char *p = pc->personal[pc->npersonal];
    int32_t n = vtl_personal_dir(k, p, kPathMax);
    if (n <= 0) continue;
    p[n] = '/';
    p[n + 1] = '\0';
    bool dup = false;
    for (int j = 0; j < pc->npersonal; ++j) dup = dup || strcmp(pc->personal[j], p) == 0;
    if (dup) continue;
    pc->personal_len[pc->npersonal++] = static_cast<size_t>(n) + 1;
  }
  pc->db.init();
  return pc;
}

// Stops the walk's threads (see readahead_stop for the grace) and frees it.
void free_progress(Progress *pc, int grace_ms) noexcept {
  readahead_stop(pc->ra, grace_ms);
  readahead_stop(pc->probes, 0);  // a probe stuck in an open ends on its own
  pc->db.release();
  free(pc);
}

}  // namespace

void reset_probe_areas() noexcept { g_area_flag[0] = g_area_flag[1] = g_area_flag[2] = 0; }

uint64_t walk_subtree(vtl_index *idx, const char *path, size_t path_len, uint32_t d,
                      int depth, const int32_t *cancel) noexcept {
  // No progress reports and no reading threads: the trees walked here are
  // the ones that just appeared, whose listings are still in the cache.
  // The mount table is read again, for mounts made since the scan.
  Progress *pcp = new_progress(nullptr, nullptr, cancel);
  if (!pcp) return 0;
  load_mount_table(false);
  MountClass cls = mount_class_of(path);
  bool slow = cls == kMountRemote || cls == kMountFuse;
  walk_dir(idx, Folder{path, path_len, d, depth, nullptr, slow}, *pcp);
  uint64_t seen = pcp->seen;
  free_progress(pcp, 0);
  return seen;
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
  load_mount_table(true);

  reset_probe_areas();
  Progress *pcp = new_progress(cb, user, cancel);
  if (!pcp) return 0;  // no memory: nothing is added
  Progress &pc = *pcp;
  prepare_skip();  // the reading threads apply the rules too
  pc.ra = readahead_start(read_ahead_subfolder, &pc);

  for (int32_t k = 0; k < nroots; ++k) {
    if (cancel_raised(cancel)) break;
    if (roots[k][0] == '\0') continue;
    char root[kPathMax];
    snprintf(root, sizeof root, "%s", roots[k]);
    size_t len = strlen(root);
    while (len > 1 && root[len - 1] == '/') root[--len] = '\0';
    int64_t e = add_dir(idx, root, len, kNone);
    if (e == -1) continue;
    // A root is walked whatever it is mounted from; a later mount of its
    // file system is a second mount.
    MountClass cls = mount_class_of(root);
    bool slow = cls == kMountRemote || cls == kMountFuse;
    struct stat st;
    if (!slow && stat(root, &st) == 0) add_walked_device(st.st_dev);
    walk_dir(idx, Folder{root, len, static_cast<uint32_t>(e), 0, nullptr, slow}, pc);
  }
  int32_t cancelled = pc.cancelled;
  // After a cancel, a reading thread stuck in an open is left behind.
  free_progress(pcp, cancel_raised(cancel) ? kStopGraceMs : kEndGraceMs);

  rebuild_byte_freq(idx);
  if (cb) cb(user, "", idx->nrec, 0);
  return cancelled ? 1 : 0;
}
