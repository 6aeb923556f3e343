// vtl_index_search: the records split among up to 16 threads, each matching
// and filtering its slice and keeping its best hits under the order asked
// for; a folder-path pass when a substring search found too little (for a
// one-term fuzzy search by relevance, the folders are looked at only when
// the names holding the term fall short); the
// best hits of all ordered and handed back. With current search aids, a
// query that matches many records walks them in the order asked for
// instead, and stops at its last row.
#include "query.h"
#include "workers.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <pthread.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
// Wider registers for the fuzzy finder, used where the processor has them.
#define VTL_WIDE_FUZZY 1
#include <immintrin.h>
#endif

namespace vtl {

namespace {

std::atomic<double> g_last_search_ms{0.0};

// Whether a request's sort value ranks by relevance (every value but the
// four columns does).
inline bool relevance_sort(int32_t sort) noexcept {
  return sort != VTL_SORT_NAME && sort != VTL_SORT_PATH && sort != VTL_SORT_SIZE &&
         sort != VTL_SORT_MTIME;
}

/*
 * The best hits a task has met so far under the search's order, at least
 * `max` of them (the limit) once that many came: appended while there is
 * room (the array grows from 1024 entries, doubling, up to 2 * max). When
 * it first holds `max`, and again whenever it holds 2 * max, it is cut back
 * to its best `max` (a selection, not a sort); the worst of those is the
 * bar, and from then on a hit enters only when it beats the bar, which
 * costs one comparison, and most hits are turned away. The tasks together
 * thus hold the best `limit` of every match, whatever the order and
 * however the records are split: a hit turned away or cut off has `max`
 * better ones beside it.
 *
 * Records are offered in increasing index order, and every order breaks
 * ties by the index (lower first when ascending), so once the bar has the
 * best key any later record could have, nothing later can enter and the
 * task stops (`closed`).
 */
struct HitList {
  const HitOrder *order = nullptr;
  bool exact_same_name = false;  // class-0 hits all carry the same folded name
  Hit *v = nullptr;
  uint64_t n = 0, cap = 0, max = 0;
  uint64_t seen = 0;  // hits offered while the list was not yet full
  bool full = false;  // it has held `max` hits: the bar is set
  Hit bar{};          // the max-th best hit at the last cut
  // A bar handed on by a finished list of the same search (see pass_bar):
  // that list keeps `max` hits better than it, so no hit here that does not
  // beat it can reach the rows.
  bool has_inherited = false;
  Hit inherited{};

  // Whether a hit with this record and class would be kept now. Used to
  // skip the rest of a record's judgement once the list is full.
  bool admits(uint32_t rec, uint8_t cls) const noexcept {
    return admits(order->hit(rec, cls));
  }
  bool admits(const Hit &h) const noexcept {
    return (!full || order->cmp(h, bar) < 0) && (!has_inherited || order->cmp(h, inherited) < 0);
  }
  // By relevance, ascending, with the bar or the inherited bar at a name
  // that begins with the first term (class 0 or 1): only such names can
  // still enter, as every other match earns class 2 or 3.
  bool only_name_starts() const noexcept {
    if (!order->ascending || !relevance_sort(order->sort)) return false;
    return (full && bar.cls <= kClassPrefix) || (has_inherited && inherited.cls <= kClassPrefix);
  }
  // Whether a hit on this record could be kept now with any class from
  // `lo` to `hi`: the best of them is the lowest ascending, the highest
  // descending.
  bool admits_any(uint32_t rec, uint8_t lo, uint8_t hi) const noexcept {
    return admits(rec, order->ascending ? lo : hi);
  }

  // Offers a hit; returns true once no later record can enter.
  bool add(uint32_t rec, uint8_t cls) noexcept {
    return add(order->hit(rec, cls));
  }
  bool add(const Hit &h) noexcept {
    if (full && order->cmp(h, bar) >= 0) return false;
    if (!full) ++seen;
    if (has_inherited && order->cmp(h, inherited) >= 0) return false;
    if (n == cap && !grow()) {
      // Without memory for more, keep the best of half as many as fit.
      if (cap < 2) {
        if (n == 0) return false;
        if (order->cmp(h, v[0]) < 0) v[0] = h;
        max = 1;
        bar = v[0];
        full = true;
        return closed();
      }
      max = std::min(max, cap / 2);
      cut();
      if (order->cmp(h, bar) >= 0) return closed();
    }
    v[n++] = h;
    if (n < (full ? 2 * max : max)) return false;
    cut();
    return closed();
  }

  void clear() noexcept {
    n = seen = 0;
    full = has_inherited = false;
  }

  // Hands this finished list's bar, or the one it inherited when that is
  // better, to a list about to start (with the same limit: a list that ran
  // out of memory keeps fewer than the limit, and its bar proves nothing).
  void pass_bar(HitList &next) const noexcept {
    if (max < next.max) return;
    const Hit *b = full ? &bar : nullptr;
    if (has_inherited && (!b || order->cmp(inherited, *b) < 0)) b = &inherited;
    if (!b) return;
    next.has_inherited = true;
    next.inherited = *b;
  }

 private:
  bool grow() noexcept {
    uint64_t c = cap ? cap * 2 : kHitGrowStart;
    if (c > 2 * max) c = 2 * max;
    void *p = c > cap ? realloc(v, c * sizeof(Hit)) : nullptr;
    if (!p) return false;
    v = static_cast<Hit *>(p);
    cap = c;
    return true;
  }

  // Keeps the best `max` (n >= max) and sets the bar to the worst of them.
  void cut() noexcept {
    with_less(*order, [this](auto less) noexcept { std::nth_element(v, v + max - 1, v + n, less); });
    n = max;
    bar = v[max - 1];
    full = true;
  }

  // Nothing after the bar in record order can beat it: its key is the best
  // there is (ascending order only, where ties go to the lower index).
  bool closed() const noexcept {
    if (!full || !order->ascending) return false;
    switch (order->sort) {
      case VTL_SORT_NAME:
      case VTL_SORT_PATH:
        return false;
      case VTL_SORT_SIZE:
        return order->idx->recs[bar.rec].size == 0;
      case VTL_SORT_MTIME:
        return order->idx->recs[bar.rec].mtime == 0;
      default:
        return bar.cls == kClassExact && exact_same_name;
    }
  }
};

// Runs fn(k) for every k below T on up to `threads` threads, the calling
// thread among them (see run_tasks_on). An fn that takes two arguments is
// also told the task the same thread did before (kNoTask for its first),
// and is called once more with k = kNoTask after the thread's last task.
template <typename Fn>
void run_tasks(uint64_t T, uint64_t threads, Fn &fn) noexcept {
  auto call = [](void *ctx, uint64_t k, uint64_t prev) noexcept {
    Fn &f = *static_cast<Fn *>(ctx);
    if constexpr (std::is_invocable_v<Fn &, uint64_t, uint64_t>)
      f(k, prev);
    else if (k != kNoTask)
      f(k);
  };
  run_tasks_on(T, threads, call, &fn);
}

// T tasks on as many threads.
template <typename Fn>
void run_tasks(uint64_t T, Fn &fn) noexcept {
  run_tasks(T, T, fn);
}

// Slices of the records per search thread (see run_search).
constexpr uint64_t kSlicesPerThread = 4;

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
  HitList hits;                 // the slice's best hits so far
  // Fuzzy names first (see run_search): judge only the records whose name
  // holds the one term's bytes in order, and count their hits.
  bool fuzzy_names;
  uint64_t name_hits;
  bool visited;  // every record of the slice was judged (visit_slice)
  const uint32_t *parents;  // every record's folder packed (current aids), or null
  const PoolFilter *filter; // the name pool's filter (current aids), or null
  uint64_t prev;            // the task its thread did before, or kNoTask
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
    // The classes the record could earn; a record that could not enter
    // even with the best of them is not judged.
    const bool any_name = m.nterms == 0 || m.mode == VTL_MODE_SUBSTRING;
    const uint8_t lo = any_name ? kClassExact : kClassName;
    const uint8_t hi = m.nterms == 0 ? kClassExact : any_name ? kClassName : kClassDirPath;
    if (!t.hits.admits_any(static_cast<uint32_t>(i), lo, hi)) continue;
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
// counting the names in between; farther ones by galloping, unless the
// finder counted the names as it searched.
constexpr uint64_t kCountNamesMax = 4096;
constexpr uint64_t kUncounted = UINT64_MAX;  // no count of names at hand

/*
 * The greatest index in [from, end) whose offset (off(i), kNone for a
 * deleted record) is not above p, for offsets that grow with the index:
 * names or folder paths lie one after another in their pool, from `pos` on
 * (where the entry `from` normally starts), each ending in a NUL. So when p
 * is close, the entry is normally `from` plus the NULs in pool[pos, p),
 * which is taken when its own offset and the next one say so; otherwise
 * the offsets are searched, galloping from `from` (occurrences only move
 * on). `counted`, when known, is that number of NULs (a finder counted them
 * as it searched). False when the search meets a deleted record. The caller checks
 * that the entry found really holds p.
 */
template <typename Off>
bool map_back(Off off, uint64_t from, uint64_t end, const char *pool, uint64_t pos,
              uint64_t p, uint64_t *out, uint64_t counted = kUncounted) noexcept {
  if (counted != kUncounted || p - pos <= kCountNamesMax) {
    const uint64_t g =
        from + (counted != kUncounted ? counted : count_nuls(pool + pos, static_cast<size_t>(p - pos)));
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

// A place in the first name in [s, end) (names end in a NUL) that holds
// term[0 .. m) in order, or null when none does. Taking the first place of
// term[0] in a name and each later byte at its earliest place after the
// previous one finds a match when there is one.
// With Fold, the pool's bytes are compared folded (an unfolded pool).
template <bool Fold>
const char *find_fuzzy_name_bytes(const char *term, size_t m, const char *s,
                                  const char *end) noexcept {
  auto byte = [](char c) noexcept { return Fold ? fold_byte(c) : c; };
  while (s < end) {
    const char *a;
    if constexpr (Fold) {
      a = s;
      while (a < end && fold_byte(*a) != term[0]) ++a;
      if (a == end) return nullptr;
    } else {
      a = static_cast<const char *>(memchr(s, term[0], static_cast<size_t>(end - s)));
      if (!a) return nullptr;
    }
    if (m == 1) return a;
    size_t k = 1;
    const char *q = a + 1;
    for (; q < end && *q; ++q)
      if (byte(*q) == term[k] && ++k == m) return q;
    s = q + 1;  // behind the name's NUL
  }
  return nullptr;
}


// Terms up to this long are looked for 64 bytes at a time.
constexpr size_t kFuzzyBlockTermMax = 16;

/*
 * find_fuzzy_name, 64 bytes at a time: E[k] marks the places where term[k]
 * ends a match of term[0 .. k] inside its name. Places after a mark up to
 * the name's NUL are filled in one addition: adding a mark to the mask of
 * non-NUL bytes carries through the rest of the name and stops at its NUL,
 * and the bits the carry changed are those places. A carry out of the top
 * bit (or a mark on the last byte) reaches into the next 64 bytes. The
 * first place where the whole term ends belongs to the first name that
 * holds it.
 *
 * The masks of a block come from 16-byte registers, or from 32- or 64-byte
 * ones where the processor has them (chosen once, at the first call); the
 * steps over the masks are the same for all.
 */
// Inlined into each caller, so it is compiled for that caller's registers.
// M, when not 0, is the term's length known when compiling: the steps are
// then unrolled and the carries stay in registers.
template <size_t M, typename Masks>
__attribute__((always_inline)) inline const char *fuzzy_blocks_of(const Masks &mk, size_t m, const char *s, const char *end) noexcept {
  if constexpr (M != 0) m = M;
  uint64_t carry[M ? M : kFuzzyBlockTermMax] = {};  // carry[k]: term[0 .. k) matched before the block
  alignas(64) char tail[64];
  for (const char *b = s; b < end; b += 64) {
    fetch_ahead(b, end);
    const char *p = b;
    if (end - b < 64) {
      // The last bytes, padded with NULs, which end names and match no byte.
      memset(tail, 0, sizeof tail);
      memcpy(tail, b, static_cast<size_t>(end - b));
      p = tail;
    }
    typename Masks::Block x;
    mk.load(p, &x);
    const uint64_t live = mk.live(x);
    uint64_t e = mk.eq(x, 0);
#pragma GCC unroll 16
    for (size_t k = 1; k < m; ++k) {
      const uint64_t seeds = ((e << 1) | carry[k]) & live;
      const uint64_t sum = live + seeds;
      carry[k] = (e >> 63) | (sum < live ? 1u : 0u);
      const uint64_t after = (sum ^ live) | seeds;
      e = mk.eq(x, k) & after;
    }
    if (e) return b + __builtin_ctzll(e);
  }
  return nullptr;
}

// The usual lengths of a term each get their own unrolled steps.
template <typename Masks>
__attribute__((always_inline)) inline const char *fuzzy_blocks(const Masks &mk, size_t m, const char *s, const char *end) noexcept {
  switch (m) {
    case 2: return fuzzy_blocks_of<2>(mk, m, s, end);
    case 3: return fuzzy_blocks_of<3>(mk, m, s, end);
    case 4: return fuzzy_blocks_of<4>(mk, m, s, end);
    case 5: return fuzzy_blocks_of<5>(mk, m, s, end);
    case 6: return fuzzy_blocks_of<6>(mk, m, s, end);
    default: return fuzzy_blocks_of<0>(mk, m, s, end);
  }
}

#if defined(__SSE2__)
template <bool Fold>
struct Masks16 {
  struct Block {
    __m128i v[4];
  };
  __m128i want[kFuzzyBlockTermMax];
  Masks16(const char *term, size_t m) noexcept {
    for (size_t k = 0; k < m; ++k) want[k] = _mm_set1_epi8(term[k]);
  }
  void load(const char *p, Block *x) const noexcept {
    // An unfolded pool: the block is folded once for every term byte.
    for (int k = 0; k < 4; ++k) x->v[k] = load16<Fold>(p + 16 * k);
  }
  static uint64_t mask(const Block &x, __m128i c) noexcept {
    uint64_t r = 0;
    for (int k = 0; k < 4; ++k)
      r |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x.v[k], c))))
           << (16 * k);
    return r;
  }
  uint64_t live(const Block &x) const noexcept { return ~mask(x, _mm_setzero_si128()); }
  uint64_t eq(const Block &x, size_t k) const noexcept { return mask(x, want[k]); }
};
#endif

