// vtl_index_prepare: the search aids of a handle (the records in name, path,
// size and time order, and the name and path rank of every record), built in
// memory of their own and published for the searches that follow.
#include "query.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <pthread.h>

namespace vtl {

namespace {

bool cancelled(const int32_t *cancel) noexcept {
  return cancel && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0;
}

void free_aids(Aids *a) noexcept {
  if (!a) return;
  free(a->name_rank);
  free(a->path_rank);
  free(a->by_name);
  free(a->by_path);
  free(a->by_size);
  free(a->by_mtime);
  free(a->parent);
  free(a->name_bits);
  free_filter(&a->names);
  free_filter(&a->dirs);
  free(a->dir_first);
  free(a->dir_end);
  free(a->shelf.bytes);
  free(a->shelf.mark);
  free(a);
}

// Room for the shelf of the live records (name_rank below nlive): their
// names' bytes, counted in index order (the pool read one name after
// another), and the marks. False without memory.
bool alloc_shelf(const vtl_index *idx, Aids *a, uint64_t *len) noexcept {
  uint64_t total = 1;
  for (uint64_t i = 0; i < idx->nrec; ++i) {
    if (a->name_rank[i] >= a->nlive) continue;
    size_t nlen = 0;
    if (!rec_name_lc(idx, i, &nlen)) return false;  // live records hold names
    total += nlen + 1;
  }
  NameShelf &s = a->shelf;
  s.bytes = static_cast<char *>(malloc(total));
  s.mark = static_cast<uint64_t *>(malloc((a->nlive / kShelfStep + 1) * sizeof(uint64_t)));
  if (!s.bytes || !s.mark) {
    free(s.bytes);
    free(s.mark);
    s = NameShelf{};
    return false;
  }
  *len = total;
  return true;
}

// The names in name order (left out without memory: walks then visit the
// records one by one). The names lie at unrelated places in the pool, so
// each is asked for a few ranks ahead.
void build_shelf(const vtl_index *idx, Aids *a) noexcept {
  constexpr uint64_t kAhead = 8;
  const uint64_t live = a->nlive;
  uint64_t len;
  if (!alloc_shelf(idx, a, &len)) return;
  NameShelf &s = a->shelf;
  const Rec *recs = idx->recs;
  uint64_t at = 0;
  s.bytes[at++] = '\0';
  for (uint64_t p = 0; p < live; ++p) {
    if (p + kAhead < live) __builtin_prefetch(idx->names_lc + recs[a->by_name[p + kAhead]].name_off);
    if (p % kShelfStep == 0) s.mark[p / kShelfStep] = at;
    size_t nlen;
    const char *name = rec_name_lc(idx, a->by_name[p], &nlen);
    memcpy(s.bytes + at, name, nlen);
    at += nlen;
    s.bytes[at++] = '\0';
  }
  if (live % kShelfStep == 0) s.mark[live / kShelfStep] = at;
  s.len = at;
}

/*
 * The shelf after an update, from the one before: the records it kept
 * (new indices below k) keep their names and, in the new name order, the
 * order they had, so their names are read one after another off the old
 * shelf, passing over those of the records that left; only the names of
 * added records are read from the pool. `to` maps each of the old aids'
 * records to its new index (kNone: it left). Built anew when the old
 * shelf is missing or does not fit.
 */
void refresh_shelf(const vtl_index *idx, const Aids &old, const uint32_t *to, uint64_t k,
                   Aids *a) noexcept {
  const NameShelf &o = old.shelf;
  if (!o.bytes || old.nlive != old.nrec) return build_shelf(idx, a);
  const uint64_t live = a->nlive;
  uint64_t len;
  if (!alloc_shelf(idx, a, &len)) return;
  NameShelf &s = a->shelf;
  bool ok = true;
  uint64_t at = 0, from = 1, r = 0;  // old shelf: the next name at `from`, of old rank r
  s.bytes[at++] = '\0';
  for (uint64_t p = 0; ok && p < live; ++p) {
    if (p % kShelfStep == 0) s.mark[p / kShelfStep] = at;
    const uint32_t i = a->by_name[p];
    size_t nlen;
    const char *name;
    if (i < k) {
      // The next old name whose record stayed.
      while (r < old.nlive && to[old.by_name[r]] == kNone) {
        from += strlen(o.bytes + from) + 1;
        ++r;
      }
      ok = r < old.nlive && to[old.by_name[r]] == i;
      if (!ok) break;
      name = o.bytes + from;
      nlen = strlen(name);
      from += nlen + 1;
      ++r;
    } else {
      name = rec_name_lc(idx, i, &nlen);
    }
    ok = at + nlen + 1 <= len;
    if (!ok) break;
    memcpy(s.bytes + at, name, nlen);
    at += nlen;
    s.bytes[at++] = '\0';
  }
  if (!ok || at != len) {
    free(s.bytes);
    free(s.mark);
    s = NameShelf{};
    return build_shelf(idx, a);
  }
  if (live % kShelfStep == 0) s.mark[live / kShelfStep] = at;
  s.len = at;
}

// Each folder entry's range of by_path (left out without memory).
void build_dir_ranges(const vtl_index *idx, Aids *a) noexcept {
  const uint64_t nd = idx->ndir;
  a->ndir = nd;
  a->dir_first = static_cast<uint32_t *>(malloc((nd ? nd : 1) * sizeof(uint32_t)));
  a->dir_end = static_cast<uint32_t *>(calloc(nd ? nd : 1, sizeof(uint32_t)));
  if (!a->dir_first || !a->dir_end) {
    free(a->dir_first);
    free(a->dir_end);
    a->dir_first = a->dir_end = nullptr;
    return;
  }
  for (uint64_t d = 0; d < nd; ++d) a->dir_first[d] = kNone;
  for (uint64_t p = 0; p < a->nlive; ++p) {
    const uint32_t d = a->parent[a->by_path[p]];
    if (d >= nd) continue;
    if (a->dir_first[d] == kNone) a->dir_first[d] = static_cast<uint32_t>(p);
    a->dir_end[d] = static_cast<uint32_t>(p + 1);
  }
  for (uint64_t d = 0; d < nd; ++d)
    if (a->dir_first[d] == kNone) a->dir_first[d] = 0;
}

// The filters of the name and folder path pools. Without memory for them
// the aids go without (searches then read the whole pools).
// With `old` (the aids before an update), the blocks that lie wholly in the
// first names_kept / dpaths_kept bytes of the pools are taken from them.
void build_filters(const vtl_index *idx, Aids *a, const Aids *old = nullptr,
                   uint64_t names_kept = 0, uint64_t dpaths_kept = 0) noexcept {
  const int hook = search_hooks().filter_shift;
  const uint32_t shift = hook > 0 ? static_cast<uint32_t>(hook) : kGramShift;
  if (!pools_folded(idx)) return;
  build_filter(idx->names_lc, idx->names_len, idx->nrec,
               idx->recs ? &idx->recs->name_off : nullptr, sizeof(Rec), shift, &a->names,
               old ? &old->names : nullptr, names_kept);
  build_filter(idx->dpaths_lc, idx->dpaths_len, idx->ndir,
               idx->dirs ? &idx->dirs->path_off : nullptr, sizeof(Dir), shift, &a->dirs,
               old ? &old->dirs : nullptr, dpaths_kept);
}

/*
 * Sorts v[0 .. n) by `less`: the two halves on two threads (the second on
 * the calling thread), then merged through `tmp` (n elements) back into v.
 * Without a second thread, or for few elements, one std::sort.
 */
template <typename T, typename Less>
void sort2(T *v, uint64_t n, T *tmp, Less less) noexcept {
  if (n < 65536 || !tmp) {
    std::sort(v, v + n, less);
    return;
  }
  struct Half {
    T *b, *e;
    Less *less;
  };
  const uint64_t mid = n / 2;
  Half first{v, v + mid, &less};
  auto body = [](void *arg) noexcept -> void * {
    Half &h = *static_cast<Half *>(arg);
    std::sort(h.b, h.e, *h.less);
    return nullptr;
  };
  pthread_t tid;
  const bool started = pthread_create(&tid, nullptr, body, &first) == 0;
  if (!started) body(&first);
  std::sort(v + mid, v + n, less);
  if (started) pthread_join(tid, nullptr);
  std::merge(v, v + mid, v + mid, v + n, tmp, less);
  memcpy(v, tmp, n * sizeof(T));
}

// A record with the first eight bytes of its folded name, big-endian (zero
// bytes behind a shorter name), so most comparisons are one integer compare.
struct NameKey {
  uint64_t head;
  uint32_t rec;
  uint32_t len;  // name length
};

uint64_t name_head(const char *p, size_t n) noexcept {
  uint64_t h = 0;
  for (size_t k = 0; k < 8; ++k)
    h = h << 8 | (k < n ? static_cast<unsigned char>(p[k]) : 0u);
  return h;
}

struct SizeKey {
  uint64_t size;
  uint32_t rec;
};

// Record i's name signature.
uint32_t name_bits_of(const vtl_index *idx, uint64_t i) noexcept {
  size_t len;
  const char *name = rec_name_lc(idx, i, &len);
  return name ? byte_bits(name, len) : 0;
}

// The arrays of `a`, one word per record, with every record's folder (and,
// with `bits`, its name signature) filled in; false when memory ran out
// (what was allocated stays in `a` for free_aids).
bool alloc_arrays(const vtl_index *idx, Aids *a, bool bits = true) noexcept {
  const size_t words = static_cast<size_t>(idx->nrec ? idx->nrec : 1) * sizeof(uint32_t);
  uint32_t **arrays[] = {&a->name_rank, &a->path_rank, &a->by_name,  &a->by_path,
                         &a->by_size,   &a->by_mtime,  &a->parent, &a->name_bits};
  bool ok = true;
  for (uint32_t **p : arrays) ok = (*p = static_cast<uint32_t *>(malloc(words))) != nullptr && ok;
  if (!ok) return false;
  for (uint64_t i = 0; i < idx->nrec; ++i) a->parent[i] = idx->recs[i].parent;
  for (uint64_t i = 0; bits && i < idx->nrec; ++i) a->name_bits[i] = name_bits_of(idx, i);
  return true;
}

// The orders themselves; false when memory ran out or `cancel` was raised.
bool build(const vtl_index *idx, const int32_t *cancel, Aids *a) noexcept {
  const uint64_t n = idx->nrec;
  if (!alloc_arrays(idx, a)) return false;

  // Name order: live records by (folded name, index), deleted ones behind.
  NameKey *keys = static_cast<NameKey *>(malloc(static_cast<size_t>(n ? n : 1) * sizeof(NameKey)));
  NameKey *tmp = static_cast<NameKey *>(malloc(static_cast<size_t>(n ? n : 1) * sizeof(NameKey)));
  if (!keys) {
    free(tmp);
    return false;
  }
  uint64_t live = 0, dead = n;
  for (uint64_t i = 0; i < n; ++i) {
    size_t len;
    const char *name = rec_name_lc(idx, i, &len);
    if (!name) {
      a->by_name[--dead] = static_cast<uint32_t>(i);
      continue;
    }
    keys[live++] = NameKey{name_head(name, len), static_cast<uint32_t>(i), static_cast<uint32_t>(len)};
  }
  // Deleted records were put at the end from the back: restore index order.
  std::reverse(a->by_name + live, a->by_name + n);
  a->nlive = live;
  const char *pool = idx->names_lc;
  const Rec *recs = idx->recs;
  auto name_less = [pool, recs](const NameKey &x, const NameKey &y) noexcept {
    if (x.head != y.head) return x.head < y.head;
    if (x.len > 8 || y.len > 8) {
      const size_t skip = 8;
      const size_t lx = x.len > skip ? x.len - skip : 0, ly = y.len > skip ? y.len - skip : 0;
      const int c = cmp_bytes(pool + recs[x.rec].name_off + (x.len > skip ? skip : x.len), lx,
                              pool + recs[y.rec].name_off + (y.len > skip ? skip : y.len), ly);
      if (c) return c < 0;
    } else if (x.len != y.len) {
      return x.len < y.len;
    }
    return x.rec < y.rec;
  };
  if (cancelled(cancel)) {
    free(keys);
    free(tmp);
    return false;
  }
  sort2(keys, live, tmp, name_less);
  for (uint64_t p = 0; p < live; ++p) a->by_name[p] = keys[p].rec;
  free(keys);
  for (uint64_t p = 0; p < n; ++p) a->name_rank[a->by_name[p]] = static_cast<uint32_t>(p);
  if (cancelled(cancel)) {
    free(tmp);
    return false;
  }

  // Folder ranks: equal folded paths share a rank; rank 0 is the empty path,
  // which records without a valid folder sort by.
  const uint64_t nd = idx->ndir;
  uint32_t *dir_rank = static_cast<uint32_t *>(malloc(static_cast<size_t>(nd ? nd : 1) * sizeof(uint32_t)));
  uint32_t *dir_order = static_cast<uint32_t *>(malloc(static_cast<size_t>(nd ? nd : 1) * sizeof(uint32_t)));
  uint64_t *pkeys = static_cast<uint64_t *>(malloc(static_cast<size_t>(n ? n : 1) * sizeof(uint64_t)));
  if (!dir_rank || !dir_order || !pkeys) {
    free(dir_rank);
    free(dir_order);
    free(pkeys);
    free(tmp);
    return false;
  }
  for (uint64_t d = 0; d < nd; ++d) dir_order[d] = static_cast<uint32_t>(d);
  auto path_of = [idx](uint32_t d, size_t *len) noexcept {
    const char *p = dir_path_lc(idx, d, len);
    if (!p) *len = 0;
    return p ? p : "";
  };
  std::sort(dir_order, dir_order + nd, [&](uint32_t x, uint32_t y) noexcept {
    size_t lx, ly;
    const char *px = path_of(x, &lx), *py = path_of(y, &ly);
    return cmp_bytes(px, lx, py, ly) < 0;
  });
  {
    uint32_t rank = 0;
    const char *prev = "";
    size_t prev_len = 0;
    for (uint64_t k = 0; k < nd; ++k) {
      size_t len;
      const char *p = path_of(dir_order[k], &len);
      if (cmp_bytes(p, len, prev, prev_len) != 0) ++rank;
      dir_rank[dir_order[k]] = rank;
      prev = p;
      prev_len = len;
    }
  }
  free(dir_order);
  // Path order: (folder rank, name rank) for the live records, read in
  // index order (the arrays in step, not at random places).
  {
    uint64_t p = 0;
    for (uint64_t i = 0; i < n; ++i) {
      if (a->name_rank[i] >= live) continue;  // deleted
      const uint32_t d = recs[i].parent;
      const uint64_t dr = d < nd ? dir_rank[d] : 0;
      pkeys[p++] = dr << 32 | a->name_rank[i];
    }
  }
  free(dir_rank);
  sort2(pkeys, live, reinterpret_cast<uint64_t *>(tmp), std::less<uint64_t>());
  for (uint64_t p = 0; p < live; ++p) a->by_path[p] = a->by_name[static_cast<uint32_t>(pkeys[p])];
  for (uint64_t p = live; p < n; ++p) a->by_path[p] = a->by_name[p];
  for (uint64_t p = 0; p < n; ++p) a->path_rank[a->by_path[p]] = static_cast<uint32_t>(p);
  if (cancelled(cancel)) {
    free(pkeys);
    free(tmp);
    return false;
  }

  // Time order: (time, index) packed in one integer.
  {
    uint64_t p = 0;
    for (uint64_t i = 0; i < n; ++i)
      if (a->name_rank[i] < live) pkeys[p++] = static_cast<uint64_t>(recs[i].mtime) << 32 | i;
  }
  sort2(pkeys, live, reinterpret_cast<uint64_t *>(tmp), std::less<uint64_t>());
  for (uint64_t p = 0; p < live; ++p) a->by_mtime[p] = static_cast<uint32_t>(pkeys[p]);
  free(pkeys);

  // Size order: (size, index).
  SizeKey *skeys = reinterpret_cast<SizeKey *>(tmp);
  SizeKey *stmp = skeys ? static_cast<SizeKey *>(malloc(static_cast<size_t>(n ? n : 1) * sizeof(SizeKey))) : nullptr;
  bool ok = skeys != nullptr;
  if (ok) {
    uint64_t p = 0;
    for (uint64_t i = 0; i < n; ++i)
      if (a->name_rank[i] < live) skeys[p++] = SizeKey{recs[i].size, static_cast<uint32_t>(i)};
    sort2(skeys, live, stmp, [](const SizeKey &x, const SizeKey &y) noexcept {
      return x.size != y.size ? x.size < y.size : x.rec < y.rec;
    });
    for (uint64_t p = 0; p < live; ++p) a->by_size[p] = skeys[p].rec;
  }
  free(stmp);
  free(tmp);
  if (ok && !cancelled(cancel)) {
    build_filters(idx, a);
    build_dir_ranges(idx, a);
    build_shelf(idx, a);
  }
  return ok && !cancelled(cancel);
}

// ---- Bringing aids up to date after an update ------------------------------------

/*
 * An order of the records kept by an update (`kept`, k records, new
 * indices) merged with the records it added or changed (`add`, m records,
 * sorted by the same `less`) into out[0 .. k + m): each added record goes
 * where a binary search over the kept ones puts it, so the work is the
 * copying plus m log k comparisons.
 */
template <typename Less>
void insert_merge(const uint32_t *kept, uint64_t k, const uint32_t *add, uint64_t m,
                  uint32_t *out, Less less) noexcept {
  uint64_t at = 0, o = 0;
  for (uint64_t j = 0; j < m; ++j) {
    const uint64_t p = static_cast<uint64_t>(
        std::lower_bound(kept + at, kept + k, add[j], less) - kept);
    memcpy(out + o, kept + at, (p - at) * sizeof(uint32_t));
    o += p - at;
    out[o++] = add[j];
    at = p;
  }
  memcpy(out + o, kept + at, (k - at) * sizeof(uint32_t));
}

bool refresh(vtl_index *idx, const Aids &old, const uint32_t *to, uint64_t nrec0,
             const uint8_t *touched, uint64_t names_kept, uint64_t dpaths_kept,
             Aids *a) noexcept {
  const uint64_t n = idx->nrec;
  const size_t words = static_cast<size_t>(n ? n : 1) * sizeof(uint32_t);
  uint32_t *kept = static_cast<uint32_t *>(malloc(words));
  uint32_t *add = static_cast<uint32_t *>(malloc(words));
  bool ok = alloc_arrays(idx, a, false) && kept && add;
  // Records the update kept come first in index order, those it added
  // after them; every record is live.
  uint64_t k = 0;
  for (uint64_t i = 0; ok && i < nrec0; ++i) k += to[i] != kNone;
  for (uint64_t i = 0; ok && i < n; ++i) {
    size_t len;
    ok = rec_name_lc(idx, i, &len) != nullptr;
  }
  ok = ok && k <= n;
  // A kept record keeps its name (as the orders below assume), and so its
  // signature; the added ones get theirs.
  for (uint64_t i = 0; ok && i < nrec0; ++i)
    if (to[i] != kNone) a->name_bits[to[i]] = old.name_bits[i];
  for (uint64_t i = k; ok && i < n; ++i) a->name_bits[i] = name_bits_of(idx, i);
  const Rec *recs = idx->recs;
  auto name_of = [idx](uint32_t i, size_t *len) noexcept { return rec_name_lc(idx, i, len); };
  auto name_cmp = [&](uint32_t x, uint32_t y) noexcept {
    size_t lx, ly;
    const char *px = name_of(x, &lx), *py = name_of(y, &ly);
    return cmp_bytes(px, lx, py, ly);
  };
  auto path_cmp = [idx, recs](uint32_t x, uint32_t y) noexcept {
    size_t lx = 0, ly = 0;
    const char *px = dir_path_lc(idx, recs[x].parent, &lx);
    const char *py = dir_path_lc(idx, recs[y].parent, &ly);
    return cmp_bytes(px ? px : "", px ? lx : 0, py ? py : "", py ? ly : 0);
  };
  auto by_name = [&](uint32_t x, uint32_t y) noexcept {
    const int c = name_cmp(x, y);
    return c ? c < 0 : x < y;
  };
  auto by_path = [&](uint32_t x, uint32_t y) noexcept {
    int c = path_cmp(x, y);
    if (!c) c = name_cmp(x, y);
    return c ? c < 0 : x < y;
  };
  auto by_size = [recs](uint32_t x, uint32_t y) noexcept {
    return recs[x].size != recs[y].size ? recs[x].size < recs[y].size : x < y;
  };
  auto by_mtime = [recs](uint32_t x, uint32_t y) noexcept {
    return recs[x].mtime != recs[y].mtime ? recs[x].mtime < recs[y].mtime : x < y;
  };
  // One order: the old one without the records that left (or changed, for
  // the time order), renumbered, merged with the added (and changed) ones.
  auto redo = [&](const uint32_t *old_order, uint32_t *out, bool skip_touched, auto less) noexcept {
    uint64_t nk = 0, m = 0;
    for (uint64_t p = 0; p < nrec0; ++p) {
      const uint32_t i = old_order[p];
      if (to[i] == kNone) continue;
      if (skip_touched && touched && touched[i]) {
        add[m++] = to[i];
        continue;
      }
      kept[nk++] = to[i];
    }
    for (uint64_t i = k; i < n; ++i) add[m++] = static_cast<uint32_t>(i);
    std::sort(add, add + m, less);
    insert_merge(kept, nk, add, m, out, less);
  };
  if (ok) {
    redo(old.by_name, a->by_name, false, by_name);
    redo(old.by_path, a->by_path, false, by_path);
    redo(old.by_size, a->by_size, false, by_size);
    redo(old.by_mtime, a->by_mtime, true, by_mtime);
    for (uint64_t p = 0; p < n; ++p) a->name_rank[a->by_name[p]] = static_cast<uint32_t>(p);
    for (uint64_t p = 0; p < n; ++p) a->path_rank[a->by_path[p]] = static_cast<uint32_t>(p);
    a->nlive = n;
    build_filters(idx, a, &old, names_kept, dpaths_kept);
    build_dir_ranges(idx, a);
    refresh_shelf(idx, old, to, k, a);
  }
  free(kept);
  free(add);
  return ok;
}

}  // namespace

uint64_t shelf_at(const NameShelf &s, uint64_t nlive, uint64_t r) noexcept {
  uint64_t at = s.mark[r / kShelfStep];
  for (uint64_t k = r / kShelfStep * kShelfStep; k < r && k < nlive; ++k)
    at = static_cast<uint64_t>(static_cast<const char *>(memchr(s.bytes + at, 0, s.len - at)) - s.bytes) + 1;
  return at;
}

uint64_t aids_bytes(const Aids *a) noexcept {
  if (!a) return 0;
  const uint32_t *const arrays[] = {a->name_rank, a->path_rank, a->by_name, a->by_path,
                                    a->by_size,   a->by_mtime,  a->parent,  a->name_bits};
  uint64_t bytes = sizeof(Aids);
  for (const uint32_t *p : arrays)
    if (p) bytes += (a->nrec ? a->nrec : 1) * sizeof(uint32_t);
  if (a->dir_first) bytes += 2 * a->ndir * sizeof(uint32_t);
  if (a->shelf.bytes) bytes += a->shelf.len + (a->nlive / kShelfStep + 1) * sizeof(uint64_t);
  return bytes + filter_bytes(a->names) + filter_bytes(a->dirs);
}

void drop_aids(vtl_index *idx) noexcept {
  free_aids(idx->aids);
  idx->aids = nullptr;
}

Aids *detach_aids(vtl_index *idx) noexcept {
  Aids *a = const_cast<Aids *>(current_aids(idx));
  if (a) idx->aids = nullptr;
  else drop_aids(idx);
  return a;
}

void refresh_aids(vtl_index *idx, Aids *old, const uint32_t *to, uint64_t nrec0,
                  const uint8_t *touched, uint64_t names_kept, uint64_t dpaths_kept) noexcept {
  if (!old) return;
  // Aids over deleted records (left by a compaction that could not
  // allocate) are not brought up to date: the next vtl_index_prepare
  // builds them anew.
  Aids *a = nullptr;
  if (old->nlive == old->nrec && old->nrec == nrec0 && to && !idx->aids)
    a = static_cast<Aids *>(calloc(1, sizeof(Aids)));
  if (a) {
    a->gen = idx->gen;
    a->nrec = idx->nrec;
    if (refresh(idx, *old, to, nrec0, touched, names_kept, dpaths_kept, a)) {
      __atomic_store_n(&idx->aids, a, __ATOMIC_RELEASE);
      a = nullptr;
    }
  }
  free_aids(a);
  free_aids(old);
}

}  // namespace vtl

using namespace vtl;

extern "C" int32_t vtl_index_prepare(vtl_index *idx, const int32_t *cancel) noexcept {
  if (!idx) return -1;
  // The orders compare folded names and paths held in memory.
  if (!fold_pools(idx)) return -1;
  if (current_aids(idx)) return 0;
  // Stale aids are left to the next writer: a search may still read them.
  if (idx->aids) return -1;
  Aids *a = static_cast<Aids *>(calloc(1, sizeof(Aids)));
  if (!a) return -1;
  a->gen = idx->gen;
  a->nrec = idx->nrec;
  if (!build(idx, cancel, a)) {
    const bool stop = cancelled(cancel);
    free_aids(a);
    return stop ? 1 : -1;
  }
  __atomic_store_n(&idx->aids, a, __ATOMIC_RELEASE);
  return 0;
}
