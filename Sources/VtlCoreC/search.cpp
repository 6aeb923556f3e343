// vtl_index_search: the records split among up to 16 threads, each matching
// and filtering its slice; a folder-path pass when a substring search found
// too little; the best hits selected, ordered and handed back.
#include "query.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vtl {

namespace {

std::atomic<double> g_last_search_ms{0.0};

// A growable hit array with a hard bound: 1024 entries first, doubling,
// never beyond `max`. A hit that finds no room is dropped.
struct HitList {
  Hit *v = nullptr;
  uint64_t n = 0, cap = 0, max = 0;

  // Returns true once the list holds `max` hits (its owner stops then).
  bool add(uint32_t rec, uint8_t cls) noexcept {
    if (n == cap && cap < max) {
      uint64_t c = cap ? cap * 2 : kHitGrowStart;
      if (c > max) c = max;
      void *p = realloc(v, c * sizeof(Hit));
      if (p) {
        v = static_cast<Hit *>(p);
        cap = c;
      }
    }
    if (n < cap) v[n++] = Hit{rec, cls};
    return n >= max;
  }
  void clear() noexcept { n = 0; }
};

// Runs fn(k) for every k below T: on a thread each, but the last on the
// calling thread; a task whose thread cannot start runs on the calling
// thread at once. Returns when all are done.
template <typename Fn>
void run_tasks(uint64_t T, Fn &fn) noexcept {
  struct Slot {
    Fn *fn;
    uint64_t k;
    pthread_t tid;
    bool started;
  };
  Slot slots[kMaxThreads];
  auto body = [](void *arg) noexcept -> void * {
    Slot &s = *static_cast<Slot *>(arg);
    (*s.fn)(s.k);
    return nullptr;
  };
  for (uint64_t k = 0; k + 1 < T; ++k) {
    slots[k] = Slot{&fn, k, {}, false};
    slots[k].started = pthread_create(&slots[k].tid, nullptr, body, &slots[k]) == 0;
    if (!slots[k].started) fn(k);
  }
  fn(T - 1);
  for (uint64_t k = 0; k + 1 < T; ++k)
    if (slots[k].started) pthread_join(slots[k].tid, nullptr);
}

// Record slice k of T: nrec / T records each, the first nrec % T one more.
void slice(uint64_t nrec, uint64_t T, uint64_t k, uint32_t *begin, uint32_t *end) noexcept {
  const uint64_t base = nrec / T, extra = nrec % T;
  const uint64_t b = k * base + std::min(k, extra);
  *begin = static_cast<uint32_t>(b);
  *end = static_cast<uint32_t>(b + base + (k < extra ? 1 : 0));
}

struct Task {
  const Matcher *m;
  uint32_t rec_begin, rec_end;  // the slice: [rec_begin, rec_end)
  HitList hits;                 // hits.max is the task's stop_at as well
};

// ---- Visiting records one by one ---------------------------------------------------

// Judges every live record of the slice in order. Used by queries without
// terms, wildcard terms without a probe, fuzzy terms without a gate, and
// wherever the name pool cannot be mapped back to records (see pool_scan).
void visit_slice(Task &t) noexcept {
  const Matcher &m = *t.m;
  const vtl_index *idx = m.idx;
  PathMemo memo;
  for (uint64_t i = t.rec_begin; i < t.rec_end; ++i) {
    size_t nlen;
    const char *name = rec_name_lc(idx, i, &nlen);
    if (!name) continue;  // deleted
    const Rec &r = idx->recs[i];
    if (!pass_filter(idx, m.q, r, nlen)) continue;
    RecView v{name, nlen, r.parent};
    int cls = m.nterms == 0                  ? kClassExact
              : m.mode == VTL_MODE_SUBSTRING ? substring_rule(m, v, memo)
                                             : pattern_class(m, v, memo);
    if (cls < 0) continue;
    if (t.hits.add(static_cast<uint32_t>(i), static_cast<uint8_t>(cls))) return;
  }
}

// ---- Mapping pool positions back to entries -------------------------------------------

// Occurrences at most this far behind the search start are mapped by
// counting the names in between; farther ones by galloping.
constexpr uint64_t kCountNamesMax = 4096;

// NUL bytes in p[0 .. n).
uint64_t count_nuls(const char *p, size_t n) noexcept {
  uint64_t count = 0;
  size_t k = 0;
#if defined(__SSE2__)
  // Each compare adds 1 to a byte lane per NUL (subtracting -1); lanes are
  // summed before any of them can pass 255.
  const __m128i zero = _mm_setzero_si128();
  while (k + 16 <= n) {
    __m128i lanes = zero;
    for (int round = 0; round < 255 && k + 16 <= n; ++round, k += 16) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(x, zero));
    }
    __m128i sums = _mm_sad_epu8(lanes, zero);
    count += static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; k < n; ++k) count += p[k] == '\0';
  return count;
}