#if defined(VTL_WIDE_FUZZY)

template <bool Fold>
struct Masks32 {
  struct Block {
    __m256i lo, hi;
  };
  __m256i want[kFuzzyBlockTermMax];
  __attribute__((target("avx2"))) Masks32(const char *term, size_t m) noexcept {
    for (size_t k = 0; k < m; ++k) want[k] = _mm256_set1_epi8(term[k]);
  }
  __attribute__((target("avx2"))) static void load32(const char *p, __m256i *out) noexcept {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    if constexpr (!Fold) {
      *out = x;
    } else {
      // As load16: 'A'..'Z' moved to the lowest 26 signed byte values.
      const __m256i caps = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(-128 + 26)),
                                             _mm256_add_epi8(x, _mm256_set1_epi8(0x3F)));
      *out = _mm256_or_si256(x, _mm256_and_si256(caps, _mm256_set1_epi8(0x20)));
    }
  }
  __attribute__((target("avx2"))) void load(const char *p, Block *x) const noexcept {
    load32(p, &x->lo);
    load32(p + 32, &x->hi);
  }
  __attribute__((target("avx2"))) static uint64_t mask(const Block &x, __m256i c) noexcept {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x.lo, c)))) |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x.hi, c))))
               << 32;
  }
  __attribute__((target("avx2"))) uint64_t live(const Block &x) const noexcept {
    return ~mask(x, _mm256_setzero_si256());
  }
  __attribute__((target("avx2"))) uint64_t eq(const Block &x, size_t k) const noexcept {
    return mask(x, want[k]);
  }
};

template <bool Fold>
struct Masks64 {
  using Block = __m512i;
  __m512i want[kFuzzyBlockTermMax];
  __attribute__((target("avx512bw"))) Masks64(const char *term, size_t m) noexcept {
    for (size_t k = 0; k < m; ++k) want[k] = _mm512_set1_epi8(term[k]);
  }
  __attribute__((target("avx512bw"))) void load(const char *p, Block *out) const noexcept {
    const __m512i x = _mm512_loadu_si512(p);
    if constexpr (!Fold) {
      *out = x;
    } else {
      const __mmask64 caps = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(x, _mm512_set1_epi8('A')),
                                                    _mm512_set1_epi8(26));
      *out = _mm512_mask_add_epi8(x, caps, x, _mm512_set1_epi8(0x20));
    }
  }
  __attribute__((target("avx512bw"))) uint64_t live(const Block &x) const noexcept {
    return _mm512_test_epi8_mask(x, x);
  }
  __attribute__((target("avx512bw"))) uint64_t eq(const Block &x, size_t k) const noexcept {
    return _mm512_cmpeq_epi8_mask(x, want[k]);
  }
};

template <bool Fold>
__attribute__((target("avx2"))) const char *fuzzy_blocks32(const char *term, size_t m, const char *s,
                                                            const char *end) noexcept {
  return fuzzy_blocks(Masks32<Fold>(term, m), m, s, end);
}
template <bool Fold>
__attribute__((target("avx512bw"))) const char *fuzzy_blocks64(const char *term, size_t m,
                                                                const char *s, const char *end) noexcept {
  return fuzzy_blocks(Masks64<Fold>(term, m), m, s, end);
}
#endif

using FuzzyFinder = const char *(*)(const char *, size_t, const char *, const char *) noexcept;

template <bool Fold>
const char *fuzzy_blocks16(const char *term, size_t m, const char *s, const char *end) noexcept {
#if defined(__SSE2__)
  return fuzzy_blocks(Masks16<Fold>(term, m), m, s, end);
#else
  return find_fuzzy_name_bytes<Fold>(term, m, s, end);
#endif
}

// The widest registers the processor has, or those the test seam asks for
// (1: 16 bytes, 2: 32, 3: 64, where the processor has them).
template <bool Fold>
FuzzyFinder pick_fuzzy_finder(int want) noexcept {
#if defined(VTL_WIDE_FUZZY)
  __builtin_cpu_init();
  const bool has64 = __builtin_cpu_supports("avx512bw");
  const bool has32 = __builtin_cpu_supports("avx2");
  if (has64 && (want == 0 || want == 3)) return fuzzy_blocks64<Fold>;
  if (has32 && (want == 0 || want >= 2)) return fuzzy_blocks32<Fold>;
#else
  (void)want;
#endif
  return fuzzy_blocks16<Fold>;
}

template <bool Fold>
const char *find_fuzzy_name(const char *term, size_t m, const char *s, const char *end) noexcept {
  if (m < 2 || m > kFuzzyBlockTermMax) return find_fuzzy_name_bytes<Fold>(term, m, s, end);
  const int want = search_hooks().fuzzy_width;
  if (want != 0) return pick_fuzzy_finder<Fold>(want)(term, m, s, end);
  static const FuzzyFinder best = pick_fuzzy_finder<Fold>(0);
  return best(term, m, s, end);
}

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
// What judging one occurrence's record came to: go on, the task is done,
// or the handle failed a check (the slice is judged record by record).
enum class Took { kOn, kDone, kBad };

// Names the finder hands over at a time in a batch (see pool_scan).
constexpr size_t kBatch = 32;

// A slice's search guesses that only names beginning with the first term
// will fill its list (see pool_scan) after a 1 / kGuessAfter share of its
// bytes, when they promise kGuessMargin times as many as the list keeps.
constexpr uint64_t kGuessAfter = 32;
constexpr uint64_t kGuessMargin = 3;

// Passes over every record's folder ask for the record this far ahead.
constexpr uint64_t kRecsAhead = 64;

// A pool scan that has met kDenseAfter records, at most kDenseGap records
// apart on average, asks for the records 4 * kRecsAhead ahead of it.
constexpr uint64_t kDenseAfter = 16;
constexpr uint64_t kDenseGap = 48;

// Records under marked folders are listed through the aids only while the
// folders hold at most 1 / kUnderShare of the records; more are found
// sooner by looking at every record's folder.
constexpr uint64_t kUnderShare = 32;

