// vtl_index_update: folders of an index brought up to date with the disk the
// way a new scan from the same roots would see them. A folder's listing is
// read again; a folder that appeared in it is walked whole by the scan's own
// walker, a folder that is gone takes its whole tree with it (records and
// folder entries), and a folder named as replaced is dropped whole and walked
// again. Then the name pool, the record array, the folder table and the
// folder pool are compacted in place, keeping the order of what stays.
#include "internal.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vtl {

namespace {

// Per old folder entry, for the length of one call.
enum : uint8_t {
  kReread = 1,      // its listing is read again (old children dropped)
  kDropped = 2,     // it and everything below it leave the index
  kGone = 4,        // resolved: at or below a dropped entry
  kKept = 8,        // resolved: not below any dropped entry
  kHasReread = 16,  // one of its children is read again (own record times)
};

// Hops above which a chain of parents is taken as damaged (a scan never
// makes folders deeper than the depth limit plus one).
constexpr int kMaxHops = kMaxDepth + 8;

size_t trimmed_len(const char *p, size_t n) noexcept {
  while (n > 1 && p[n - 1] == '/') --n;
  return n;
}

const char *dir_text(const vtl_index *idx, uint64_t e) noexcept {
  return idx->dpaths + idx->dirs[e].path_off;
}

// The last component of a folder entry's path, or the whole path.
const char *base_name(const vtl_index *idx, uint64_t e, size_t *len) noexcept {
  const Dir &d = idx->dirs[e];
  const char *p = dir_text(idx, e);
  size_t n = d.path_len;
  size_t k = n;
  while (k > 0 && p[k - 1] != '/') --k;
  *len = n - k;
  return p + k;
}

struct Call {
  vtl_index *idx;
  const int32_t *cancel;
  vtl_tree_fn on_tree;
  void *user;
  uint64_t ndir0;     // folder entries before the call
  uint64_t nrec0;     // records before the call
  uint8_t *state;     // ndir0 flags
  uint32_t *rereads;  // old entries to read again, in the order given
  uint64_t nrereads;
  int64_t *own_mtime; // per reread: the folder's time now, or -1
  // Children of each old entry, ordered by name: child_at[d] .. child_at[d+1]
  // in child_list.
  uint32_t *child_at;
  uint32_t *child_list;
  uint8_t *touched;   // nrec0 flags, or null: the record's time changed in place
  uint64_t added;
  uint64_t removed;
  // Set once every drop is known: from then on verdicts are remembered.
  bool settled;
  // Bytes at the start of the folder pool that compaction left in place.
  uint64_t dpaths_kept;
};

bool cancelled(const Call &c) noexcept {
  return c.cancel && __atomic_load_n(c.cancel, __ATOMIC_RELAXED) != 0;
}

// Whether entry e is dropped: it or one of its parents was marked. Entries
// made during the call hang below old ones and follow them.
bool is_gone(Call &c, uint64_t e) noexcept {
  uint64_t chain[kMaxHops + 1];
  int n = 0, hops = 0;
  bool gone = false;
  uint64_t at = e;
  for (;; ++hops) {
    if (at < c.ndir0) {
      uint8_t s = c.state[at];
      if (s & kGone) { gone = true; break; }
      if (s & kKept) break;
      if (n > kMaxHops) break;
      chain[n++] = at;
      if (s & kDropped) { gone = true; break; }
    }
    uint32_t p = c.idx->dirs[at].parent;
    if (p == kNone || p >= c.idx->ndir || hops >= 2 * kMaxHops) break;
    at = p;
  }
  if (c.settled)
    for (int k = 0; k < n; ++k) c.state[chain[k]] |= gone ? kGone : kKept;
  return gone;
}

// Levels below its root, or -1 for a chain too long to be real.
int depth_of(const vtl_index *idx, uint64_t e) noexcept {
  int depth = 0;
  for (uint32_t p = idx->dirs[e].parent; p != kNone; p = idx->dirs[p].parent) {
    if (p >= idx->ndir || ++depth > kMaxHops) return -1;
  }
  return depth;
}

// The live old entry whose stored path is exactly p[0 .. n), or -1.
int64_t find_entry(Call &c, const char *p, size_t n) noexcept {
  const vtl_index *idx = c.idx;
  for (uint64_t d = 0; d < c.ndir0; ++d) {
    const Dir &e = idx->dirs[d];
    if (e.path_len != n) continue;
    if (static_cast<uint64_t>(e.path_off) + n >= idx->dpaths_len) continue;
    if (memcmp(idx->dpaths + e.path_off, p, n) != 0) continue;
    if (is_gone(c, d)) continue;
    return static_cast<int64_t>(d);
  }
  return -1;
}

void add_reread(Call &c, uint64_t d) noexcept {
  if (c.state[d] & kReread) return;
  c.state[d] |= kReread;
  c.rereads[c.nrereads] = static_cast<uint32_t>(d);
  c.own_mtime[c.nrereads] = -1;
  ++c.nrereads;
  uint32_t p = c.idx->dirs[d].parent;
  if (p != kNone && p < c.ndir0) c.state[p] |= kHasReread;
}

// The children of every old entry, grouped by parent (a counting sort) and
// ordered by name within each group.
bool index_children(Call &c) noexcept {
  const vtl_index *idx = c.idx;
  c.child_at = static_cast<uint32_t *>(calloc(c.ndir0 + 2, sizeof(uint32_t)));
  c.child_list = static_cast<uint32_t *>(malloc((c.ndir0 ? c.ndir0 : 1) * sizeof(uint32_t)));
  if (!c.child_at || !c.child_list) return false;
  for (uint64_t e = 0; e < c.ndir0; ++e) {
    uint32_t p = idx->dirs[e].parent;
    if (p < c.ndir0) ++c.child_at[p + 2];
  }
  for (uint64_t d = 0; d < c.ndir0; ++d) c.child_at[d + 2] += c.child_at[d + 1];
  for (uint64_t e = 0; e < c.ndir0; ++e) {
    uint32_t p = idx->dirs[e].parent;
    if (p < c.ndir0) c.child_list[c.child_at[p + 1]++] = static_cast<uint32_t>(e);
  }
  // child_at[d] .. child_at[d + 1] now holds the children of d.
  return true;
}

int compare_names(const char *a, size_t an, const char *b, size_t bn) noexcept {
  int r = memcmp(a, b, an < bn ? an : bn);
  if (r != 0) return r;
  return an < bn ? -1 : an > bn ? 1 : 0;
}

void sort_children(Call &c, uint64_t d) noexcept {
  const vtl_index *idx = c.idx;
  std::sort(c.child_list + c.child_at[d], c.child_list + c.child_at[d + 1],
            [idx](uint32_t a, uint32_t b) {
              size_t an, bn;
              const char *as = base_name(idx, a, &an);
              const char *bs = base_name(idx, b, &bn);
              return compare_names(as, an, bs, bn) < 0;
            });
}

// The child entry of d named name[0 .. n) that is still live, or -1.
int64_t find_child(Call &c, uint64_t d, const char *name, size_t n) noexcept {
  uint32_t lo = c.child_at[d], hi = c.child_at[d + 1];
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    size_t mn;
    const char *ms = base_name(c.idx, c.child_list[mid], &mn);
    if (compare_names(ms, mn, name, n) < 0) lo = mid + 1;
    else hi = mid;
  }
  for (; lo < c.child_at[d + 1]; ++lo) {
    size_t mn;
    const char *ms = base_name(c.idx, c.child_list[lo], &mn);
    if (compare_names(ms, mn, name, n) != 0) break;
    if (!is_gone(c, c.child_list[lo])) return c.child_list[lo];
  }
  return -1;
}