/*
 * The greatest index in [from, end) whose offset (off(i), kNone for a
 * deleted record) is not above p, for offsets that grow with the index:
 * names or folder paths lie one after another in their pool, from `pos` on
 * (where the entry `from` normally starts), each ending in a NUL. So when p
 * is close, the entry is normally `from` plus the NULs in pool[pos, p),
 * which is taken when its own offset and the next one say so; otherwise
 * the offsets are searched, galloping from `from` (occurrences only move
 * on). False when the search meets a deleted record. The caller checks
 * that the entry found really holds p.
 */
template <typename Off>
bool map_back(Off off, uint64_t from, uint64_t end, const char *pool, uint64_t pos,
              uint64_t p, uint64_t *out) noexcept {
  if (p - pos <= kCountNamesMax) {
    const uint64_t g = from + count_nuls(pool + pos, static_cast<size_t>(p - pos));
    if (g < end) {
      const uint32_t o = off(g);
      if (o != kNone && o <= p) {
        if (g + 1 == end) {
          *out = g;
          return true;
        }
        const uint32_t next = off(g + 1);
        if (next != kNone && next > p) {
          *out = g;
          return true;
        }
      }
    }
  }
  uint64_t lo = from;
  uint32_t o = off(lo);
  if (o == kNone || o > p) return false;
  uint64_t hi = end;
  for (uint64_t step = 1;; step *= 2) {
    uint64_t nx = lo + step;
    if (nx >= end) break;
    o = off(nx);
    if (o == kNone) return false;
    if (o > p) {
      hi = nx;
      break;
    }
    lo = nx;
  }
  while (hi - lo > 1) {
    uint64_t mid = lo + (hi - lo) / 2;
    o = off(mid);
    if (o == kNone) return false;
    if (o <= p) lo = mid;
    else hi = mid;
  }
  *out = lo;
  return true;
}

// ---- Scanning the name pool -------------------------------------------------------

/*
 * The pool scan searches the slice's bytes of names_lc for what every
 * matching name must hold, and judges only the records whose names hold
 * it: in substring mode the first term (its first occurrence in a name is
 * where the record is judged), in wildcard mode the matcher's probe (the
 * record is then judged by the whole wildcard rule, as visit_slice would).
 * Records are visited in order, so the hits, and where the task stops,
 * are those of visit_slice.
 *
 * Mapping an occurrence to the record whose name holds it needs name_off to
 * grow with the record index. A re-index whose compaction could not
 * allocate leaves deleted records behind (name_off 0xFFFFFFFF, their old
 * names still in the pool), and a damaged index could break the order too.
 *
 * So the scan trusts nothing it has not checked: every record it looks at
 * while mapping must be live; the record found must have a name that really
 * contains the occurrence, starts no earlier than where the search started
 * and right after a NUL, and must come after the previous one. When a check
 * fails, the task forgets its hits and judges its slice one record at a time
 * instead (visit_slice), which needs no ordering at all. Both ways give the
 * same hits in the same order, so the fallback costs only time, and only on
 * such handles. Records are judged once: after a record, the search resumes
 * behind its name.
 *
 * Live records keep increasing offsets around deleted ones, so with deleted
 * records no live name can lie outside its slice's byte range: every live
 * record holding the term is met, and at its first occurrence. The loader
 * refuses files whose live offsets do not increase. On a handle that breaks
 * that order anyway, the checks still keep every read inside the pool and
 * every hit live and single; only a name outside its slice's range could go
 * unseen.
 *
 * A wildcard probe may begin with the NUL in front of a name, which the
 * first name of the pool lacks, so in wildcard mode the slice's first record
 * is judged on its own and the search starts behind it, one byte early for
 * that NUL.
 */
enum class Scan { kDone, kFallBack };