Scan pool_scan(Task &t) noexcept {
  const Matcher &m = *t.m;
  const vtl_index *idx = m.idx;
  const Rec *recs = idx->recs;
  const bool wild = m.mode == VTL_MODE_WILDCARD;
  const bool fuzzy = m.mode == VTL_MODE_FUZZY;
  const bool fuzzy_names = fuzzy && t.fuzzy_names;
  const uint32_t b = t.rec_begin, e = t.rec_end;
  // Bytes of the sought text in front of the name, and inside it.
  const uint64_t lead = wild ? m.probe.lead : 0;
  const uint64_t core = wild ? m.probe.core_len : fuzzy ? 1 : m.nd[0].len;
  // Fuzzy mode: records under marked folders are judged too.
  const uint64_t *dir_bits = fuzzy && !fuzzy_names ? m.gate_dirs : nullptr;
  // Fuzzy mode behind the gate (the folders satisfying its term are marked).
  const bool gated = fuzzy && !fuzzy_names;
  const Needle &gate_term = m.nd[fuzzy ? m.gate_term : 0];

  // The slice's byte range: its first name up to the end of its last one.
  size_t last_len;
  if (recs[b].name_off == kNone || !rec_name_lc(idx, e - 1, &last_len))
    return Scan::kFallBack;
  const uint64_t byte_begin = recs[b].name_off;
  const uint64_t byte_end = recs[e - 1].name_off + last_len + 1;
  if (byte_end <= byte_begin || byte_end > idx->names_len) return Scan::kFallBack;

  // A mapped handle's pool is searched unfolded, its bytes folded as read.
  const bool folded = pools_folded(idx);
  const char *pool = folded ? idx->names_lc : idx->names;
  PathMemo memo;
  // Judges record i, whose name (as it lies in `pool`) holds the sought
  // text at `at` (in wildcard mode: unless `unsought`); true once the task
  // is full. An unfolded pool's name is folded only for a record that could
  // still enter.
  auto judge = [&](uint64_t i, const char *name, size_t nlen, uint64_t at,
                   bool unsought = false) noexcept {
    const Rec &r = recs[i];
    int cls;
    if (wild || fuzzy) {
      // Such a record earns class 2 (a name match) or 3 (a path match).
      if (!t.hits.admits_any(static_cast<uint32_t>(i), kClassName, kClassDirPath)) return false;
      if (!pass_filter(idx, m.q, r, nlen)) return false;
      if (!folded && !(name = folded_name_copy(name, nlen))) return false;
      // Behind the gate, the gate's term is met by the name or by a marked
      // folder's path; neither, and the record cannot match.
      if (gated && !fuzzy_match(gate_term.p, gate_term.len, name, nlen) &&
          !(dir_bits && r.parent < idx->ndir && (dir_bits[r.parent / 64] >> (r.parent % 64) & 1)))
        return false;
      cls = wild && m.probe_decides && !unsought ? kClassName
                                                 : pattern_class(m, RecView{name, nlen, r.parent}, memo);
      if (cls == kClassName) ++t.name_hits;
    } else {
      cls = substring_class(m, RecView{name, nlen, r.parent}, static_cast<size_t>(at - r.name_off));
      const Hit h = t.hits.order->hit(static_cast<uint32_t>(i), static_cast<uint8_t>(cls));
      if (!t.hits.admits(h)) return false;
      if (!folded && !(name = folded_name_copy(name, nlen))) return false;
      if (!rest_terms_match(m, RecView{name, nlen, r.parent}, 1, memo) ||
          !pass_filter(idx, m.q, r, nlen))
        return false;
      return t.hits.add(h);
    }
    return cls >= 0 && t.hits.add(static_cast<uint32_t>(i), static_cast<uint8_t>(cls));
  };

  // Judges the records in [from, end) under marked folders; true once the
  // task is full.
  auto judge_marked = [&](uint64_t from, uint64_t end) noexcept {
    if (m.gate_recs) {
      // Only the records under marked folders, listed by the aids.
      const uint32_t *last = m.gate_recs + m.ngate_recs;
      for (const uint32_t *c = std::lower_bound(m.gate_recs, last, from); c < last && *c < end; ++c) {
        size_t nlen;
        const char *name = rec_name_lc(idx, *c, &nlen);
        if (name && judge(*c, name, nlen, 0, true)) return true;
      }
      return false;
    }
    const uint32_t *parents = t.parents;
    for (uint64_t i = from; i < end; ++i) {
      if (!parents && i + kRecsAhead < end) __builtin_prefetch(&recs[i + kRecsAhead]);
      const uint32_t d = parents ? parents[i] : recs[i].parent;
      if (d >= idx->ndir || !(dir_bits[d / 64] & (1ull << (d % 64)))) continue;
      size_t nlen;
      const char *name = rec_name_pooled(idx, i, &nlen);
      if (name && judge(i, name, nlen, 0, true)) return true;
    }
    return false;
  };

  uint64_t pos = byte_begin;   // where the next search starts
  uint64_t from = b;           // records before this one are judged
  uint64_t from_pos = pos;     // where record `from`'s name normally starts
  uint64_t passed = 0;         // NULs in pool[from_pos, pos), when known
  if (wild) {
    size_t nlen;
    const char *name = rec_name_pooled(idx, b, &nlen);
    if (!name) return Scan::kFallBack;
    if (judge(b, name, nlen, byte_begin, true)) return Scan::kDone;
    pos = from_pos = byte_begin + nlen + 1;
    from = b + 1;
  }
  // With the name pool's filter, only the runs of blocks that may hold the
  // sought bytes are searched: records whose names start in other blocks
  // cannot hold them, exactly as if the search had passed over them.
  Sought sought;
  if (wild) {
    for (uint32_t j = 0, run = 0; j <= m.probe.len; ++j) {
      if (j == m.probe.len || m.probe.free_byte[j] || m.probe.bytes[j] == '\0') {
        sought.add_run(m.probe.bytes + run, j - run);
        run = j + 1;
      }
    }
  } else if (fuzzy_names) {
    for (uint32_t j = 0; j < m.nd[0].len; ++j) sought.add_byte(m.nd[0].p[j]);
  } else if (fuzzy) {
    // A name that meets the gate's term holds every byte of it.
    for (uint32_t j = 0; j < gate_term.len; ++j) sought.add_byte(gate_term.p[j]);
  } else {
    sought.add_run(m.nd[0].p, m.nd[0].len);
  }
  const BlockRuns runs(folded ? t.filter : nullptr, sought, byte_begin, byte_end);

  // Substring mode: once only names that begin with the first term can
  // enter (see HitList::only_name_starts), the search looks for a NUL
  // followed by the term, a name's start, from the NUL in front of `pos`,
  // and passes over the names that hold the term elsewhere, as the list
  // would turn them away. (A name there whose offset follows no NUL, which
  // only a damaged file can hold, is passed over too.)
  char starts_text[kQueryBufLen + 1];
  Needle starts{};
  if (!wild && !fuzzy && t.hits.order->ascending && relevance_sort(t.hits.order->sort)) {
    starts_text[0] = '\0';
    memcpy(starts_text + 1, m.nd[0].p, m.nd[0].len);
    starts = make_needle(starts_text, m.nd[0].len + 1, idx->byte_freq);
  }

  // Where the key depends on the name alone (HitOrder::name_keyed), a full
  // list turns a hit away before its record is looked up: the name is the
  // bytes between the NULs around the occurrence, and a key worse than the
  // bar's cannot enter. The search then goes on behind that name, and the
  // records passed over are mapped later, from `from`. (Where a record's
  // offset follows no NUL, which only a damaged file holds, its hit is
  // judged by the bytes from the NUL in front of it.) Not behind the fuzzy
  // gate, which judges the records under marked folders in between, nor
  // with the filter's runs (which come with aids, and so never here), which
  // move on from `from`.
  const bool name_keys = t.hits.order->name_keyed() && !dir_bits && !runs.active();
  const uint8_t pattern_cls = t.hits.order->ascending ? kClassName : kClassDirPath;

  // A guess, without aids: when the names met so far that begin with the
  // first term promise, at their rate, kGuessMargin times `max` of them in
  // the slice, the search looks for name starts only from there on, before
  // the list is full of them. Should the list still take other names at the
  // slice's end (the filters turned many away, or they were fewer than
  // promised), the rest of the slice is searched again for the names that
  // hold the term elsewhere, passing over those that begin with it.
  const bool may_guess = starts.len && name_keys;
  const uint64_t span = byte_end - byte_begin;
  bool guessing = false, rest = false;
  uint64_t starts_met = 0;  // hits at a name's start met before the guess
  uint64_t guess_pos = 0, guess_from = 0, guess_from_pos = 0, guess_passed = 0;
  auto rest_of_guess = [&]() noexcept {
    if (!guessing || t.hits.only_name_starts()) return false;
    guessing = false;
    rest = true;
    pos = guess_pos;
    from = guess_from;
    from_pos = guess_from_pos;
    passed = guess_passed;
    return true;
  };

  // Maps an occurrence at p to its record, checks it and judges the record;
  // the search then goes on behind its name. `counted`: as for map_back.
  auto take = [&](uint64_t p, uint64_t counted) noexcept {
    // The greatest name_off not above p.
    uint64_t lo;
    auto name_off = [recs](uint64_t i) noexcept { return recs[i].name_off; };
    if (!map_back(name_off, from, e, pool, from_pos, p, &lo, counted)) return Took::kBad;
    // The record must hold the whole occurrence; its name must lie entirely
    // behind the search start (so this is its first occurrence) and follow a
    // NUL (so it is not the tail of another name).
    size_t nlen;
    const char *name = rec_name_pooled(idx, lo, &nlen);
    const uint32_t off = recs[lo].name_off;
    if (!name || off < pos || (off > 0 && pool[off - 1] != '\0') || p + core > off + nlen)
      return Took::kBad;
    if (dir_bits && judge_marked(from, lo)) return Took::kDone;
    if (judge(lo, name, nlen, p)) return Took::kDone;
    pos = from_pos = off + nlen + 1;
    passed = 0;
    from = lo + 1;
    return Took::kOn;
  };

  // Substring and wildcard mode, where no hit is turned away by its name
  // alone: the finder hands over the next kBatch names that hold the first
  // term (or the probe) at once, with the names in front of each counted,
  // which tells each one's record; those records are asked for before the
  // first is judged, so their waits for memory overlap.
  const bool batch = !fuzzy && !name_keys;
  auto find_batch = [&](const char *text, size_t n, uint32_t *at, uint64_t *nuls) noexcept {
    if (wild)
      return folded ? find_probe_firsts(m.probe, text, n, at, nuls, kBatch)
                    : find_probe_firsts_folding(m.probe, text, n, at, nuls, kBatch);
    return folded ? find_firsts(m.nd[0], text, n, at, nuls, kBatch)
                  : find_firsts_folding(m.nd[0], text, n, at, nuls, kBatch);
  };

  uint64_t met = 0;                                        // records mapped and judged
  const char *ahead = reinterpret_cast<const char *>(recs + b);  // asked for up to here
  while ((pos < byte_end && from < e) || rest_of_guess()) {
    if (may_guess && !guessing && !rest && !t.hits.only_name_starts()) {
      // Only where the name-start finder can go on (behind a NUL), so
      // that every hit met while guessing is at a name's start.
      const uint64_t done = pos - byte_begin;
      if (done > 0 && done >= span / kGuessAfter && pool[pos - 1] == '\0' &&
          starts_met * span >= kGuessMargin * t.hits.max * done) {
        guessing = true;
        guess_pos = pos;
        guess_from = from;
        guess_from_pos = from_pos;
        guess_passed = passed;
      }
    }
    uint64_t stop = byte_end;  // the search ends here
    uint64_t behind = e;       // the first record whose name starts at `stop`
    if (runs.active()) {
      uint64_t c, c2;
      if (!runs.next(pos, &c, &c2)) break;
      const uint64_t at = std::min<uint64_t>(std::max<uint64_t>(from, runs.first(c)), e);
      if (at > from) {
        if (dir_bits && judge_marked(from, at)) return Scan::kDone;
        from = at;
        if (from == e) break;
        if (recs[from].name_off == kNone || recs[from].name_off < pos) return Scan::kFallBack;
        pos = from_pos = recs[from].name_off;
        passed = 0;
      }
      behind = std::min<uint64_t>(runs.first(c2), e);
      if (behind < e) {
        stop = recs[behind].name_off;
        if (stop == kNone || stop < pos || stop > byte_end) return Scan::kFallBack;
      }
    }
    if (batch && passed != kUncounted &&
        !(starts.len && pos > 0 && pool[pos - 1] == '\0' && t.hits.only_name_starts())) {
      uint32_t at[kBatch];
      uint64_t nuls[kBatch];
      // From `lead` bytes early, for a probe's leading NUL; the names are
      // counted from there, the NUL at pos - 1 among them.
      const uint64_t base = pos - lead;
      const size_t got = find_batch(pool + base, stop - base, at, nuls);
      // The name k names behind `pos` is record `first` + k, unless the
      // handle breaks the order (map_back checks).
      const uint64_t first = from + passed - (lead && pool[pos - 1] == '\0');
      for (size_t j = 0; j < got; ++j)
        if (first + nuls[j] < e) t.hits.order->prefetch(static_cast<uint32_t>(first + nuls[j]));
      for (size_t j = 0; j < got; ++j) {
        const uint64_t g = first + nuls[j];
        const Took took = take(base + at[j] + lead, g >= from ? g - from : kUncounted);
        if (took != Took::kOn) return took == Took::kDone ? Scan::kDone : Scan::kFallBack;
      }
      if (got == kBatch) continue;
      // No name left in front of `stop` holds the term.
      if (behind == e) break;
      from = behind;
      pos = from_pos = stop;
      passed = 0;
      continue;
    }
    const char *occ;
    uint64_t counted = kUncounted;  // NULs in pool[from_pos, occurrence), when known
    if (wild) {
      const char *at = pool + pos - lead;
      const size_t n = stop - (pos - lead);
      uint64_t *nuls = pos == from_pos ? &counted : nullptr;
      occ = folded ? find_probe(m.probe, at, n, nuls) : find_probe_folding(m.probe, at, n, nuls);
      // Counted from pos - lead up to the probe's start: the names from pos
      // to the place hold a NUL less at pos - 1 and one more at the probe's
      // leading NUL.
      if (occ && nuls && lead) counted = counted - (pool[pos - 1] == '\0') + (*occ == '\0');
    } else if (fuzzy_names) {
      occ = folded ? find_fuzzy_name<false>(m.nd[0].p, m.nd[0].len, pool + pos, pool + stop)
                   : find_fuzzy_name<true>(m.nd[0].p, m.nd[0].len, pool + pos, pool + stop);
    } else if (starts.len && pos > 0 && pool[pos - 1] == '\0' &&
               (guessing || t.hits.only_name_starts())) {
      // Counted from the NUL at pos - 1 up to the one in front of the name:
      // as many as lie in [pos, the name's start).
      const char *at = pool + pos - 1;
      const size_t n = stop - pos + 1;
      uint64_t rel = 0;
      uint64_t *nuls = passed != kUncounted ? &rel : nullptr;
      occ = folded ? find(starts, at, n, nuls) : find_folding(starts, at, n, nuls);
      if (occ && nuls) counted = passed + rel;
      if (occ) ++occ;  // the name's first byte
    } else {
      // The finder counts the names it passes over whenever those from
      // record `from`'s name up to `pos` are counted (`passed`).
      const Needle &nd = fuzzy ? m.gate : m.nd[0];
      uint64_t rel = 0;
      uint64_t *nuls = passed != kUncounted ? &rel : nullptr;
      occ = folded ? find(nd, pool + pos, stop - pos, nuls)
                   : find_folding(nd, pool + pos, stop - pos, nuls);
      if (occ && nuls) counted = passed + rel;
    }
    if (!occ) {
      if (behind == e) {
        if (rest_of_guess()) continue;
        break;
      }
      // Nothing in this run: on to the next one.
      if (dir_bits && judge_marked(from, behind)) return Scan::kDone;
      from = behind;
      pos = from_pos = stop;
      passed = 0;
      continue;
    }
    const uint64_t p = static_cast<uint64_t>(occ - pool) + lead;

    if (name_keys) {
      uint64_t s = p;
      while (s > pos && pool[s - 1] != '\0') --s;
      const bool at_start = !wild && !fuzzy && p == s;
      if (at_start && !guessing) ++starts_met;
      // Substring mode: the name is the term (p is its start, and a NUL
      // follows the term), begins with it, or holds it elsewhere. After a
      // guess, the names that begin with the term were offered already.
      const uint8_t cls = wild || fuzzy          ? pattern_cls
                          : !at_start            ? uint8_t{kClassName}
                          : pool[s + core] == 0 ? uint8_t{kClassExact}
                                                 : uint8_t{kClassPrefix};
      auto beaten = [&]() noexcept {
        const uint64_t key = t.hits.order->name_key(s, cls);
        return (t.hits.full && key > t.hits.bar.key) ||
               (t.hits.has_inherited && key > t.hits.inherited.key);
      };
      if ((rest && at_start) || ((t.hits.full || t.hits.has_inherited) && beaten())) {
        const char *z = static_cast<const char *>(memchr(pool + p + core, '\0', byte_end - (p + core)));
        if (!z) return Scan::kFallBack;
        pos = static_cast<uint64_t>(z - pool) + 1;
        // The names passed over stay counted: those in front of this one,
        // and this one (a probe's count is of another kind).
        passed = counted != kUncounted && !wild ? counted + 1 : kUncounted;
        continue;
      }
    }

    const Took took = take(p, counted);
    if (took != Took::kOn) return took == Took::kDone ? Scan::kDone : Scan::kFallBack;
    // Where the records met come close together, the records ahead are
    // asked for before the search reaches them: each would otherwise be a
    // wait for memory of its own.
    if (++met >= kDenseAfter && from - b < met * kDenseGap) {
      const char *want = reinterpret_cast<const char *>(recs + std::min<uint64_t>(from + kRecsAhead * 4, e));
      if (ahead < reinterpret_cast<const char *>(recs + from)) ahead = reinterpret_cast<const char *>(recs + from);
      for (; ahead < want; ahead += 64) __builtin_prefetch(ahead);
    }
  }
  if (dir_bits) judge_marked(from, e);
  return Scan::kDone;
}

void *worker(void *arg) noexcept {
  Task &t = *static_cast<Task *>(arg);
  const Matcher &m = *t.m;
  if (m.nterms > 0 && (m.mode == VTL_MODE_SUBSTRING ||
                       (m.mode == VTL_MODE_WILDCARD && m.has_probe) ||
                       (m.mode == VTL_MODE_FUZZY && (m.has_gate || t.fuzzy_names)))) {
    if (pool_scan(t) == Scan::kDone) return nullptr;
    t.hits.clear();
    t.name_hits = 0;  // visit_slice does not count them
  }
  t.visited = true;
  visit_slice(t);
  return nullptr;
}