// Reads folder d again: its entries are appended as the scan records them,
// new folders among them walked whole, and children that are no longer
// folders the scan would enter dropped with their trees. A folder that
// cannot be opened keeps nothing below it.
void reread(Call &c, uint64_t k) noexcept {
  vtl_index *idx = c.idx;
  const uint64_t d = c.rereads[k];
  // Children that the listing confirms stay; every other one is dropped.
  const uint32_t first = c.child_at[d], last = c.child_at[d + 1];
  uint8_t *confirmed = nullptr;
  if (last > first) {
    confirmed = static_cast<uint8_t *>(calloc(last - first, 1));
    if (!confirmed) return;  // no memory: the folder keeps what it had
  }
  sort_children(c, d);

  char dir[kPathMax];
  size_t dlen = idx->dirs[d].path_len;
  if (dlen >= kPathMax) dlen = kPathMax - 1;
  memcpy(dir, dir_text(idx, d), dlen);
  dir[dlen] = '\0';
  const int depth = depth_of(idx, d);

  int fd = depth >= 0 && depth <= kMaxDepth ? open_dir_fd(dir) : -1;
  DIR *ds = fd >= 0 ? fdopendir(fd) : nullptr;
  if (fd >= 0 && !ds) close(fd);
  if (ds) {
    struct stat self;
    if (fstat(dirfd(ds), &self) == 0) c.own_mtime[k] = self.st_mtim.tv_sec;
    char full[kPathMax];
    while (const dirent *de = readdir(ds)) {
      if (cancelled(c)) break;
      const char *name = de->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      const size_t nlen = strlen(name);
      const size_t flen = join_path(full, dir, dlen, name, nlen);
      if (flen == 0) continue;
      struct stat st;
      if (fstatat(dirfd(ds), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const uint64_t before = idx->nrec;
      if (!S_ISDIR(st.st_mode)) {
        add_rec(idx, name, nlen, static_cast<uint32_t>(d), static_cast<uint64_t>(st.st_size),
                st.st_mtim.tv_sec, S_ISLNK(st.st_mode) ? kLink : kFile);
        c.added += idx->nrec - before;
        continue;
      }
      if (should_skip(full)) continue;
      add_rec(idx, name, nlen, static_cast<uint32_t>(d), 0, st.st_mtim.tv_sec, kFolder);
      c.added += idx->nrec - before;
      const int64_t known = find_child(c, d, name, nlen);
      if (known >= 0) {
        for (uint32_t j = first; j < last; ++j)
          if (c.child_list[j] == static_cast<uint32_t>(known)) confirmed[j - first] = 1;
        continue;
      }
      // A folder the index has not seen: walked as the scan walks it.
      const int64_t e = add_dir(idx, full, flen, static_cast<uint32_t>(d));
      if (e < 0) continue;
      const uint64_t walked =
          walk_subtree(idx, full, flen, static_cast<uint32_t>(e), depth + 1, c.cancel);
      c.added += walked;
      if (c.on_tree) c.on_tree(c.user, full, walked + 1);
    }
    closedir(ds);
  }
  for (uint32_t j = first; j < last; ++j)
    if (!confirmed || !confirmed[j - first]) c.state[c.child_list[j]] |= kDropped;
  free(confirmed);
}

// Every old entry resolved as gone or kept.
void resolve_all(Call &c) noexcept {
  c.settled = true;
  for (uint64_t e = 0; e < c.ndir0; ++e) (void)is_gone(c, e);
}

// Marks deleted: old children of reread folders and everything hanging on a
// dropped folder. Sets the new times of reread folders on their own records.
void mark_records(Call &c) noexcept {
  vtl_index *idx = c.idx;
  for (uint64_t i = 0; i < idx->nrec; ++i) {
    Rec &r = idx->recs[i];
    if (r.name_off == kNone) continue;
    if (r.parent == kNone || r.parent >= idx->ndir) continue;
    bool drop = is_gone(c, r.parent);
    if (!drop && i < c.nrec0 && r.parent < c.ndir0) {
      const uint8_t s = c.state[r.parent];
      if (s & kReread) {
        drop = true;
      } else if ((s & kHasReread) && (r.kind & 1)) {
        // This folder's own record: it takes the folder's time now.
        const char *name = idx->names + r.name_off;
        const size_t n = strlen(name);
        for (uint64_t k = 0; k < c.nrereads; ++k) {
          const uint32_t d = c.rereads[k];
          if (idx->dirs[d].parent != r.parent || c.own_mtime[k] < 0) continue;
          size_t bn;
          const char *b = base_name(idx, d, &bn);
          if (compare_names(b, bn, name, n) != 0) continue;
          const uint32_t t = clamp_mtime(c.own_mtime[k]);
          if (t != r.mtime && c.touched) c.touched[i] = 1;
          r.mtime = t;
        }
      }
    }
    if (drop) {
      // The name and its NUL leave the byte counts.
      if (r.name_off < idx->names_len) {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(idx->names_lc + r.name_off);
        const size_t len = strnlen(idx->names_lc + r.name_off, idx->names_len - r.name_off);
        for (size_t k = 0; k < len; ++k) --idx->byte_freq[p[k]];
        if (r.name_off + len < idx->names_len) --idx->byte_freq[0];
      }
      r.name_off = kNone;
      ++c.removed;
    }
  }
}

// Where the names of the records before record i end: the first byte of
// the pool that compaction may move.
uint64_t names_end_before(const vtl_index *idx, uint64_t i) noexcept {
  while (i > 0) {
    const Rec &r = idx->recs[--i];
    if (r.name_off == kNone || r.name_off >= idx->names_len) continue;
    return r.name_off + strnlen(idx->names + r.name_off, idx->names_len - r.name_off) + 1;
  }
  return 0;
}

// Drops deleted records and their names, in place, keeping the order of the
// rest; refolds the twin from the first gap on. The byte counts lose the
// dropped names (the caller has already added the appended ones); a damaged
// pool has them counted again from scratch.
void compact_records(vtl_index *idx) noexcept {
  uint64_t i = 0;
  while (i < idx->nrec && idx->recs[i].name_off != kNone) ++i;
  uint64_t w = i;
  uint64_t sum = i < idx->nrec ? names_end_before(idx, i) : idx->names_len;
  const uint64_t from = sum;
  bool damaged = false;
  for (; i < idx->nrec; ++i) {
    Rec r = idx->recs[i];
    if (r.name_off == kNone) continue;
    if (r.name_off >= idx->names_len || r.name_off < sum) {
      damaged = true;
      continue;
    }
    const size_t len = strnlen(idx->names + r.name_off, idx->names_len - r.name_off);
    if (r.name_off + len >= idx->names_len) {  // no NUL inside the pool
      damaged = true;
      continue;
    }
    memmove(idx->names + sum, idx->names + r.name_off, len + 1);
    r.name_off = static_cast<uint32_t>(sum);
    idx->recs[w++] = r;
    sum += len + 1;
  }
  fold_bytes(idx->names_lc + from, idx->names + from, sum - from);
  idx->names_len = sum;
  idx->nrec = w;
  if (damaged) rebuild_byte_freq(idx);
}

// Drops the folder entries of dropped trees and their paths, in place,
// renumbering the parents of what stays. Without memory for the renumbering
// the entries stay (their records are gone already).
void compact_dirs(Call &c) noexcept {
  vtl_index *idx = c.idx;
  uint32_t *to = static_cast<uint32_t *>(malloc((idx->ndir ? idx->ndir : 1) * sizeof(uint32_t)));
  if (!to) return;
  uint64_t w = 0, sum = 0;
  for (uint64_t e = 0; e < idx->ndir; ++e) {
    Dir d = idx->dirs[e];
    const bool gone = is_gone(c, e);
    const uint64_t end = static_cast<uint64_t>(d.path_off) + d.path_len;
    if (gone || d.path_off < sum || end >= idx->dpaths_len) {
      to[e] = kNone;
      if (sum < c.dpaths_kept) c.dpaths_kept = sum;
      continue;
    }
    memmove(idx->dpaths + sum, idx->dpaths + d.path_off, d.path_len + 1);
    d.path_off = static_cast<uint32_t>(sum);
    sum += d.path_len + 1u;
    to[e] = static_cast<uint32_t>(w);
    idx->dirs[w++] = d;
  }
  for (uint64_t e = 0; e < w; ++e) {
    uint32_t &p = idx->dirs[e].parent;
    if (p != kNone) p = p < idx->ndir ? to[p] : kNone;
  }
  for (uint64_t i = 0; i < idx->nrec; ++i) {
    uint32_t &p = idx->recs[i].parent;
    if (p != kNone) p = p < idx->ndir ? to[p] : kNone;
  }
  fold_bytes(idx->dpaths_lc, idx->dpaths, sum);
  idx->dpaths_len = sum;
  idx->ndir = w;
  free(to);
}

void free_call(Call &c) noexcept {
  free(c.state);
  free(c.rereads);
  free(c.own_mtime);
  free(c.child_at);
  free(c.child_list);
  free(c.touched);
}

// Each record's index after compact_records (kNone for the dropped ones),
// or null without memory.
uint32_t *compacted_indices(const vtl_index *idx) noexcept {
  uint32_t *to = static_cast<uint32_t *>(malloc((idx->nrec ? idx->nrec : 1) * sizeof(uint32_t)));
  if (!to) return nullptr;
  uint32_t w = 0;
  for (uint64_t i = 0; i < idx->nrec; ++i) to[i] = idx->recs[i].name_off == kNone ? kNone : w++;
  return to;
}

}  // namespace

}  // namespace vtl