Scan pool_scan(Task &t) noexcept {
  const Matcher &m = *t.m;
  const vtl_index *idx = m.idx;
  const Rec *recs = idx->recs;
  const bool wild = m.mode == VTL_MODE_WILDCARD;
  const bool fuzzy = m.mode == VTL_MODE_FUZZY;
  const uint32_t b = t.rec_begin, e = t.rec_end;
  // Bytes of the sought text in front of the name, and inside it.
  const uint64_t lead = wild ? m.probe.lead : 0;
  const uint64_t core = wild ? m.probe.core_len : fuzzy ? 1 : m.nd[0].len;
  // Fuzzy mode: records under marked folders are judged too.
  const uint64_t *dir_bits = fuzzy ? m.gate_dirs : nullptr;

  // The slice's byte range: its first name up to the end of its last one.
  size_t last_len;
  if (recs[b].name_off == kNone || !rec_name_lc(idx, e - 1, &last_len))
    return Scan::kFallBack;
  const uint64_t byte_begin = recs[b].name_off;
  const uint64_t byte_end = recs[e - 1].name_off + last_len + 1;
  if (byte_end <= byte_begin || byte_end > idx->names_len) return Scan::kFallBack;

  const char *pool = idx->names_lc;
  PathMemo memo;
  // Judges record i, whose name holds the sought text at `at`; true once
  // the task is full.
  auto judge = [&](uint64_t i, const char *name, size_t nlen, uint64_t at) noexcept {
    const Rec &r = recs[i];
    RecView v{name, nlen, r.parent};
    int cls;
    if (wild || fuzzy) {
      if (!pass_filter(idx, m.q, r, nlen)) return false;
      cls = pattern_class(m, v, memo);
    } else {
      if (!rest_terms_match(m, v, 1, memo) || !pass_filter(idx, m.q, r, nlen)) return false;
      cls = substring_class(m, v, static_cast<size_t>(at - r.name_off));
    }
    return cls >= 0 && t.hits.add(static_cast<uint32_t>(i), static_cast<uint8_t>(cls));
  };

  // Judges the records in [from, end) under marked folders; true once the
  // task is full.
  auto judge_marked = [&](uint64_t from, uint64_t end) noexcept {
    for (uint64_t i = from; i < end; ++i) {
      const uint32_t d = recs[i].parent;
      if (d >= idx->ndir || !(dir_bits[d / 64] & (1ull << (d % 64)))) continue;
      size_t nlen;
      const char *name = rec_name_lc(idx, i, &nlen);
      if (name && judge(i, name, nlen, 0)) return true;
    }
    return false;
  };

  uint64_t pos = byte_begin;   // where the next search starts
  uint64_t from = b;           // records before this one are judged
  if (wild) {
    size_t nlen;
    const char *name = rec_name_lc(idx, b, &nlen);
    if (!name) return Scan::kFallBack;
    if (judge(b, name, nlen, byte_begin)) return Scan::kDone;
    pos = byte_begin + nlen + 1;
    from = b + 1;
  }
  while (pos < byte_end && from < e) {
    const char *occ = wild    ? find_probe(m.probe, pool + pos - lead, byte_end - (pos - lead))
                      : fuzzy ? find(m.gate, pool + pos, byte_end - pos)
                              : find(m.nd[0], pool + pos, byte_end - pos);
    if (!occ) break;
    const uint64_t p = static_cast<uint64_t>(occ - pool) + lead;

    // Map the occurrence back to its record: the greatest name_off not above p.
    uint64_t lo;
    auto name_off = [recs](uint64_t i) noexcept { return recs[i].name_off; };
    if (!map_back(name_off, from, e, pool, pos, p, &lo)) return Scan::kFallBack;

    // The record must hold the whole occurrence; its name must lie entirely
    // behind the search start (so this is its first occurrence) and follow a
    // NUL (so it is not the tail of another name).
    size_t nlen;
    const char *name = rec_name_lc(idx, lo, &nlen);
    const uint32_t off = recs[lo].name_off;
    if (!name || off < pos || (off > 0 && pool[off - 1] != '\0') || p + core > off + nlen)
      return Scan::kFallBack;

    if (dir_bits && judge_marked(from, lo)) return Scan::kDone;
    if (judge(lo, name, nlen, p)) return Scan::kDone;
    pos = off + nlen + 1;
    from = lo + 1;
  }
  if (dir_bits) judge_marked(from, e);
  return Scan::kDone;
}

void *worker(void *arg) noexcept {
  Task &t = *static_cast<Task *>(arg);
  const Matcher &m = *t.m;
  if (m.nterms > 0 && (m.mode == VTL_MODE_SUBSTRING ||
                       (m.mode == VTL_MODE_WILDCARD && m.has_probe) ||
                       (m.mode == VTL_MODE_FUZZY && m.has_gate))) {
    if (pool_scan(t) == Scan::kDone) return nullptr;
    t.hits.clear();
  }
  visit_slice(t);
  return nullptr;
}

// ---- Short-result pass ----------------------------------------------------------------