// Fuzzy names first, once the names fell short (see run_search): adds to
// the task's list, which holds its slice's name hits, the records of the
// slice under folders marked in gate_dirs that match through the path
// alone (class 3). A record whose name holds the term was judged already;
// so was every record of a slice judged one by one.
void judge_under_paths(Task &t) noexcept {
  if (t.visited) return;
  const Matcher &m = *t.m;
  const vtl_index *idx = m.idx;
  PathMemo memo;
  auto judge = [&](uint64_t i) noexcept {
    size_t nlen;
    const char *name = rec_name_lc(idx, i, &nlen);
    if (!name || !t.hits.admits(static_cast<uint32_t>(i), kClassDirPath)) return false;
    const Rec &r = idx->recs[i];
    if (!pass_filter(idx, m.q, r, nlen)) return false;
    const int cls = pattern_class(m, RecView{name, nlen, r.parent}, memo);
    return cls == kClassDirPath && t.hits.add(static_cast<uint32_t>(i), kClassDirPath);
  };
  if (m.gate_recs) {
    const uint32_t *last = m.gate_recs + m.ngate_recs;
    for (const uint32_t *c = std::lower_bound(m.gate_recs, last, t.rec_begin); c < last && *c < t.rec_end; ++c)
      if (judge(*c)) return;
    return;
  }
  const uint64_t *bits = m.gate_dirs;
  for (uint64_t i = t.rec_begin; i < t.rec_end; ++i) {
    const uint32_t d = t.parents ? t.parents[i] : idx->recs[i].parent;
    if (d < idx->ndir && (bits[d / 64] >> (d % 64) & 1) && judge(i)) return;
  }
}

// ---- Short-result pass ----------------------------------------------------------------