using namespace vtl;

extern "C" int64_t vtl_index_update(vtl_index *idx, const vtl_update *u) noexcept {
  if (!idx || !u || u->ndirs < 0 || u->ntrees < 0 || (u->ndirs > 0 && !u->dirs) ||
      (u->ntrees > 0 && !u->trees) || (u->nroots > 0 && !u->roots))
    return -1;
  if (u->ndirs + static_cast<int64_t>(u->ntrees) == 0) return 0;
  // Current search aids are brought up to date at the end rather than
  // built anew.
  Aids *aids = detach_aids(idx);
  // A mapped handle (vtl_index_map) gets arrays of its own before any
  // record changes; without memory for them nothing changes.
  if (!own_arrays(idx)) {
    refresh_aids(idx, aids, nullptr, 0, nullptr);
    return -2;
  }

  // The skip rules judge against the roots the index was built from.
  reset_explicit_roots();
  if (u->nroots > 0) {
    for (int32_t k = 0; k < u->nroots && k < kMaxExplicitRoots; ++k)
      if (u->roots[k] && strcmp(u->roots[k], "/") != 0) add_explicit_root(u->roots[k]);
  } else {
    int stored = 0;
    for (uint64_t e = 0; e < idx->ndir && stored < kMaxExplicitRoots; ++e) {
      if (idx->dirs[e].parent != kNone) continue;
      ++stored;
      if (strcmp(dir_text(idx, e), "/") != 0) add_explicit_root(dir_text(idx, e));
    }
  }
  reset_probe_areas();

  Call c{};
  c.idx = idx;
  c.cancel = u->cancel;
  c.on_tree = u->on_tree;
  c.user = u->user;
  c.ndir0 = idx->ndir;
  c.nrec0 = idx->nrec;
  const uint64_t names_before = idx->names_len;
  c.dpaths_kept = idx->dpaths_len;
  const uint64_t asked = static_cast<uint64_t>(u->ndirs) + static_cast<uint64_t>(u->ntrees);
  const uint64_t most = std::min<uint64_t>(asked, c.ndir0);
  c.state = static_cast<uint8_t *>(calloc(c.ndir0 ? c.ndir0 : 1, 1));
  c.rereads = static_cast<uint32_t *>(malloc((most ? most : 1) * sizeof(uint32_t)));
  c.own_mtime = static_cast<int64_t *>(malloc((most ? most : 1) * sizeof(int64_t)));
  c.touched = aids ? static_cast<uint8_t *>(calloc(c.nrec0 ? c.nrec0 : 1, 1)) : nullptr;
  if (!c.state || !c.rereads || !c.own_mtime || !index_children(c)) {
    free_call(c);
    refresh_aids(idx, aids, nullptr, 0, nullptr);
    return -2;
  }

  char path[kPathMax];
  // Replaced trees: dropped whole; their folders read again.
  for (int32_t k = 0; k < u->ntrees; ++k) {
    const char *t = u->trees[k];
    if (!t) continue;
    const size_t n = trimmed_len(t, strnlen(t, kPathMax));
    const int64_t e = find_entry(c, t, n);
    if (e >= 0 && idx->dirs[e].parent == kNone) {
      // A root keeps its entry; everything below it goes.
      for (uint32_t j = c.child_at[e]; j < c.child_at[e + 1]; ++j)
        c.state[c.child_list[j]] |= kDropped;
      add_reread(c, static_cast<uint64_t>(e));
      continue;
    }
    if (e >= 0) c.state[e] |= kDropped;
    // Its folder: the entry's parent, or the folder the path names.
    size_t cut = n;
    while (cut > 0 && t[cut - 1] != '/') --cut;
    while (cut > 1 && t[cut - 1] == '/') --cut;
    if (cut == 0 || cut >= kPathMax) continue;
    memcpy(path, t, cut);
    path[cut] = '\0';
    const int64_t p = e >= 0 && idx->dirs[e].parent < c.ndir0 ? idx->dirs[e].parent
                                                               : find_entry(c, path, cut);
    if (p >= 0) add_reread(c, static_cast<uint64_t>(p));
  }
  // Folders whose listing changed.
  for (int32_t k = 0; k < u->ndirs; ++k) {
    const char *p = u->dirs[k];
    if (!p) continue;
    const int64_t e = find_entry(c, p, trimmed_len(p, strnlen(p, kPathMax)));
    if (e >= 0) add_reread(c, static_cast<uint64_t>(e));
  }

  for (uint64_t k = 0; k < c.nrereads; ++k) {
    if (is_gone(c, c.rereads[k])) continue;
    reread(c, k);
  }
  resolve_all(c);
  bool dirs_dropped = false;
  for (uint64_t e = 0; e < c.ndir0 && !dirs_dropped; ++e) dirs_dropped = (c.state[e] & kGone) != 0;

  // The appended names add their bytes to the counts; dropped ones take
  // theirs away as they are marked.
  count_bytes(idx->names_lc + names_before, idx->names_len - names_before, idx->byte_freq);
  mark_records(c);
  // Where each record goes; the aids follow only when the compaction put
  // every record there (a damaged pool makes it drop more).
  const uint64_t nrec_marked = idx->nrec;
  uint32_t *to = aids && c.touched ? compacted_indices(idx) : nullptr;
  uint64_t live = 0;
  for (uint64_t i = 0; to && i < nrec_marked; ++i) live += to[i] != kNone;
  // The bytes at the start of the name pool that stay in place: up to the
  // first dropped record's name (compaction moves what follows).
  uint64_t names_kept = names_before;
  if (c.removed > 0) {
    uint64_t i = 0;
    while (i < idx->nrec && idx->recs[i].name_off != kNone) ++i;
    if (i < idx->nrec) names_kept = std::min(names_kept, names_end_before(idx, i));
    compact_records(idx);
  }
  if (dirs_dropped) compact_dirs(c);
  if (to && idx->nrec != live) {
    free(to);
    to = nullptr;
  }
  refresh_aids(idx, aids, to, c.nrec0, c.touched, names_kept, c.dpaths_kept);
  free(to);
  free_call(c);
  const uint64_t changes = c.removed + c.added;
  return changes > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(changes);
}