// Sets the bit of every folder entry whose folded path holds `nd` and
// passes `keep` (given the whole path); returns whether it set any. Like
// the pool scan, it maps occurrences in dpaths_lc back to entries by
// path_off and checks each mapping; a folder pool that does not map cleanly
// is tested entry by entry instead.
template <typename Keep>
bool mark_dirs(const vtl_index *idx, const Needle &nd, Keep keep, uint64_t *bits) noexcept {
  const Dir *dirs = idx->dirs;
  const uint64_t ndir = idx->ndir;
  bool any = false;
  auto set = [bits, &any](uint64_t d) noexcept {
    bits[d / 64] |= 1ull << (d % 64);
    any = true;
  };

  uint64_t pos = 0, from = 0;
  bool clean = true;
  while (pos < idx->dpaths_len && from < ndir) {
    const char *occ = find(nd, idx->dpaths_lc + pos, idx->dpaths_len - pos);
    if (!occ) break;
    const uint64_t p = static_cast<uint64_t>(occ - idx->dpaths_lc);
    uint64_t lo;
    auto path_off = [dirs](uint64_t i) noexcept { return dirs[i].path_off; };
    if (!map_back(path_off, from, ndir, idx->dpaths_lc, pos, p, &lo)) {
      clean = false;
      break;
    }
    const Dir &d = dirs[lo];
    uint64_t end = static_cast<uint64_t>(d.path_off) + d.path_len;
    if (d.path_off < pos || (d.path_off > 0 && idx->dpaths_lc[d.path_off - 1] != '\0') ||
        p + nd.len > end || end > idx->dpaths_len) {
      clean = false;
      break;
    }
    if (keep(idx->dpaths_lc + d.path_off, static_cast<size_t>(d.path_len))) set(lo);
    pos = end + 1;
    from = lo + 1;
  }
  if (clean) return any;

  memset(bits, 0, ((ndir + 63) / 64) * sizeof(uint64_t));
  any = false;
  for (uint64_t d = 0; d < ndir; ++d) {
    size_t plen;
    const char *path = dir_path_lc(idx, static_cast<uint32_t>(d), &plen);
    if (path && find(nd, path, plen) && keep(path, plen)) set(d);
  }
  return any;
}

// Records whose name lacks the first term but whose folder's path holds it,
// with class 3, in record order, at most out.max of them. Runs after the
// workers; the records are visited in T slices at once, each slice keeping
// its first out.max hits, and the slices' hits are then taken in order, so
// the result is that of one visit from the first record on.
void dir_path_pass(const Matcher &m, uint64_t T, HitList &out) noexcept {
  const vtl_index *idx = m.idx;
  if (idx->ndir == 0) return;
  uint64_t *bits = static_cast<uint64_t *>(calloc((idx->ndir + 63) / 64, sizeof(uint64_t)));
  if (!bits) return;
  // Nothing to visit when no folder path holds the first term.
  auto any_path = [](const char *, size_t) noexcept { return true; };
  if (!mark_dirs(idx, m.nd[0], any_path, bits)) {
    free(bits);
    return;
  }
  HitList parts[kMaxThreads];
  auto visit = [&](uint64_t k) noexcept {
    uint32_t begin, end;
    slice(idx->nrec, T, k, &begin, &end);
    HitList &hits = parts[k];
    hits.max = out.max;
    PathMemo memo;
    for (uint64_t i = begin; i < end; ++i) {
      const Rec &r = idx->recs[i];
      if (r.parent >= idx->ndir || !(bits[r.parent / 64] & (1ull << (r.parent % 64))))
        continue;
      size_t nlen;
      const char *name = rec_name_lc(idx, i, &nlen);
      if (!name) continue;
      // Names holding the first term were the workers' to judge.
      if (find(m.nd[0], name, nlen)) continue;
      if (!pass_filter(idx, m.q, r, nlen)) continue;
      RecView v{name, nlen, r.parent};
      if (!rest_terms_match(m, v, 1, memo)) continue;
      if (hits.add(static_cast<uint32_t>(i), kClassDirPath)) break;
    }
  };
  run_tasks(T, visit);
  bool full = false;
  for (uint64_t k = 0; k < T; ++k) {
    for (uint64_t j = 0; j < parts[k].n && !full; ++j)
      full = out.add(parts[k].v[j].rec, parts[k].v[j].cls);
    free(parts[k].v);
  }
  free(bits);
}

// ---- The search -------------------------------------------------------------------------

uint64_t thread_count(uint64_t nrec) noexcept {
  long t = search_hooks().threads;
  if (t <= 0) t = sysconf(_SC_NPROCESSORS_ONLN);
  if (t < 1) t = 1;
  if (t > kMaxThreads) t = kMaxThreads;
  return std::min<uint64_t>(static_cast<uint64_t>(t), nrec);
}