// Sets the bit of every folder entry whose folded path holds `nd` and
// passes `keep` (given the whole path); returns whether it set any. Like
// the pool scan, it maps occurrences in dpaths_lc back to entries by
// path_off and checks each mapping; a folder pool that does not map cleanly
// is tested entry by entry instead.
template <typename Keep>
bool mark_dirs(const vtl_index *idx, const Needle &nd, Keep keep, uint64_t *bits,
               const Aids *aids, const Needle *holds_all = nullptr) noexcept {
  const Dir *dirs = idx->dirs;
  const uint64_t ndir = idx->ndir;
  bool any = false;
  auto set = [bits, &any](uint64_t d) noexcept {
    bits[d / 64] |= 1ull << (d % 64);
    any = true;
  };

  // A mapped handle's pool is searched unfolded, its bytes folded as read,
  // and `keep` is given the folded copy of the path.
  const bool folded = pools_folded(idx);
  const char *pool = folded ? idx->dpaths_lc : idx->dpaths;
  // With current aids (whose pools are folded), only the runs of blocks of
  // the folder pool that may hold the needle are searched (as in pool_scan).
  // `holds_all`, when given, has bytes every path that `keep` passes holds.
  Sought sought;
  sought.add_run(nd.p, nd.len);
  for (uint32_t j = 0; holds_all && j < holds_all->len; ++j) sought.add_byte(holds_all->p[j]);
  const BlockRuns runs(aids && folded ? &aids->dirs : nullptr, sought, 0, idx->dpaths_len);
  uint64_t pos = 0, from = 0;
  bool clean = true;
  while (pos < idx->dpaths_len && from < ndir) {
    uint64_t stop = idx->dpaths_len, behind = ndir;
    if (runs.active()) {
      uint64_t c, c2;
      if (!runs.next(pos, &c, &c2)) break;
      const uint64_t at = std::min<uint64_t>(std::max<uint64_t>(from, runs.first(c)), ndir);
      if (at > from) {
        from = at;
        if (from == ndir) break;
        if (dirs[from].path_off < pos) {
          clean = false;
          break;
        }
        pos = dirs[from].path_off;
      }
      behind = std::min<uint64_t>(runs.first(c2), ndir);
      if (behind < ndir) {
        stop = dirs[behind].path_off;
        if (stop < pos || stop > idx->dpaths_len) {
          clean = false;
          break;
        }
      }
    }
    const char *occ = folded ? find(nd, pool + pos, stop - pos)
                             : find_folding(nd, pool + pos, stop - pos);
    if (!occ) {
      if (behind == ndir) break;
      from = behind;
      pos = stop;
      continue;
    }
    const uint64_t p = static_cast<uint64_t>(occ - pool);
    uint64_t lo;
    auto path_off = [dirs](uint64_t i) noexcept { return dirs[i].path_off; };
    if (!map_back(path_off, from, ndir, pool, pos, p, &lo)) {
      clean = false;
      break;
    }
    const Dir &d = dirs[lo];
    uint64_t end = static_cast<uint64_t>(d.path_off) + d.path_len;
    if (d.path_off < pos || (d.path_off > 0 && pool[d.path_off - 1] != '\0') ||
        p + nd.len > end || end > idx->dpaths_len) {
      clean = false;
      break;
    }
    size_t plen;
    const char *path = folded ? pool + d.path_off
                              : dir_path_lc(idx, static_cast<uint32_t>(lo), &plen);
    if (path && keep(path, static_cast<size_t>(d.path_len))) set(lo);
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
// with class 3: the records are visited in T slices at once, each keeping
// its best hits in parts[k] (set up by the caller); a slice whose list is
// full takes later records only when they beat its worst one. With current
// aids the records' folders are read from their packed copy (4 bytes a
// record instead of 24).
void dir_path_pass(const Matcher &m, const Aids *aids, uint64_t T, HitList *parts) noexcept {
  const vtl_index *idx = m.idx;
  if (idx->ndir == 0) return;
  uint64_t *bits = static_cast<uint64_t *>(calloc((idx->ndir + 63) / 64, sizeof(uint64_t)));
  if (!bits) return;
  // Nothing to visit when no folder path holds the first term.
  auto any_path = [](const char *, size_t) noexcept { return true; };
  if (!mark_dirs(idx, m.nd[0], any_path, bits, aids)) {
    free(bits);
    return;
  }
  // With current aids and few records under the marked folders, only those
  // are visited.
  uint32_t *under = nullptr;
  uint64_t nunder = 0;
  if (aids && !records_under(*aids, bits, idx->nrec / kUnderShare, &under, &nunder)) under = nullptr;
  auto visit = [&](uint64_t k) noexcept {
    uint32_t begin, end;
    slice(idx->nrec, T, k, &begin, &end);
    HitList &hits = parts[k];
    PathMemo memo;
    const uint32_t *parents = aids ? aids->parent : nullptr;
    const uint64_t ndir = idx->ndir;
    const uint32_t *c = under ? std::lower_bound(under, under + nunder, begin) : nullptr;
    for (uint64_t i = begin; i < end; ++i) {
      if (under) {
        if (c == under + nunder || *c >= end) break;
        i = *c++;
      }
      const uint32_t d = parents ? parents[i] : idx->recs[i].parent;
      if (d >= ndir || !(bits[d / 64] & (1ull << (d % 64)))) continue;
      const Rec &r = idx->recs[i];
      size_t nlen;
      const char *name = rec_name_lc(idx, i, &nlen);
      if (!name) continue;  // deleted
      if (!hits.admits(static_cast<uint32_t>(i), kClassDirPath)) continue;
      // Names holding the first term were the workers' to judge.
      if (find(m.nd[0], name, nlen)) continue;
      if (!pass_filter(idx, m.q, r, nlen)) continue;
      RecView v{name, nlen, r.parent};
      if (!rest_terms_match(m, v, 1, memo)) continue;
      if (hits.add(static_cast<uint32_t>(i), kClassDirPath)) break;
    }
  };
  run_tasks(T, visit);
  free(bits);
  free(under);
}

// ---- Walking the records in the order asked for ------------------------------------------

/*
 * With current aids, a query that matches a large share of the records is
 * answered by visiting the records in the sort order (aids' by_* arrays,
 * backwards when descending) and stopping at the `limit`-th hit: those hits
 * are the first `limit` of a full sort of every match. Relevance walks the
 * name order: in substring mode first the names that begin with the first
 * term (a range of the name order, holding classes 0 and 1 in order: a name
 * equal to the term sorts before the longer ones), then the others (class
 * 2); in wildcard and fuzzy mode every record, the hits of the class that
 * comes first (2 ascending, 3 descending) filling the rows.
 *
 * The walk answers only when it fills the rows: in substring mode those are
 * then `limit` name hits, so the folder-path pass would not run. Otherwise
 * (the walk met the end, or gave up) the search runs as without aids.
 *
 * The walk is cut into blocks of kBlock visits, which the threads take in
 * order (the first kSoloBlocks on the calling thread alone, as most walks
 * end within them); each keeps the hits of its blocks apart, and the rows
 * are the blocks' hits in block order. Once the blocks done from the first
 * on hold `limit` hits, no block is handed out any more and blocks under
 * way stop.
 *
 * Whether to walk is a matter of cost. A visit reads a record and its name
 * at places unrelated to the last ones; with the records ahead fetched
 * early, the waits of several visits overlap and a visit costs about
 * kVisitNs (kPathVisitNs in the path order, where a folder's records lie
 * side by side; kPatternVisitNs for a wildcard or fuzzy rule, but fuzzy in
 * the path order). The slices pass the name pool at kScanByteNs a byte
 * (kFuzzyByteNs looking for a fuzzy term's letters in order) and spend
 * kScanHitNs on a hit, or kScanRecNs on every record where they judge
 * records one by one.
 *
 * A sample of the walk itself tells both sides, from records at even steps
 * along the order the walk would take (the names that begin with the term,
 * few but nearly all hits, get up to kRangeSamples of their own): a coarse
 * one (kCoarseSamples) over the whole walk says how many hits there are in
 * all, and with it what the slices would spend, in visits of the walk (the
 * allowance); a finer one (kFineSamples) over the visits within the
 * allowance says where the `limit`-th hit would come. The walk starts when
 * that costs clearly less than the slices would, and gives up beyond the
 * allowance, so a walk whose order holds the hits later than the sample saw
 * costs at most about as much as the slices do; one whose visits cost far
 * more than assumed gives up once it has taken kDeadlineFactor times as
 * long as the slices would. The finer sample is left out when the coarse
 * one already finds the walk cheaper.
 *
 * A walk in the name order reads the aids' shelf (the names in that order,
 * one after another) where it can: the pool finders seek on it what every
 * hit's name holds (the first term in substring mode, the probe in wildcard
 * mode, the one fuzzy term where only name matches fill the rows), and only
 * the names they stop in are judged. Such a walk passes a rank for the
 * bytes of its name (kScanByteNs each) and visits only those names, so it
 * is worth it far more often.
 */
constexpr uint64_t kCoarseSamples = 256; // sampled visits along the whole walk
constexpr uint64_t kFineSamples = 512;   // sampled visits along what the walk can afford
constexpr uint64_t kRangeSamples = 128;  // at most, among the names beginning with the term
constexpr uint64_t kBlock = 2048;        // visits a thread takes at a time
constexpr uint64_t kSoloBlocks = 4;      // blocks walked before other threads start
constexpr uint64_t kStopCheck = 256;     // visits between looks whether to stop
constexpr uint64_t kAheadRec = 16;       // visits ahead whose record is fetched early
constexpr uint64_t kAheadName = 8;       // visits ahead whose name is fetched early
constexpr uint64_t kAheadPath = 4;       // visits ahead whose folder's path is fetched early
// Costs in nanoseconds on one thread, measured at 1,000,000 records. A
// visit in the path order took 22 ns on a machine whose caches held the
// whole index and 64 ns on one with 8 MiB, where the walk for a common
// term ran to its deadline and the slices after it; the figure between
// them keeps the walk where it wins on both.
constexpr double kVisitNs = 35;
constexpr double kPathVisitNs = 45;
constexpr double kPatternVisitNs = 55;
constexpr double kScanByteNs = 0.06;
constexpr double kFuzzyByteNs = 0.5;
constexpr double kScanHitNs = 100;
constexpr double kScanRecNs = 15;
// What remains of a visit in the path order whose name the signature turns
// away (the record and its folder), as a share of a visit.
constexpr double kSignedVisitShare = 0.3;
constexpr double kDeadlineFactor = 2;    // the walk's time limit, in times the slices' estimated time
constexpr double kWalkMargin = 1.25;     // the walk's estimated cost times this must stay below the slices'

// A stretch of an order, visited forwards or backwards; `dense` marks the
// names that begin with the term.
struct Stretch {
  uint64_t b, e;
  bool fwd, dense;
};

// The hits of one thread's blocks, one after another.
struct WalkPart {
  uint32_t *v = nullptr;
  uint64_t n = 0, cap = 0;
  PathMemo memo;
  bool push(uint32_t i) noexcept {
    if (n == cap) {
      const uint64_t c = cap ? cap * 2 : kBlock;
      void *p = realloc(v, c * sizeof(uint32_t));
      if (!p) return false;
      v = static_cast<uint32_t *>(p);
      cap = c;
    }
    v[n++] = i;
    return true;
  }
};

struct Walk {
  const Matcher &m;
  const uint32_t *perm;  // the order walked
  uint64_t limit;
  Stretch parts[3] = {};  // visited one after the other
  int nparts = 0;
  uint64_t total = 0;      // visits in all the stretches
  int want_cls = -1;       // only hits of this class fill the rows; -1 any
  uint64_t allowance = 0;  // visits the walk may take; 0: no limit
  double deadline = 0;     // mono_ms() beyond which it gives up; 0: none
  // On the shelf (perm is the name order): what is sought in the names.
  enum class Seek { kNone, kTerm, kProbe, kFuzzy };
  Seek seek = Seek::kNone;
  const NameShelf *shelf = nullptr;
  uint64_t nlive = 0;
  // Answers for folders' paths kept for the whole walk (see PathMemo); null
  // in the path order, where a folder's records lie side by side.
  std::atomic<uint16_t> *folders = nullptr;
  // The aids' name signatures, and the terms' (see walk_search); null
  // where they are not used.
  const uint32_t *name_bits = nullptr;
  uint32_t term_bits[kMaxTerms] = {};

  // Whether the judgement may read a record's folder path: fuzzy terms,
  // wildcard terms with a "/", substring terms after the first.
  bool reads_paths() const noexcept {
    bool paths = m.mode == VTL_MODE_FUZZY || (m.mode == VTL_MODE_SUBSTRING && m.nterms > 1);
    for (int k = 0; k < m.nterms && m.mode == VTL_MODE_WILDCARD; ++k) paths = paths || m.has_slash[k];
    return paths;
  }

  // Whether a name could be sought out on the shelf: it satisfies what the
  // seek looks for (for a probe, every term that must match the name).
  bool sought(const char *name, size_t nlen) const noexcept {
    switch (seek) {
      case Seek::kTerm:
        return find(m.nd[0], name, nlen) != nullptr;
      case Seek::kProbe:
        for (int k = 0; k < m.nterms; ++k)
          if (!m.has_slash[k] && !wild_match(m.nd[k].p, m.nd[k].len, name, nlen)) return false;
        return true;
      case Seek::kFuzzy:
        return fuzzy_match(m.nd[0].p, m.nd[0].len, name, nlen);
      default:
        return true;
    }
  }

  /*
   * Calls fn(i, name, nlen) for the records of ranks [b, e) whose names the
   * seek stops in (the name as it lies on the shelf), in rank order, until
   * fn returns false; returns whether it went through. A place found is
   * mapped to its rank by the NULs before it.
   */
  template <typename Fn>
  bool seek_forward(uint64_t b, uint64_t e, Fn fn) const noexcept {
    const char *bytes = shelf->bytes;
    const uint64_t end = shelf_at(*shelf, nlive, e);
    const uint64_t lead = seek == Seek::kProbe ? m.probe.lead : 0;
    uint64_t pos = shelf_at(*shelf, nlive, b), r = b;
    while (pos < end) {
      const char *occ;
      uint64_t nuls = kUncounted;  // the names passed over, when the finder counted them
      switch (seek) {
        case Seek::kTerm:
          occ = find(m.nd[0], bytes + pos, end - pos, &nuls);
          break;
        case Seek::kProbe:
          // Every name follows a NUL, the first one the shelf's own.
          occ = find_probe(m.probe, bytes + pos - lead, end - pos + lead);
          break;
        default:
          occ = find_fuzzy_name<false>(m.nd[0].p, m.nd[0].len, bytes + pos, bytes + end);
          break;
      }
      if (!occ) break;
      const uint64_t p = static_cast<uint64_t>(occ - bytes) + lead;  // inside the name
      if (nuls == kUncounted) nuls = count_nuls(bytes + pos, p - pos);
      r += nuls;
      if (r >= e) break;
      // The name around p, handed on, so the judge need not read the pool.
      const char *start = bytes + pos;
      if (nuls) start = static_cast<const char *>(memrchr(bytes + pos, 0, p - pos)) + 1;
      const char *nul = static_cast<const char *>(memchr(bytes + p, 0, end - p));
      if (!nul) break;
      if (!fn(perm[r], start, static_cast<size_t>(nul - start))) return false;
      pos = static_cast<uint64_t>(nul - bytes) + 1;
      ++r;
    }
    return true;
  }

  // The class record i earns (filters included), or -1; also -1 for a
  // record that cannot fill the rows because its class is not the one
  // wanted.
  // `name` (may be null) is its folded name where the caller has it.
  int judge(uint32_t i, PathMemo &memo, const char *name = nullptr, size_t nlen = 0) const noexcept {
    // The name's signature turns away a name that cannot hold the first
    // term (substring mode) or the wildcard terms, and sends a record whose
    // name holds no fuzzy term to its folder's path, without reading the
    // name. (Not where the seek found the name: it holds the term, and the
    // signature would be one more read at an unrelated place.)
    if (name_bits && seek == Seek::kNone && !name_may_hold(i))
      return m.mode == VTL_MODE_FUZZY ? by_path_alone(i, memo) : -1;
    if (!name) name = rec_name_lc(m.idx, i, &nlen);
    if (!name) return -1;
    if (want_cls == kClassName) {
      // Only name matches fill the rows: a record whose name satisfies no
      // term needs no look at its folder's path.
      bool on_name = false;
      for (int k = 0; k < m.nterms && !on_name; ++k)
        on_name = m.mode == VTL_MODE_WILDCARD ? wild_match(m.nd[k].p, m.nd[k].len, name, nlen)
                                              : fuzzy_match(m.nd[k].p, m.nd[k].len, name, nlen);
      if (!on_name) return -1;
    }
    const Rec &r = m.idx->recs[i];
    if (!pass_filter(m.idx, m.q, r, nlen)) return -1;
    if (m.nterms == 0) return kClassExact;
    RecView v{name, nlen, r.parent};
    return m.mode == VTL_MODE_SUBSTRING ? substring_rule(m, v, memo) : pattern_class(m, v, memo);
  }
  bool fills(int cls) const noexcept { return cls >= 0 && (want_cls < 0 || cls == want_cls); }

  // Whether record i's name signature lets it hold the first term
  // (substring mode), every wildcard term's fixed bytes (wildcard mode) or
  // any term (fuzzy mode); name_bits must be set.
  bool name_may_hold(uint32_t i) const noexcept {
    const uint32_t have = name_bits[i];
    if (m.mode != VTL_MODE_FUZZY) return !(term_bits[0] & ~have);
    for (int k = 0; k < m.nterms; ++k)
      if (!(term_bits[k] & ~have)) return true;
    return false;
  }

  // judge for a fuzzy-mode record whose name holds none of the terms: a
  // match through its folder's path alone, when that holds every term.
  int by_path_alone(uint32_t i, PathMemo &memo) const noexcept {
    if (want_cls == kClassName) return -1;
    const Rec &r = m.idx->recs[i];
    if (r.name_off == kNone) return -1;
    for (int k = 0; k < m.nterms; ++k)
      if (!path_has(m, r.parent, k, memo)) return -1;
    size_t nlen = 0;  // the filters read it only for extensions
    if (m.q->exts && m.q->exts[0] && !rec_name_lc(m.idx, i, &nlen)) return -1;
    return pass_filter(m.idx, m.q, r, nlen) ? kClassDirPath : -1;
  }

  /*
   * Calls fn(i, name, nlen) for every `step`-th record of the stretch, in
   * its direction, until fn returns false; returns whether it went through
   * (name is null but on the shelf, where it is the record's folded name). The records
   * ahead lie at unrelated places: each is asked for early, its record
   * first, then (once that has arrived) its name, so that the waits overlap
   * instead of adding up. `on_shelf` (step 1) lets the seek pass over the
   * records whose names cannot fill the rows, or without a seek hands each
   * record its name from the shelf.
   */
  template <typename Fn>
  bool visit(const Stretch &s, uint64_t step, Fn fn, bool on_shelf = false) const noexcept {
    if (on_shelf && seek != Seek::kNone) {
      if (s.fwd) return seek_forward(s.b, s.e, fn);
      // Backwards: the found records of kBlock ranks at a time, from the
      // end, handed out in reverse.
      struct Found {
        uint32_t i;
        const char *name;
        size_t nlen;
      } found[kBlock];
      for (uint64_t e = s.e; e > s.b;) {
        const uint64_t b = e - s.b > kBlock ? e - kBlock : s.b;
        uint64_t n = 0;
        seek_forward(b, e, [&](uint32_t i, const char *name, size_t nlen) noexcept {
          found[n++] = Found{i, name, nlen};
          return true;
        });
        while (n > 0) {
          --n;
          if (!fn(found[n].i, found[n].name, found[n].nlen)) return false;
        }
        e = b;
      }
      return true;
    }
    const vtl_index *idx = m.idx;
    const uint64_t count = (s.e - s.b + step - 1) / step;
    auto at = [&](uint64_t j) noexcept {
      const uint64_t k = j * step;
      return perm[s.fwd ? s.b + k : s.e - 1 - k];
    };
    // Where the judgement may read the folder's path too, the folder's
    // entry is asked for with the name, and its path once the entry is
    // there.
    const bool paths = reads_paths();
    // Every record in the name order: the names lie on the shelf one after
    // another, read there instead of at their places in the pool.
    const bool shelved = on_shelf && shelf && step == 1;
    const char *bytes = shelved ? shelf->bytes : nullptr;
    uint64_t pos = shelved ? shelf_at(*shelf, nlive, s.fwd ? s.b : s.e) : 0;
    for (uint64_t j = 0; j < count; ++j) {
      if (j + kAheadRec < count) {
        const uint32_t i = at(j + kAheadRec);
        const char *r = reinterpret_cast<const char *>(&idx->recs[i]);
        __builtin_prefetch(r);
        __builtin_prefetch(r + sizeof(Rec) - 1);
        if (name_bits) __builtin_prefetch(&name_bits[i]);
      }
      if (j + kAheadName < count) {
        const Rec &r = idx->recs[at(j + kAheadName)];
        if (!shelved && r.name_off < idx->names_len) __builtin_prefetch(idx->names_lc + r.name_off);
        if (paths && r.parent < idx->ndir) __builtin_prefetch(&idx->dirs[r.parent]);
      }
      if (paths && j + kAheadPath < count) {
        const uint32_t d = idx->recs[at(j + kAheadPath)].parent;
        if (d < idx->ndir && idx->dirs[d].path_off < idx->dpaths_len) {
          const char *p = (pools_folded(idx) ? idx->dpaths_lc : idx->dpaths) + idx->dirs[d].path_off;
          __builtin_prefetch(p);
          __builtin_prefetch(p + 63);
        }
      }
      const char *name = nullptr;
      size_t nlen = 0;
      if (shelved && s.fwd) {
        name = bytes + pos;
        nlen = strlen(name);
        pos += nlen + 1;
      } else if (shelved) {
        // The name ends at the NUL before pos; the shelf's own NUL comes
        // before the first one.
        const char *nul = bytes + pos - 1;
        name = static_cast<const char *>(memrchr(bytes, 0, pos - 1)) + 1;
        nlen = static_cast<size_t>(nul - name);
        pos = static_cast<uint64_t>(name - bytes);
      }
      if (!fn(at(j), name, nlen)) return false;
    }
    return true;
  }

  // Visits [from, to) of the walk (the stretches one after the other).
  template <typename Fn>
  bool visit_span(uint64_t from, uint64_t to, Fn fn) const noexcept {
    uint64_t start = 0;  // the stretch's first visit
    for (int k = 0; k < nparts && from < to; ++k) {
      const Stretch &s = parts[k];
      const uint64_t len = s.e - s.b;
      if (from < start + len) {
        const uint64_t a = from - start, z = std::min(to - start, len);
        const Stretch sub = s.fwd ? Stretch{s.b + a, s.b + z, true, s.dense}
                                  : Stretch{s.e - z, s.e - a, false, s.dense};
        if (!visit(sub, 1, fn, true)) return false;
        from = start + z;
      }
      start += len;
    }
    return true;
  }

  /*
   * Samples `count` visits at even steps over [from, to) of the walk (the
   * names beginning with the term get up to kRangeSamples of their own) and
   * returns the hits they stand for, each standing for its step; *need is
   * set to the visits up to where those reach the rows (0 if they do not),
   * *found (may be null) to the names the seek would stop in, and *passed
   * (may be null) to the records whose name signature lets the name be
   * judged, counted the same way.
   */
  double sample(uint64_t from, uint64_t to, uint64_t count, uint64_t *need,
                double *found = nullptr, double *passed = nullptr) const noexcept {
    PathMemo memo;
    memo.folders = folders;
    double hits = 0;
    *need = 0;
    if (found) *found = 0;
    if (passed) *passed = 0;
    uint64_t start = 0;  // the stretch's first visit
    for (int k = 0; k < nparts && from < to; ++k) {
      const Stretch &s = parts[k];
      const uint64_t len = s.e - s.b;
      if (from < start + len) {
        const uint64_t a = from - start, z = std::min(to - start, len), span = z - a;
        const Stretch sub = s.fwd ? Stretch{s.b + a, s.b + z, true, s.dense}
                                  : Stretch{s.e - z, s.e - a, false, s.dense};
        uint64_t c = s.dense ? kRangeSamples : count * span / (to - from);
        c = std::max<uint64_t>(1, std::min(c, span));
        const uint64_t step = (span + c - 1) / c;
        uint64_t j = 0;
        visit(sub, step, [&](uint32_t i, const char *, size_t) noexcept {
          const double stands = static_cast<double>(std::min(step, span - j * step));
          if (found) {
            size_t nlen;
            const char *name = rec_name_lc(m.idx, i, &nlen);
            if (name && sought(name, nlen)) *found += stands;
          }
          if (passed && name_bits && name_may_hold(i)) *passed += stands;
          if (fills(judge(i, memo))) {
            hits += stands;
            if (*need == 0 && hits >= static_cast<double>(limit)) *need = from + j * step + 1;
          }
          ++j;
          return true;
        });
        from = start + z;
      }
      start += len;
    }
    return hits;
  }

  // Walks on up to T threads. 1: the rows are full and in out[0 ..
  // limit); 0: the order ran out (with `found`, its hits, fewer than the
  // limit, are then in out[0 .. *found) in the order's order); -1: the walk
  // gave up (or ran out of memory).
  int run(uint64_t T, uint32_t *out, uint64_t *found = nullptr) const noexcept;
};

int Walk::run(uint64_t T, uint32_t *out, uint64_t *found) const noexcept {
  const uint64_t nblocks = (total + kBlock - 1) / kBlock;
  if (nblocks == 0) return 0;
  // Per block: its hits and where they are (thread, offset), once done.
  struct Block {
    uint64_t hits, off;
    uint32_t part;
    bool done;
  };
  Block *blocks = static_cast<Block *>(calloc(nblocks, sizeof(Block)));
  if (!blocks) return -1;
  WalkPart parts_of[kMaxThreads];
  for (WalkPart &p : parts_of) p.memo.folders = folders;
  pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
  uint64_t next = 0;         // the next block to hand out
  uint64_t frontier = 0;     // blocks [0, frontier) are done
  uint64_t prefix_hits = 0;  // and hold this many hits
  std::atomic<int> state{0};  // 0 going on, 1 rows full, -1 given up, 2 ran out

  // Whether to hand out another block (under mu).
  auto worth_going_on = [&]() noexcept {
    return (allowance == 0 || next * kBlock <= allowance) && (deadline == 0 || mono_ms() <= deadline);
  };
  uint64_t until = nblocks;  // blocks handed out only below this one
  auto work = [&](uint64_t t) noexcept {
    WalkPart &part = parts_of[t];
    for (;;) {
      pthread_mutex_lock(&mu);
      uint64_t b = next;
      if (state.load(std::memory_order_relaxed) == 0 && b < nblocks && !worth_going_on())
        state.store(-1, std::memory_order_relaxed);
      const bool go = state.load(std::memory_order_relaxed) == 0 && b < until;
      if (go) ++next;
      pthread_mutex_unlock(&mu);
      if (!go) return;

      const uint64_t off = part.n;
      uint64_t seen = 0;
      bool ok = true;
      visit_span(b * kBlock, std::min(total, (b + 1) * kBlock),
                 [&](uint32_t i, const char *name, size_t nlen) noexcept {
        if (++seen % kStopCheck == 0 && state.load(std::memory_order_relaxed) != 0) {
          ok = false;
          return false;
        }
        if (fills(judge(i, part.memo, name, nlen)) && !part.push(i)) {
          state.store(-1, std::memory_order_relaxed);
          ok = false;
          return false;
        }
        return true;
      });
      if (!ok) return;  // the block's hits are not needed

      pthread_mutex_lock(&mu);
      blocks[b] = Block{part.n - off, off, static_cast<uint32_t>(t), true};
      while (frontier < nblocks && blocks[frontier].done) prefix_hits += blocks[frontier++].hits;
      if (state.load(std::memory_order_relaxed) == 0) {
        if (prefix_hits >= limit) state.store(1, std::memory_order_relaxed);
        else if (frontier == nblocks) state.store(2, std::memory_order_relaxed);
      }
      pthread_mutex_unlock(&mu);
    }
  };
  // The first blocks on the calling thread alone: most walks end within
  // them, and need no threads started (nor wait for one that the machine
  // is slow to run). The calling thread then goes on as the last task.
  const uint64_t tasks = std::min(T, nblocks);
  until = std::min(nblocks, kSoloBlocks);
  work(tasks - 1);
  until = nblocks;
  if (state.load() == 0 && next < nblocks) run_tasks(tasks, work);

  int r = state.load() == 1 ? 1 : state.load() == 2 ? 0 : -1;
  if (r == 1 || (r == 0 && found)) {
    // Every block is done when the order ran out.
    uint64_t n = 0;
    for (uint64_t b = 0; n < limit && b < nblocks; ++b) {
      const uint64_t take = std::min(blocks[b].hits, limit - n);
      if (take) memcpy(out + n, parts_of[blocks[b].part].v + blocks[b].off, take * sizeof(uint32_t));
      n += take;
    }
    if (r == 0) *found = n;
  }
  for (WalkPart &p : parts_of) free(p.v);
  free(blocks);
  pthread_mutex_destroy(&mu);
  return r;
}

// The first position in by_name[0 .. nlive) whose folded name is not less
// than the term, or, when `cut`, whose name cut to the term's length is
// greater than the term.
uint64_t name_bound(const vtl_index *idx, const Aids &a, const Needle &t, bool cut) noexcept {
  uint64_t lo = 0, hi = a.nlive;
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    size_t nlen = 0;
    const char *name = rec_name_lc(idx, a.by_name[mid], &nlen);
    if (!name) nlen = 0;
    const size_t len = cut && nlen > t.len ? t.len : nlen;
    const int c = cmp_bytes(name ? name : "", len, t.p, t.len);
    // cut: is the cut name above the term; else: is the name at least the term.
    if (cut ? c > 0 : c >= 0) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

// What one of T slices would spend on the search, in nanoseconds: the name
// pool (or the records one by one) and the hits.
double scan_ns(const Matcher &m, bool names_first, uint64_t T, double hits) noexcept {
  const vtl_index *idx = m.idx;
  const bool pool = m.nterms > 0 && (m.mode == VTL_MODE_SUBSTRING ||
                                     (m.mode == VTL_MODE_WILDCARD && m.has_probe) ||
                                     (m.mode == VTL_MODE_FUZZY && (m.has_gate || names_first)));
  const double per_byte = m.mode == VTL_MODE_FUZZY && !m.has_gate ? kFuzzyByteNs : kScanByteNs;
  const double work = pool ? static_cast<double>(idx->names_len) * per_byte
                           : static_cast<double>(idx->nrec) * kScanRecNs;
  return (work + hits * kScanHitNs) / static_cast<double>(T);
}

// Tries the walk; true with *count set when it answered. With `named`, a
// walk for name hits only (names first, see run_search) that ran through
// every name short of the limit leaves them in out[0 .. *named) (and false
// is returned); otherwise *named is left alone.
bool walk_search(const Matcher &m, const HitOrder &order, bool names_first, uint64_t T,
                 uint64_t limit, uint32_t *out, uint64_t *count, uint64_t *named = nullptr) noexcept {
  const vtl_index *idx = m.idx;
  const Aids &a = *order.aids;
  if (a.nlive == 0) return false;
  const int hook = search_hooks().walk;
  if (hook < 0) return false;
  const bool fwd = order.ascending;
  const bool relevance = relevance_sort(order.sort);
  const uint32_t *perm = order.sort == VTL_SORT_PATH    ? a.by_path
                         : order.sort == VTL_SORT_SIZE  ? a.by_size
                         : order.sort == VTL_SORT_MTIME ? a.by_mtime
                                                        : a.by_name;
  Walk w{m, perm, limit};
  if (relevance && m.nterms > 0 && m.mode != VTL_MODE_SUBSTRING)
    w.want_cls = fwd ? kClassName : kClassDirPath;
  if (relevance && m.nterms > 0 && m.mode == VTL_MODE_SUBSTRING) {
    // [lo, hi): the names that begin with the first term.
    const uint64_t lo = name_bound(idx, a, m.nd[0], false);
    const uint64_t hi = std::max(lo, name_bound(idx, a, m.nd[0], true));
    const Stretch range{lo, hi, fwd, true}, below{0, lo, fwd, false},
        above{hi, a.nlive, fwd, false};
    w.parts[0] = fwd ? range : above;
    w.parts[1] = below;
    w.parts[2] = fwd ? above : range;
    w.nparts = 3;
  } else {
    w.parts[0] = Stretch{0, a.nlive, fwd, false};
    w.nparts = 1;
  }
  w.total = a.nlive;
  // In the name order, the names on the shelf are sought for what every
  // hit's name holds.
  if (perm == a.by_name && a.shelf.bytes && m.nterms > 0) {
    if (m.mode == VTL_MODE_SUBSTRING) w.seek = Walk::Seek::kTerm;
    else if (m.mode == VTL_MODE_WILDCARD && m.has_probe) w.seek = Walk::Seek::kProbe;
    else if (m.mode == VTL_MODE_FUZZY && m.nterms == 1 && w.want_cls == kClassName)
      w.seek = Walk::Seek::kFuzzy;
    w.shelf = &a.shelf;
    w.nlive = a.nlive;
  }
  // Name signatures: each term's in substring and fuzzy mode. In wildcard
  // mode, where no term reaches the folder's path (none holds a "/"), every
  // term must match the name, which then holds each one's bytes but its
  // stars and question marks (their union, in term_bits[0]).
  const bool wild = m.mode == VTL_MODE_WILDCARD;
  if (a.name_bits && m.nterms > 0 && !(wild && w.reads_paths())) {
    w.name_bits = a.name_bits;
    for (int k = 0; k < m.nterms; ++k) {
      const Needle &t = m.nd[k];
      if (!wild) {
        w.term_bits[k] = byte_bits(t.p, t.len);
        continue;
      }
      for (uint32_t j = 0; j < t.len; ++j)
        if (t.p[j] != '*' && t.p[j] != '?') w.term_bits[0] |= byte_bits(t.p + j, 1);
    }
  }
  // Off the path order a folder's records come scattered, and most of them
  // would read its path again. (Without memory for the table, per record.)
  struct Table {
    std::atomic<uint16_t> *p = nullptr;
    ~Table() { free(p); }
  } folders;
  if (perm != a.by_path && idx->ndir > 0 && w.reads_paths()) {
    folders.p = static_cast<std::atomic<uint16_t> *>(calloc(idx->ndir, sizeof(std::atomic<uint16_t>)));
    w.folders = folders.p;
  }

  uint64_t threads = T;
  if (hook == 0) {
    const bool path_walk = order.sort == VTL_SORT_PATH;
    const double judge_ns = m.nterms > 0 && m.mode == VTL_MODE_WILDCARD ? kPatternVisitNs
                            : path_walk                                  ? kPathVisitNs
                            : m.nterms > 0 && m.mode == VTL_MODE_FUZZY   ? kPatternVisitNs
                                                                         : kVisitNs;
    double visit_ns = judge_ns;  // a visit of the walk, set below on the shelf
    // The slices' cost in visits of the walk on as many threads.
    auto allowance = [&](double hits) noexcept {
      return scan_ns(m, names_first, T, hits) * static_cast<double>(T) / visit_ns;
    };
    // The visits a walk of `need` visits may take: a short walk is not
    // worth starting threads for.
    auto most_for = [&](double hits, uint64_t need) noexcept {
      const uint64_t t = need < 2 * kBlock ? 1 : T;
      return allowance(hits) / static_cast<double>(T) * static_cast<double>(t);
    };
    // The estimates are rough: walk only when clearly cheaper.
    auto cheaper = [&](double hits, uint64_t need) noexcept {
      return need > 0 && static_cast<double>(need) * kWalkMargin <= most_for(hits, need);
    };
    // A coarse sample of the whole walk for the hits in all; unless that
    // already finds the walk cheaper, a finer one over the visits the walk
    // could afford, for the visits it needs.
    uint64_t need;
    double found = 0, passed = 0;
    const bool seeking = w.seek != Walk::Seek::kNone;
    const double hits = w.sample(0, w.total, kCoarseSamples, &need, seeking ? &found : nullptr, &passed);
    // A walk that takes name hits only (by relevance, in pattern modes)
    // cannot fill the rows when the names are fewer than the limit: it
    // would run to its end for nothing, and the slices then judge the
    // folders' paths too.
    if (w.want_cls == kClassName && hits < static_cast<double>(limit)) return false;
    if (seeking) {
      // A rank costs the bytes of its name; a name sought out, a visit.
      const double per_byte = w.seek == Walk::Seek::kFuzzy ? kFuzzyByteNs : kScanByteNs;
      const double bytes = static_cast<double>(a.shelf.len) / static_cast<double>(a.nlive);
      visit_ns = bytes * per_byte + found / static_cast<double>(w.total) * judge_ns;
    } else if (path_walk && w.name_bits) {
      // In the path order a folder's records lie together, and a visit
      // costs mostly the reading and judging of its name, which a name
      // signature that turns the name away saves.
      visit_ns = judge_ns * (kSignedVisitShare + (1 - kSignedVisitShare) * passed / static_cast<double>(w.total));
    }
    if (!cheaper(hits, need)) {
      const double afford = std::min(static_cast<double>(w.total), allowance(hits));
      w.sample(0, static_cast<uint64_t>(afford), kFineSamples, &need);
      if (!cheaper(hits, need)) return false;
    }
    if (need < 2 * kBlock) threads = 1;
    w.allowance = static_cast<uint64_t>(most_for(hits, need)) + kBlock;
    // Visits may cost far more than assumed (a larger index misses the
    // caches more): the walk gives up, too, once it has taken a few times
    // as long as the slices would. (Not sooner: on a busy machine the
    // slices are slow as well, and a walk given up near its end costs it
    // twice.)
    w.deadline = mono_ms() + scan_ns(m, names_first, T, hits) * kDeadlineFactor / 1e6;
  }
  const bool names_only = named && w.want_cls == kClassName && w.nparts == 1;
  const int r = w.run(threads, out, names_only ? named : nullptr);
  if (r != 1) return false;
  *count = limit;
  return true;
}

// ---- The search -------------------------------------------------------------------------

// Records a search thread is given at least: fewer would not repay the
// thread's wake-up and the merging of one more list of hits (on a guest
// whose processors are slow to wake, a 1,000,000-entry search was fastest
// on four threads and a 200,000-entry one on one; ten million used 15).
constexpr uint64_t kRecordsPerThread = 250000;

// The threads a search over nrec records uses: one per kRecordsPerThread
// records (rounded), at most as many as the processors this process may
// run on.
uint64_t thread_count(uint64_t nrec) noexcept {
  long t = search_hooks().threads;
  if (t <= 0) {
    const uint64_t want = std::max<uint64_t>(1, (nrec + kRecordsPerThread / 2) / kRecordsPerThread);
    t = static_cast<long>(std::min(want, usable_processors()));
  }
  if (t < 1) t = 1;
  if (t > kMaxThreads) t = kMaxThreads;
  return std::min<uint64_t>(static_cast<uint64_t>(t), nrec);
}

// Hits from this many on are ordered by digits where the order allows it.
constexpr uint64_t kDigitSortMin = 512;

// Puts the best `keep` of hits[0 .. n) in order at hits[0 .. keep). No two
// hits compare equal (record indices differ), so selecting the `keep` best
// before sorting them yields exactly the head of a full sort. `tmp`, room
// for n hits or null, lets an order that allows it go by digits.
void sort_best(const HitOrder &order, Hit *hits, uint64_t n, uint64_t keep, Hit *tmp) noexcept {
  if (tmp && order.whole_key() && n >= kDigitSortMin) {
    best_hits_by_digits(hits, n, keep, order.ascending, tmp);
    return;
  }
  with_less(order, [=](auto less) noexcept {
    if (n > keep) std::nth_element(hits, hits + keep, hits + n, less);
    std::sort(hits, hits + keep, less);
  });
}

// Orders the gathered hits and copies the first min(n, limit) record
// indices to out.
uint64_t order_hits(const HitOrder &order, Hit *hits, uint64_t n, uint64_t limit,
                    uint32_t *out) noexcept {
  const uint64_t keep = std::min(n, limit);
  Hit *tmp = order.whole_key() && n >= kDigitSortMin ? static_cast<Hit *>(malloc(n * sizeof(Hit))) : nullptr;
  sort_best(order, hits, n, keep, tmp);
  free(tmp);
  for (uint64_t k = 0; k < keep; ++k) out[k] = hits[k].rec;
  return keep;
}

// After a thread's last slice: gathers the hits of every slice it did into
// the last one's list, keeps the best `limit` of them in order there, and
// empties the others, so that the lists come to the merge mostly sorted
// (merge_lists) and the threads, not the caller alone, sort them. Without
// memory for that, the lists stay as they are.
void finish_thread(Task *tasks, uint64_t last, uint64_t limit) noexcept {
  uint64_t total = 0;
  for (uint64_t k = last; k != kNoTask; k = tasks[k].prev) total += tasks[k].hits.n;
  if (total == 0) return;
  // The hits, and room for ordering them by digits behind them.
  Hit *all = static_cast<Hit *>(malloc(2 * total * sizeof(Hit)));
  if (!all) return;
  uint64_t n = 0;
  for (uint64_t k = last; k != kNoTask; k = tasks[k].prev) {
    HitList &l = tasks[k].hits;
    if (l.n) memcpy(all + n, l.v, l.n * sizeof(Hit));
    n += l.n;
    l.n = 0;
  }
  HitList &l = tasks[last].hits;
  const uint64_t keep = std::min(total, limit);
  sort_best(*l.order, all, total, keep, all + total);
  void *kept = realloc(all, keep * sizeof(Hit));
  free(l.v);
  l.v = kept ? static_cast<Hit *>(kept) : all;
  l.n = l.cap = keep;
  // Its best `max` stand as the list's bar for any hit added later.
  if (keep >= l.max) {
    l.full = true;
    l.bar = l.v[l.max - 1];
  }
}

// The first `limit` hits of all the lists in order, their record indices
// copied to out; how many. A list not in order yet (one that took hits
// after finish_thread, or that it left alone) is ordered first; then the
// lists' heads are merged.
uint64_t merge_lists(const HitOrder &order, HitList *const *lists, uint64_t nlists, uint64_t limit,
                     uint32_t *out) noexcept {
  struct Run {
    const Hit *at, *end;
  };
  Run runs[2 * kMaxThreads];
  uint64_t nruns = 0;
  for (uint64_t k = 0; k < nlists; ++k) {
    HitList &l = *lists[k];
    if (l.n == 0) continue;
    bool sorted = false;
    with_less(order, [&](auto less) noexcept { sorted = std::is_sorted(l.v, l.v + l.n, less); });
    if (!sorted) {
      const uint64_t keep = std::min(l.n, limit);
      Hit *tmp = l.n >= kDigitSortMin ? static_cast<Hit *>(malloc(l.n * sizeof(Hit))) : nullptr;
      sort_best(order, l.v, l.n, keep, tmp);
      free(tmp);
      l.n = keep;
    }
    runs[nruns++] = {l.v, l.v + std::min(l.n, limit)};
  }
  uint64_t got = 0;
  while (got < limit && nruns > 0) {
    uint64_t best = 0;
    for (uint64_t r = 1; r < nruns; ++r)
      if (order.cmp(*runs[r].at, *runs[best].at) < 0) best = r;
    out[got++] = runs[best].at->rec;
    if (++runs[best].at == runs[best].end) runs[best] = runs[--nruns];
  }
  return got;
}

// ---- Wildcard terms through the name order ----------------------------------------------

/*
 * A wildcard term without "/" must match the whole folded name, so when it
 * does not begin with '*', every name it matches begins with its lead (the
 * bytes before its first '*', the whole term when it has none), each fixed
 * but those that stand for '?'. With current aids the names that begin
 * with given bytes are one range of the name order (by_name), found by two
 * binary searches; a '?' is expanded over the bytes that really follow
 * there, each its own narrower range. So "a?c*" becomes the few ranges of
 * names beginning "a<x>c", and only the records in them are judged (filters
 * and the whole rule, every term), instead of a pass over the name pool,
 * whose filter finds 'a' and 'c' in every block.
 *
 * Every hit earns class 2 (its name matches that term), so by relevance and
 * by name the ranges hold the hits in the order asked for: the search stops
 * at its `limit`-th hit (going through the ranges backwards when
 * descending). Other sorts judge every record in the ranges, on several
 * threads when they are many, and select and order the hits as the slices
 * would.
 *
 * It answers when judging the records in the ranges (by relevance and by
 * name, those up to the limit-th hit) costs clearly less than the slices
 * would spend on the matches, both told by a sample of the ranges; by
 * path, size or time, matches so many that a walk of that order would
 * meet the limit-th sooner are left to the walk. The expansion is given up
 * beyond kLeadRangesMax ranges or when its binary searches cost as much as
 * the slices would.
 */
constexpr uint64_t kLeadRangesMax = 4096;   // ranges a lead may expand into
constexpr double kLeadStepNs = 100;         // one step of a binary search in the name order
constexpr uint64_t kLeadSplitMin = 16384;   // fewer records are judged on the calling thread
constexpr uint64_t kLeadSamples = 128;      // records of the ranges judged for the estimate

// Positions [b, e) of by_name.
struct NameRange {
  uint64_t b, e;
};

// The ranges of the name order whose names begin with a lead.
struct LeadRanges {
  const vtl_index *idx;
  const Aids *a;
  const char *lead;  // '?' stands for any byte
  uint32_t n;
  uint64_t max_steps;      // binary-search steps allowed
  uint64_t steps = 0;
  NameRange *v = nullptr;  // room for kLeadRangesMax
  uint64_t nv = 0;
  uint64_t records = 0;    // in all the ranges
  bool given_up = false;

  // Record p's name in the name order ("" for one that has none, which a
  // live record in current aids always has).
  const char *name_at(uint64_t p, size_t *len) noexcept {
    ++steps;
    const char *s = rec_name_lc(idx, a->by_name[p], len);
    if (!s) {
      *len = 0;
      s = "";
    }
    return s;
  }
  // Whether the name at p, from byte d on and cut to r bytes, is at least
  // run[0 .. r) (above: greater than it). The names of a range share their
  // first d bytes, so along the range this turns from false to true once.
  bool reaches(uint64_t p, size_t d, const char *run, size_t r, bool above) noexcept {
    size_t len;
    const char *s = name_at(p, &len);
    const size_t k = len > d ? std::min(len - d, r) : 0;
    const int c = cmp_bytes(s + (len > d ? d : len), k, run, r);
    return above ? c > 0 : c >= 0;
  }
  // The first position in [lo, hi) that reaches the run, hi if none.
  uint64_t bound(uint64_t lo, uint64_t hi, size_t d, const char *run, size_t r,
                 bool above) noexcept {
    while (lo < hi && steps <= max_steps) {
      const uint64_t mid = lo + (hi - lo) / 2;
      if (reaches(mid, d, run, r, above)) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  }
  // The same, galloping from lo: for the runs of one byte under a '?',
  // mostly short.
  uint64_t gallop(uint64_t lo, uint64_t hi, size_t d, const char *run, size_t r,
                  bool above) noexcept {
    for (uint64_t step = 1; lo < hi && steps <= max_steps; step *= 2) {
      const uint64_t at = lo + std::min(step, hi - lo) - 1;
      if (reaches(at, d, run, r, above)) return bound(lo, at, d, run, r, above);
      lo = at + 1;
    }
    return lo;
  }

  // Adds the ranges within [lo, hi), whose names share their first d bytes
  // and match lead[0 .. d).
  void expand(uint64_t lo, uint64_t hi, size_t d) noexcept {
    // Fixed bytes up to the next '?': one narrower range.
    while (d < n && lead[d] != '?') {
      size_t r = 0;
      while (d + r < n && lead[d + r] != '?') ++r;
      lo = bound(lo, hi, d, lead + d, r, false);
      hi = bound(lo, hi, d, lead + d, r, true);
      d += r;
      if (steps > max_steps) given_up = true;
      if (lo >= hi || given_up) return;
    }
    if (d == n) {
      if (nv == kLeadRangesMax) {
        given_up = true;
        return;
      }
      v[nv++] = NameRange{lo, hi};
      records += hi - lo;
      return;
    }
    // A '?': names that end at d sort first and cannot match; the others
    // fall into one range per byte at d.
    lo = gallop(lo, hi, d, "\x01", 1, false);
    while (lo < hi && !given_up) {
      size_t len;
      const char *s = name_at(lo, &len);
      const char x = len > d ? s[d] : '\x01';
      const uint64_t e = gallop(lo, hi, d, &x, 1, true);
      if (steps > max_steps) given_up = true;
      if (given_up) return;
      expand(lo, e, d + 1);
      lo = e;
    }
  }
};

/*
 * Calls fn(i) for the records at positions [b, e) of the name order, in
 * the direction asked for, until fn returns false; returns whether it went
 * through. Each record is asked for early, then (when fn reads `names`)
 * its name, as the walk does.
 */
template <typename Fn>
bool visit_names(const vtl_index *idx, const Aids &a, uint64_t b, uint64_t e, bool fwd,
                 bool names, Fn fn) noexcept {
  const uint64_t count = e - b;
  auto at = [&](uint64_t j) noexcept { return a.by_name[fwd ? b + j : e - 1 - j]; };
  for (uint64_t j = 0; j < count; ++j) {
    if (j + kAheadRec < count) {
      const char *r = reinterpret_cast<const char *>(&idx->recs[at(j + kAheadRec)]);
      __builtin_prefetch(r);
      __builtin_prefetch(r + sizeof(Rec) - 1);
    }
    if (names && j + kAheadName < count) {
      const uint32_t off = idx->recs[at(j + kAheadName)].name_off;
      if (off < idx->names_len) __builtin_prefetch(idx->names_lc + off);
    }
    if (!fn(at(j))) return false;
  }
  return true;
}

// Tries the name order for a wildcard term's lead; true with *count set
// when it answered.
bool lead_search(const Matcher &m, const HitOrder &order, uint64_t T, uint64_t limit,
                 uint32_t *out, uint64_t *count) noexcept {
  const vtl_index *idx = m.idx;
  const Aids &a = *order.aids;
  const int hook = search_hooks().lead;
  if (hook < 0 || m.mode != VTL_MODE_WILDCARD || m.nterms == 0 || a.nlive == 0) return false;

  // What the slices would spend; the expansion must cost clearly less.
  const double slices_ns = scan_ns(m, false, T, 0);
  const uint64_t max_steps =
      hook > 0 ? UINT64_MAX : static_cast<uint64_t>(slices_ns / kWalkMargin / kLeadStepNs);

  // The term whose lead leaves the fewest records.
  NameRange *best = nullptr, *spare = nullptr;
  uint64_t nbest = 0, best_records = 0, best_steps = 0;
  bool best_whole = false;  // the term is its lead and stars
  for (int k = 0; k < m.nterms; ++k) {
    const Needle &t = m.nd[k];
    if (m.has_slash[k]) continue;
    uint32_t n = 0;
    bool fixed = false;
    while (n < t.len && t.p[n] != '*') fixed |= t.p[n++] != '?';
    if (!fixed) continue;  // no byte narrows the names
    bool whole = n < t.len;
    for (uint32_t j = n; j < t.len; ++j) whole &= t.p[j] == '*';
    if (!spare && !(spare = static_cast<NameRange *>(malloc(kLeadRangesMax * sizeof(NameRange)))))
      break;
    LeadRanges lr{idx, &a, t.p, n, max_steps};
    lr.v = spare;
    lr.expand(0, a.nlive, 0);
    if (lr.given_up || (best && lr.records >= best_records)) continue;
    spare = best;
    best = lr.v;
    nbest = lr.nv;
    best_records = lr.records;
    best_steps = lr.steps;
    best_whole = whole;
  }
  free(spare);
  if (!best) return false;

  // By relevance and by name the ranges hold the hits in order, so the
  // search can stop at the limit-th; else every record is judged.
  const bool in_order = order.sort != VTL_SORT_PATH && order.sort != VTL_SORT_SIZE &&
                        order.sort != VTL_SORT_MTIME;
  const uint64_t tasks = in_order || (best_records < kLeadSplitMin && hook == 0) ? 1 : T;

  // One term made of its lead and stars matches every name in the ranges:
  // only the filters are left to look at, and only the extension filter
  // reads the name.
  const bool names_match = best_whole && m.nterms == 1;
  const bool ext_filter = m.q->exts && m.q->exts[0];
  const bool reads_names = !names_match || ext_filter;
  // The class record i earns (filters included), or -1.
  auto judge = [&m, idx, names_match, ext_filter](uint32_t i, PathMemo &memo) noexcept {
    size_t nlen = 0;
    if (names_match && !ext_filter)
      return pass_filter(idx, m.q, idx->recs[i], 0) ? static_cast<int>(kClassName) : -1;
    const char *name = rec_name_lc(idx, i, &nlen);
    if (!name) return -1;
    const Rec &r = idx->recs[i];
    if (!pass_filter(idx, m.q, r, nlen)) return -1;
    if (names_match) return static_cast<int>(kClassName);
    return pattern_class(m, RecView{name, nlen, r.parent}, memo);
  };

  if (hook == 0) {
    // A sample at even steps over the ranges tells how many records match
    // (filters included) and, by relevance and by name, how many the search
    // judges up to its limit-th hit; otherwise it judges all of them.
    const uint64_t count = std::min(kLeadSamples, best_records);
    uint64_t sampled = 0;
    {
      uint64_t k = 0, start = 0;  // start: range k's first record among all
      PathMemo memo;
      for (uint64_t j = 0; j < count; ++j) {
        const uint64_t at = best_records * j / count;
        for (; at >= start + (best[k].e - best[k].b); ++k) start += best[k].e - best[k].b;
        sampled += judge(a.by_name[best[k].b + (at - start)], memo) >= 0;
      }
    }
    const double matches = count ? static_cast<double>(best_records) *
                                       static_cast<double>(sampled) / static_cast<double>(count)
                                 : 0;
    double visits = static_cast<double>(best_records);
    if (in_order && sampled)
      visits = std::min(visits, static_cast<double>(limit) * static_cast<double>(count) /
                                    static_cast<double>(sampled));
    // The steps taken so far are spent; those of the chosen term stand for
    // what the search spends on them.
    const double lead_ns = static_cast<double>(best_steps) * kLeadStepNs +
                           visits * kPatternVisitNs / static_cast<double>(tasks);
    bool go = lead_ns * kWalkMargin <= scan_ns(m, false, T, matches);
    // By path, size or time, a walk of that order reaches the limit-th
    // match soon when the matches are many (taken as evenly spread): then
    // the walk is left to decide.
    if (go && !in_order && matches > static_cast<double>(limit)) {
      const double walk = static_cast<double>(limit) * static_cast<double>(a.nlive) / matches;
      const double walk_ns = walk * kPatternVisitNs /
                             static_cast<double>(walk < 2 * kBlock ? 1 : T);
      go = walk_ns >= lead_ns;
    }
    if (!go) {
      free(best);
      return false;
    }
  }

  if (in_order) {
    const bool fwd = order.ascending;
    uint64_t n = 0;
    PathMemo memo;
    for (uint64_t k = 0; k < nbest && n < limit; ++k) {
      const NameRange &r = best[fwd ? k : nbest - 1 - k];
      visit_names(idx, a, r.b, r.e, fwd, reads_names, [&](uint32_t i) noexcept {
        if (judge(i, memo) >= 0) out[n++] = i;
        return n < limit;
      });
    }
    free(best);
    *count = n;
    return true;
  }

  // Every record of the ranges, cut into `tasks` equal shares; each share's
  // hits are kept in its own part of one array, then gathered and ordered.
  Hit *hits = static_cast<Hit *>(malloc(std::max<uint64_t>(best_records, 1) * sizeof(Hit)));
  uint64_t found[kMaxThreads] = {};
  if (!hits) {
    free(best);
    return false;
  }
  auto work = [&](uint64_t t) noexcept {
    const uint64_t from = best_records * t / tasks, to = best_records * (t + 1) / tasks;
    Hit *mine = hits + from;
    uint64_t start = 0;  // the range's first record among all
    PathMemo memo;
    for (uint64_t k = 0; k < nbest && start < to; ++k) {
      const NameRange &r = best[k];
      const uint64_t len = r.e - r.b;
      if (from < start + len) {
        const uint64_t b = r.b + (from > start ? from - start : 0);
        const uint64_t e = r.b + std::min(len, to - start);
        visit_names(idx, a, b, e, true, reads_names, [&](uint32_t i) noexcept {
          const int cls = judge(i, memo);
          if (cls >= 0) mine[found[t]++] = order.hit(i, static_cast<uint8_t>(cls));
          return true;
        });
      }
      start += len;
    }
  };
  if (tasks > 1) run_tasks(tasks, work);
  else work(0);
  uint64_t n = found[0];
  for (uint64_t t = 1; t < tasks; ++t) {
    memmove(hits + n, hits + best_records * t / tasks, found[t] * sizeof(Hit));
    n += found[t];
  }
  *count = order_hits(order, hits, n, limit, out);
  free(hits);
  free(best);
  return true;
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

  // The comparison reads its context from this object, so concurrent
  // searches keep and order their hits without a shared lock.
  const HitOrder order{idx, q->sort, q->ascending != 0, current_aids(idx)};
  // Fuzzy mode with a gate: mark the folders whose path satisfies the gate's
  // term. Without memory for the marks the records are judged one by one.
  uint64_t *gate_dirs = nullptr;
  uint32_t *gate_recs = nullptr;
  // Marks the folders whose path satisfies the gate's term (m.gate_dirs;
  // left null when none does), every such path holding the gate's byte, and
  // lists the records under them where the aids can. False without memory
  // for the marks.
  auto mark_paths = [&]() noexcept {
    if (idx->ndir == 0) return true;
    gate_dirs = static_cast<uint64_t *>(calloc((idx->ndir + 63) / 64, sizeof(uint64_t)));
    if (!gate_dirs) return false;
    const Needle &term = m.nd[m.gate_term];
    auto satisfies = [&term](const char *path, size_t plen) noexcept {
      return fuzzy_match(term.p, term.len, path, plen);
    };
    if (mark_dirs(idx, m.gate, satisfies, gate_dirs, order.aids, &term)) m.gate_dirs = gate_dirs;
    uint32_t *under;
    uint64_t nunder;
    if (m.gate_dirs && order.aids &&
        records_under(*order.aids, gate_dirs, idx->nrec / kUnderShare, &under, &nunder)) {
      gate_recs = under;
      m.gate_recs = under;
      m.ngate_recs = nunder;
    }
    return true;
  };
  auto mark_gate = [&]() noexcept {
    if (m.has_gate && idx->ndir > 0 && !mark_paths()) m.has_gate = false;
  };
  // A fuzzy query of one term without a gate, by relevance ascending, first
  // judges only the records whose name holds the term (class 2 then): when
  // they give `limit` hits, no record matched through its folder's path
  // alone (class 3) can reach the rows, and the folders need no look. (With
  // a gate, its byte is rare: the gated scan costs little more, and rare
  // bytes seldom give `limit` names.)
  const bool relevance = relevance_sort(q->sort);
  const int names_hook = search_hooks().fuzzy_names;
  const bool names_first = m.mode == VTL_MODE_FUZZY && m.nterms == 1 && relevance &&
                           order.ascending && names_hook >= 0 && (!m.has_gate || names_hook > 0);

  uint64_t walked, named = kUncounted;
  if (order.aids && lead_search(m, order, T, limit, out, &walked)) return walked;
  if (order.aids && walk_search(m, order, names_first, T, limit, out, &walked, names_first ? &named : nullptr))
    return walked;
  if (!names_first) mark_gate();

  // In substring mode a class-0 hit is a name equal to the first term.
  const bool exact_same_name = m.nterms > 0 && m.mode == VTL_MODE_SUBSTRING;
  auto setup = [&](HitList &l) noexcept {
    l.order = &order;
    l.exact_same_name = exact_same_name;
    l.max = limit;
  };

  // Slice the records and run a worker on each slice: several slices per
  // thread, taken in turn, so that slices that hold more matches than
  // others, or a thread that starts late, leave no thread idle at the end.
  const uint64_t S = T > 1 ? std::min<uint64_t>({T * kSlicesPerThread, kMaxThreads, idx->nrec}) : 1;
  Task *tasks = static_cast<Task *>(calloc(S, sizeof(Task)));
  if (!tasks) {
    free(gate_dirs);
    free(gate_recs);
    return 0;
  }
  for (uint64_t k = 0; k < S; ++k) {
    tasks[k].m = &m;
    slice(idx->nrec, S, k, &tasks[k].rec_begin, &tasks[k].rec_end);
    setup(tasks[k].hits);
    tasks[k].fuzzy_names = names_first;
    tasks[k].parents = order.aids ? order.aids->parent : nullptr;
    tasks[k].filter = order.aids ? &order.aids->names : nullptr;
  }
  // A thread's next slice starts with the bar its last one reached. After
  // its last slice the thread orders its hits (finish_thread).
  auto work = [tasks, limit](uint64_t k, uint64_t prev) noexcept {
    if (k == kNoTask) {
      finish_thread(tasks, prev, limit);
      return;
    }
    tasks[k].prev = prev;
    if (prev != kNoTask) tasks[prev].hits.pass_bar(tasks[k].hits);
    worker(&tasks[k]);
  };
  if (named == kUncounted) {
    run_tasks(S, T, work);
  } else {
    // The walk went through every name: its hits are all the name hits.
    for (uint64_t i = 0; i < named; ++i) tasks[0].hits.add(out[i], kClassName);
    tasks[0].name_hits = named;
  }
  if (names_first) {
    uint64_t name_hits = 0;
    for (uint64_t k = 0; k < S; ++k) name_hits += tasks[k].name_hits;
    if (name_hits < limit) {
      // Too few: records matched through their folder's path (class 3)
      // reach the rows too. Without a gate, the folders whose path holds
      // the term are marked as a gate's would be, and the records under
      // them are judged beside the name hits found (when no folder's path
      // holds it, those are all the matches). With a gate, or without
      // memory for the marks, every record is judged as usual.
      if (!m.has_gate && mark_paths()) {
        auto paths = [tasks](uint64_t k) noexcept { judge_under_paths(tasks[k]); };
        if (m.gate_dirs) run_tasks(S, T, paths);
      } else {
        for (uint64_t k = 0; k < S; ++k) {
          tasks[k].hits.clear();
          tasks[k].fuzzy_names = false;
        }
        mark_gate();
        run_tasks(S, T, work);
      }
    }
  }
  // Name hits met; a full task counts at least `limit`, which is all the
  // test below needs.
  uint64_t seen = 0;
  for (uint64_t k = 0; k < S; ++k) seen += tasks[k].hits.seen;

  // Too few name hits for a substring query: add folder-path matches.
  HitList extra[kMaxThreads];
  for (uint64_t k = 0; k < T; ++k) setup(extra[k]);
  if (m.nterms > 0 && m.mode == VTL_MODE_SUBSTRING && seen < limit) dir_path_pass(m, order.aids, T, extra);

  // Merge the lists' hits in order; hand out the best.
  HitList *lists[2 * kMaxThreads];
  uint64_t nlists = 0;
  for (uint64_t k = 0; k < S; ++k) lists[nlists++] = &tasks[k].hits;
  for (uint64_t k = 0; k < T; ++k) lists[nlists++] = &extra[k];
  const uint64_t result = merge_lists(order, lists, nlists, limit, out);
  for (uint64_t k = 0; k < S; ++k) free(tasks[k].hits.v);
  for (uint64_t k = 0; k < T; ++k) free(extra[k].v);
  free(tasks);
  free(gate_dirs);
  free(gate_recs);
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