// Orders the hits and copies the first min(n, limit) record indices to out.
uint64_t order_hits(const vtl_index *idx, const vtl_query *q, Hit *hits,
                    uint64_t n, uint64_t limit, uint32_t *out) noexcept {
  // The comparison reads its context from the comparator object, so
  // concurrent searches order their hits without a shared lock.
  HitOrder order{idx, q->sort, q->ascending != 0};
  // No two hits compare equal (record indices differ), so selecting the
  // `limit` best before sorting them yields exactly the head of a full sort.
  uint64_t keep = std::min(n, limit);
  if (n > keep) std::nth_element(hits, hits + keep, hits + n, order);
  std::sort(hits, hits + keep, order);
  for (uint64_t k = 0; k < keep; ++k) out[k] = hits[k].rec;
  return keep;
}

uint64_t run_search(const vtl_index *idx, const vtl_query *q, uint32_t *out,
                    uint64_t limit) noexcept {
  // Cut and fold the query.
  Terms terms;
  cut_terms(q->text, q->keep_case, &terms);
  if (idx->nrec == 0) return 0;

  Matcher m;
  make_matcher(idx, q, terms, &m);
  const uint64_t T = thread_count(idx->nrec);

  // Fuzzy mode with a gate: mark the folders whose path satisfies the gate's
  // term. Without memory for the marks the records are judged one by one.
  uint64_t *gate_dirs = nullptr;
  if (m.has_gate && idx->ndir > 0) {
    gate_dirs = static_cast<uint64_t *>(calloc((idx->ndir + 63) / 64, sizeof(uint64_t)));
    const Needle &term = m.nd[m.gate_term];
    auto satisfies = [&term](const char *path, size_t plen) noexcept {
      return fuzzy_match(term.p, term.len, path, plen);
    };
    if (!gate_dirs) m.has_gate = false;
    else if (mark_dirs(idx, m.gate, satisfies, gate_dirs)) m.gate_dirs = gate_dirs;
  }
  const uint64_t cap = std::min<uint64_t>(2 * limit + 64, kTaskCapMax);

  // Slice the records and run a worker on each slice.
  Task *tasks = static_cast<Task *>(calloc(T, sizeof(Task)));
  if (!tasks) {
    free(gate_dirs);
    return 0;
  }
  for (uint64_t k = 0; k < T; ++k) {
    tasks[k].m = &m;
    slice(idx->nrec, T, k, &tasks[k].rec_begin, &tasks[k].rec_end);
    tasks[k].hits.max = cap;
  }
  auto work = [tasks](uint64_t k) noexcept { worker(&tasks[k]); };
  run_tasks(T, work);
  uint64_t h = 0;
  for (uint64_t k = 0; k < T; ++k) h += tasks[k].hits.n;

  // Too few name hits for a substring query: add folder-path matches.
  HitList extra_hits;
  extra_hits.max = cap;
  if (m.nterms > 0 && m.mode == VTL_MODE_SUBSTRING && h < limit) {
    dir_path_pass(m, T, extra_hits);
    h += extra_hits.n;
  }

  // Merge in task order, then the pass's hits; order; hand out the best.
  uint64_t result = 0;
  Hit *all = h ? static_cast<Hit *>(malloc(h * sizeof(Hit))) : nullptr;
  if (all) {
    uint64_t n = 0;
    for (uint64_t k = 0; k < T; ++k) {
      if (tasks[k].hits.n) memcpy(all + n, tasks[k].hits.v, tasks[k].hits.n * sizeof(Hit));
      n += tasks[k].hits.n;
    }
    if (extra_hits.n) memcpy(all + n, extra_hits.v, extra_hits.n * sizeof(Hit));
    result = order_hits(idx, q, all, h, limit, out);
    free(all);
  }
  for (uint64_t k = 0; k < T; ++k) free(tasks[k].hits.v);
  free(extra_hits.v);
  free(tasks);
  free(gate_dirs);
  return result;
}

}  // namespace

}  // namespace vtl

using namespace vtl;

extern "C" {

uint64_t vtl_index_search(const vtl_index *idx, const vtl_query *q, uint32_t *out,
                          int32_t limit) noexcept {
  if (!idx || !q || !out || limit < 1) return 0;
  const double start = mono_ms();
  uint64_t n = run_search(idx, q, out, static_cast<uint64_t>(limit));
  g_last_search_ms.store(mono_ms() - start, std::memory_order_relaxed);
  return n;
}

double vtl_last_search_ms(void) noexcept {
  return g_last_search_ms.load(std::memory_order_relaxed);
}

}  // extern "C"
