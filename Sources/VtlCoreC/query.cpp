// What a query means: terms, the substring finder, the wildcard and fuzzy
// tests, relevance classes, the record filter and the hit comparison.
#include "query.h"

#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
// Wider registers for the substring finder, used where the processor has them.
#define VTL_WIDE_SCAN 1
#include <immintrin.h>
#endif

namespace vtl {

namespace {

inline bool eq_nocase(const char *a, const char *b, size_t n) noexcept {
  for (size_t k = 0; k < n; ++k)
    if (fold_byte(a[k]) != fold_byte(b[k])) return false;
  return true;
}

}  // namespace

// ---- Terms ---------------------------------------------------------------------

void cut_terms(const char *text, int keep_case, Terms *out) noexcept {
  out->n = 0;
  if (!text || !text[0]) return;
  size_t n = strnlen(text, kQueryBufLen - 1);
  memcpy(out->text, text, n);
  out->text[n] = '\0';

  // Only the space byte separates terms; a tab is part of a term.
  size_t k = 0;
  while (k < n && out->n < kMaxTerms) {
    while (k < n && out->text[k] == ' ') ++k;
    if (k == n) break;
    size_t start = k;
    while (k < n && out->text[k] != ' ') ++k;
    out->text[k] = '\0';  // over the ending space, or over the final NUL
    out->term[out->n] = out->text + start;
    out->len[out->n] = static_cast<uint32_t>(k - start);
    ++out->n;
    ++k;
  }
  // Terms are at most 511 bytes, so folding in place keeps every byte a
  // separate per-term copy would.
  if (!keep_case)
    for (int t = 0; t < out->n; ++t)
      fold_bytes(out->text + (out->term[t] - out->text), out->term[t], out->len[t]);
}

// ---- Substring finder -------------------------------------------------------

// Not inlined: the batch finders call it from functions compiled for wider
// registers, and clang 14, vectorizing its byte loop there, fails to build
// the compare ("Cannot select ... X86ISD::PCMPEQ").
__attribute__((noinline)) uint64_t count_nuls(const char *p, size_t n) noexcept {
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

Needle make_needle(const char *term, uint32_t len, const uint32_t freq[256]) noexcept {
  Needle nd{term, len, 0, 0, 0, false};
  uint32_t best = freq[static_cast<unsigned char>(term[0])];
  for (uint32_t k = 1; k < len; ++k) {
    uint32_t f = freq[static_cast<unsigned char>(term[k])];
    if (f < best) {  // strictly rarer: the earliest position wins a tie
      best = f;
      nd.anchor = k;
    }
  }
  if (len > 1) {
    nd.probe = nd.anchor == 0 ? 1 : 0;
    uint32_t second = freq[static_cast<unsigned char>(term[nd.probe])];
    for (uint32_t k = nd.probe + 1; k < len; ++k) {
      uint32_t f = freq[static_cast<unsigned char>(term[k])];
      if (k != nd.anchor && f < second) {
        second = f;
        nd.probe = k;
      }
    }
  }
  if (len > 2) {
    // The rarest of the other bytes.
    uint32_t third = UINT32_MAX;
    for (uint32_t k = 0; k < len; ++k) {
      uint32_t f = freq[static_cast<unsigned char>(term[k])];
      if (k != nd.anchor && k != nd.probe && f < third) {
        third = f;
        nd.third = k;
      }
    }
    nd.three = true;
  }
  return nd;
}

namespace {

// What a wide finder counted as it passed over the text: the NULs in
// text[0 .. counted).
struct NulTally {
  size_t counted = 0;
  uint64_t nuls = 0;
};

// Bytes a candidate start must show before it is compared in full: two,
// and a third where the term has one (`three`).
struct Pins {
  uint32_t a_pos;  // the rarest byte's position from the start
  char a;
  uint32_t b_pos;  // the next rarest byte's position
  char b;
  uint32_t c_pos;  // the third byte's position, when `three`
  char c;
  bool three;

  // How far past a start the loads of the first two pins reach; with the
  // third, how far any pin's load reaches.
  size_t reach_two() const noexcept { return a_pos > b_pos ? a_pos : b_pos; }
  size_t reach() const noexcept { return three && c_pos > reach_two() ? c_pos : reach_two(); }
};

// The first place of byte c in text[0 .. n), the text's bytes folded when
// Fold, or null.
template <bool Fold>
const char *find_byte(const char *text, size_t n, char c) noexcept {
  if constexpr (!Fold) {
    return static_cast<const char *>(memchr(text, c, n));
  } else {
    size_t i = 0;
#if defined(__SSE2__)
    const SoughtByte want(c);
    for (; i + 16 <= n; i += 16) {
      fetch_ahead(text + i, text + n);
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(eq16<true>(text + i, want)));
      if (mask) return text + i + __builtin_ctz(mask);
    }
#endif
    for (; i < n; ++i)
      if (fold_byte(text[i]) == c) return text + i;
    return nullptr;
  }
}

template <bool Fold>
inline char pool_byte(char c) noexcept {
  return Fold ? fold_byte(c) : c;
}

/*
 * Kept starts at + bit of mask, in increasing order: the first that shows
 * the third pin and passes same(), or null. Sets *past when a kept start
 * lies beyond `last` (so do all later ones).
 */
template <bool Fold, typename Same>
inline const char *check_kept(const char *text, size_t last, const Pins &pins, size_t at,
                              uint64_t mask, Same &same, bool *past) noexcept {
  for (; mask; mask &= mask - 1) {
    const size_t cand = at + static_cast<size_t>(__builtin_ctzll(mask));
    if (cand > last) {
      *past = true;
      return nullptr;
    }
    if (pins.three && pool_byte<Fold>(text[cand + pins.c_pos]) != pins.c) continue;
    if (same(cand)) return text + cand;
  }
  return nullptr;
}

/*
 * The first start s in [i, last] with the pins a and b (and c) and same(s),
 * or null, for the starts that 16-byte blocks reach (while both loads stay
 * inside the text) and then those memchr finds by the rarest byte.
 */
template <bool Fold, typename Same>
const char *scan_rest(const char *text, size_t n, size_t len, const Pins &pins, Same &same,
                      size_t i) noexcept {
  const size_t last = n - len;
#if defined(__SSE2__)
  const size_t far = pins.reach_two();
  const SoughtByte a(pins.a), b(pins.b);
  bool past = false;
  for (; i + far + 16 <= n; i += 16) {
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(eq16<Fold>(text + pins.a_pos + i, a), eq16<Fold>(text + pins.b_pos + i, b))));
    if (const char *hit = check_kept<Fold>(text, last, pins, i, mask, same, &past)) return hit;
    if (past) return nullptr;
  }
  if (i > last) return nullptr;
#endif
  // Every candidate start found this way is later than the one before, so
  // the first that passes is the first occurrence.
  const char *s = text + i + pins.a_pos;
  const char *end = text + last + pins.a_pos;  // inclusive
  while (s <= end) {
    const char *hit = find_byte<Fold>(s, static_cast<size_t>(end - s) + 1, pins.a);
    if (!hit) return nullptr;
    const size_t cand = static_cast<size_t>(hit - text) - pins.a_pos;
    if (pool_byte<Fold>(text[cand + pins.b_pos]) == pins.b &&
        (!pins.three || pool_byte<Fold>(text[cand + pins.c_pos]) == pins.c) && same(cand))
      return text + cand;
    s = hit + 1;
  }
  return nullptr;
}

/*
 * The first start s in [0, n - len] with text[s + a_pos] == a,
 * text[s + b_pos] == b (and the third pin) and same(s), or null. The pins'
 * positions are below len. With Fold, the text's bytes are compared folded
 * (the pins are compared as given), so an unfolded pool is searched as its
 * folded twin would be.
 *
 * With SSE2, sixteen starts are tested per compare: names rarely hold both
 * bytes at their distance, so most of the text is passed over with two
 * loads and compares per 16 starts, four such blocks per round. Kept starts
 * are checked in increasing order, so the first that passes is the first
 * occurrence. A block is taken only while both of its loads stay inside
 * the text; the remaining starts are found by memchr on the rarer byte.
 */
template <bool Fold, typename Same>
const char *scan_two(const char *text, size_t n, size_t len, const Pins &pins, Same same) noexcept {
  if (n < len) return nullptr;
  size_t i = 0;
#if defined(__SSE2__)
  const size_t last = n - len;
  const size_t far = pins.reach_two();
  const SoughtByte a(pins.a), b(pins.b);
  const char *ta = text + pins.a_pos, *tp = text + pins.b_pos;
  auto block = [&](size_t at) noexcept {
    return _mm_and_si128(eq16<Fold>(ta + at, a), eq16<Fold>(tp + at, b));
  };
  bool past = false;
  for (; i + far + 64 <= n; i += 64) {
    fetch_ahead(text + i, text + n);
    __m128i m0 = block(i), m1 = block(i + 16), m2 = block(i + 32), m3 = block(i + 48);
    if (!_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(m0, m1), _mm_or_si128(m2, m3))))
      continue;
    uint64_t mask = static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m0))) |
                    static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m1))) << 16 |
                    static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m2))) << 32 |
                    static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m3))) << 48;
    if (const char *hit = check_kept<Fold>(text, last, pins, i, mask, same, &past)) return hit;
    if (past) return nullptr;
  }
#endif
  return scan_rest<Fold>(text, n, len, pins, same, i);
}

#if defined(VTL_WIDE_SCAN)
/*
 * scan_two with 32- or 64-byte registers, where the processor has them.
 * Each 64-byte block of text is loaded once and compared with every pin
 * (and the NUL when counting), which gives one mask per pin of where that
 * byte lies. A start s is kept when pin a lies at s + a_pos, b at s + b_pos
 * (and c at s + c_pos): the pin masks shifted down by the pins' positions,
 * the next block's masks filling in from the top, and ANDed. So the starts
 * of a block are decided once the block after it is loaded, for pins that
 * lie less than 64 bytes from the start (longer reaches go to scan_rest).
 * Common pairs of bytes ("on" in "con") keep starts in most blocks; with
 * the third pin few are kept.
 */
template <bool Fold>
struct Pin32 {
  struct Block {
    __m256i lo, hi;
  };
  __m256i want, lift;
  __attribute__((target("avx2"))) explicit Pin32(char c) noexcept
      : want(_mm256_set1_epi8(c)), lift(_mm256_set1_epi8(fold_lift(c))) {}
  __attribute__((target("avx2"))) static void load(const char *p, Block *x) noexcept {
    x->lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    x->hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
  }
  __attribute__((target("avx2"))) uint32_t eq32(const __m256i &x) const noexcept {
    const __m256i y = Fold ? _mm256_or_si256(x, lift) : x;
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(y, want)));
  }
  __attribute__((target("avx2"))) uint64_t eq(const Block &x) const noexcept {
    return static_cast<uint64_t>(eq32(x.lo)) | static_cast<uint64_t>(eq32(x.hi)) << 32;
  }
};

template <bool Fold>
struct Pin64 {
  struct Block {
    __m512i v;
  };
  __m512i want, lift;
  __attribute__((target("avx512bw"))) explicit Pin64(char c) noexcept
      : want(_mm512_set1_epi8(c)), lift(_mm512_set1_epi8(fold_lift(c))) {}
  __attribute__((target("avx512bw"))) static void load(const char *p, Block *x) noexcept {
    x->v = _mm512_loadu_si512(p);
  }
  __attribute__((target("avx512bw"))) uint64_t eq(const Block &x) const noexcept {
    return _mm512_cmpeq_epi8_mask(Fold ? _mm512_or_si512(x.v, lift) : x.v, want);
  }
};

// Bits of the mask stream at positions s + shift, for the 64 starts s of a
// block: its own mask `cur` shifted down, the next block's filling in.
inline uint64_t shifted(uint64_t cur, uint64_t next, uint32_t shift) noexcept {
  return shift ? cur >> shift | next << (64 - shift) : cur;
}

// Inlined into each caller, so it is compiled for that caller's registers.
// With a tally, the NULs of every block passed over are counted too, and
// those of the last block up to the start found.
template <bool Fold, typename Pin, typename Same>
__attribute__((always_inline)) inline const char *scan_wide(const char *text, size_t n, size_t len,
                                                            const Pins &pins, Same &same,
                                                            NulTally *tally) noexcept {
  if (n < len) return nullptr;
  const size_t last = n - len;
  size_t i = 0;
  uint64_t nuls = 0;
  if (pins.reach() < 64 && n >= 128) {
    const Pin a(pins.a), b(pins.b), c(pins.c), nul('\0');
    const bool three = pins.three;
    bool past = false;
    typename Pin::Block x;
    Pin::load(text, &x);
    uint64_t ma = a.eq(x), mb = b.eq(x), mc = three ? c.eq(x) : 0, mz = tally ? nul.eq(x) : 0;
    for (; i + 128 <= n; i += 64) {
      fetch_ahead(text + i, text + n);
      Pin::load(text + i + 64, &x);
      const uint64_t na = a.eq(x), nb = b.eq(x), nc = three ? c.eq(x) : 0, nz = tally ? nul.eq(x) : 0;
      uint64_t mask = shifted(ma, na, pins.a_pos) & shifted(mb, nb, pins.b_pos);
      if (three) mask &= shifted(mc, nc, pins.c_pos);
      if (mask) {
        const char *hit = check_kept<Fold>(text, last, pins, i, mask, same, &past);
        if (hit) {
          if (tally) {
            const size_t k = static_cast<size_t>(hit - text) - i;  // below 64
            tally->nuls = nuls + static_cast<uint64_t>(__builtin_popcountll(mz & ((1ull << k) - 1)));
            tally->counted = static_cast<size_t>(hit - text);
          }
          return hit;
        }
        if (past) return nullptr;
      }
      nuls += static_cast<uint64_t>(__builtin_popcountll(mz));
      ma = na;
      mb = nb;
      mc = nc;
      mz = nz;
    }
  }
  if (tally) {
    tally->nuls = nuls;
    tally->counted = i;
  }
  return scan_rest<Fold>(text, n, len, pins, same, i);
}
#endif

// Whether a term shows its bytes at start s of text, its pins aside: a
// needle compared in full (a three-byte needle's pins cover it already); a
// probe's fixed bytes, where a free byte stands for one byte of the name,
// never for the NUL that ends it, so a place never spans two names.
template <bool Fold>
struct NeedleSame {
  const Needle &nd;
  const char *text;
  bool operator()(size_t s) const noexcept {
    if (nd.len <= 3 && nd.three) return true;
    if constexpr (!Fold) return memcmp(text + s, nd.p, nd.len) == 0;
    for (uint32_t k = 0; k < nd.len; ++k)
      if (fold_byte(text[s + k]) != nd.p[k]) return false;
    return true;
  }
};

template <bool Fold>
struct ProbeSame {
  const Probe &pr;
  const char *text;
  bool operator()(size_t s) const noexcept {
    const char *t = text + s;
    for (uint32_t j = 0; j < pr.len; ++j) {
      const char c = Fold ? fold_byte(t[j]) : t[j];
      if (pr.free_byte[j] ? c == '\0' : c != pr.bytes[j]) return false;
    }
    return true;
  }
};

// What the finders need of a needle or a probe.
template <bool Fold>
NeedleSame<Fold> term_same(const Needle &nd, const char *text) noexcept {
  return {nd, text};
}
template <bool Fold>
ProbeSame<Fold> term_same(const Probe &pr, const char *text) noexcept {
  return {pr, text};
}
inline Pins term_pins(const Needle &nd) noexcept {
  return Pins{nd.anchor, nd.p[nd.anchor], nd.probe, nd.p[nd.probe],
              nd.third,  nd.p[nd.third],  nd.three};
}
inline Pins term_pins(const Probe &pr) noexcept {
  return Pins{pr.a_pos, pr.bytes[pr.a_pos], pr.b_pos, pr.bytes[pr.b_pos],
              pr.c_pos, pr.bytes[pr.c_pos], pr.three};
}

template <bool Fold, typename Term>
const char *find_sse(const Term &t, const char *text, size_t n, NulTally *tally) noexcept {
  if (tally) tally->counted = 0;  // nothing counted: the caller counts
  return scan_two<Fold>(text, n, t.len, term_pins(t), term_same<Fold>(t, text));
}

#if defined(VTL_WIDE_SCAN)
template <bool Fold, typename Term>
__attribute__((target("avx2,popcnt"))) const char *find32(const Term &t, const char *text, size_t n,
                                                          NulTally *tally) noexcept {
  auto same = term_same<Fold>(t, text);
  return scan_wide<Fold, Pin32<Fold>>(text, n, t.len, term_pins(t), same, tally);
}
template <bool Fold, typename Term>
__attribute__((target("avx512bw,popcnt"))) const char *find64(const Term &t, const char *text,
                                                              size_t n, NulTally *tally) noexcept {
  auto same = term_same<Fold>(t, text);
  return scan_wide<Fold, Pin64<Fold>>(text, n, t.len, term_pins(t), same, tally);
}
#endif

template <typename Term>
using TermFinder = const char *(*)(const Term &, const char *, size_t, NulTally *) noexcept;

// The widest registers the processor has, or those the test seam asks for
// (1: 16 bytes, 2: 32, 3: 64, where the processor has them).
template <bool Fold, typename Term>
TermFinder<Term> pick_finder(int want) noexcept {
#if defined(VTL_WIDE_SCAN)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512bw") && (want == 0 || want == 3)) return find64<Fold, Term>;
  if (__builtin_cpu_supports("avx2") && (want == 0 || want >= 2)) return find32<Fold, Term>;
#else
  (void)want;
#endif
  return find_sse<Fold, Term>;
}

// The first place of the term in text[0 .. n) through the chosen finder.
// With `nuls`, *nuls is set to the NULs in front of the place found.
template <bool Fold, typename Term>
const char *find_term(const Term &t, const char *text, size_t n, uint64_t *nuls) noexcept {
  const int want = search_hooks().scan_width;
  static const TermFinder<Term> best = pick_finder<Fold, Term>(0);
  NulTally tally{};
  const char *hit = (want != 0 ? pick_finder<Fold, Term>(want) : best)(t, text, n, nuls ? &tally : nullptr);
  if (hit && nuls)
    *nuls = tally.nuls + count_nuls(text + tally.counted, static_cast<size_t>(hit - text) - tally.counted);
  return hit;
}

template <bool Fold>
const char *find_needle(const Needle &nd, const char *text, size_t n, uint64_t *nuls) noexcept {
  if (n < nd.len || nd.len == 0) return nullptr;
  if (nd.len > 1) return find_term<Fold>(nd, text, n, nuls);
  const char *hit = find_byte<Fold>(text, n, nd.p[0]);
  if (hit && nuls) *nuls = count_nuls(text, static_cast<size_t>(hit - text));
  return hit;
}

// Bytes of a term in front of the name it is found in: a probe's leading
// NUL, none for a needle.
inline uint32_t term_lead(const Needle &) noexcept {
  return 0;
}
inline uint32_t term_lead(const Probe &pr) noexcept {
  return pr.lead;
}

/*
 * The first place of the term in each name of text[0 .. n) that holds it,
 * up to `max` of them (see find_firsts), through scan_wide with Pin's
 * registers, or scan_two (and the byte search for a needle of one byte)
 * when Pin is void. Each search goes on from the end of the name found: its
 * NUL, which a needle cannot hold and a probe holds only as the name's end,
 * is the next name's leading NUL for a probe that has one. Inlined into each
 * caller, so it is compiled for that caller's registers.
 */
template <bool Fold, typename Pin, typename Term>
__attribute__((always_inline)) inline size_t firsts_loop(const Term &term, const char *text, size_t n,
                                                         uint32_t *at, uint64_t *nuls,
                                                         size_t max) noexcept {
  const Pins pins = term_pins(term);
  const uint32_t lead = term_lead(term);
  size_t got = 0, pos = 0;
  uint64_t before = 0;  // NULs in text[0 .. pos)
  while (got < max && pos + term.len <= n) {
    const char *t = text + pos;
    const size_t m = n - pos;
    NulTally tally{};  // nothing counted unless the wide finder counts
    const char *hit;
    if constexpr (std::is_void_v<Pin>) {
      if constexpr (std::is_same_v<Term, Needle>) {
        if (term.len == 1) hit = find_byte<Fold>(t, m, term.p[0]);
        else hit = scan_two<Fold>(t, m, term.len, pins, term_same<Fold>(term, t));
      } else {
        hit = scan_two<Fold>(t, m, term.len, pins, term_same<Fold>(term, t));
      }
    } else {
      auto same = term_same<Fold>(term, t);
      hit = scan_wide<Fold, Pin>(t, m, term.len, pins, same, &tally);
    }
    if (!hit) break;
    const size_t h = static_cast<size_t>(hit - text);
    before += tally.nuls;
    if (h > pos + tally.counted) before += count_nuls(t + tally.counted, h - pos - tally.counted);
    at[got] = static_cast<uint32_t>(h);
    nuls[got++] = before + (lead && text[h] == '\0');
    const void *z = memchr(hit + lead, '\0', n - h - lead);
    if (!z) break;
    // One NUL from the place to where the search goes on: the name's end,
    // or for a leading NUL that one (the name's end is then the next
    // place's leading NUL).
    before += 1;
    pos = static_cast<size_t>(static_cast<const char *>(z) - text) + 1 - lead;
  }
  return got;
}

template <bool Fold, typename Term>
size_t firsts_sse(const Term &term, const char *text, size_t n, uint32_t *at, uint64_t *nuls,
                  size_t max) noexcept {
  return firsts_loop<Fold, void>(term, text, n, at, nuls, max);
}

#if defined(VTL_WIDE_SCAN)
template <bool Fold, typename Term>
__attribute__((target("avx2,popcnt"))) size_t firsts32(const Term &term, const char *text, size_t n,
                                                       uint32_t *at, uint64_t *nuls, size_t max) noexcept {
  return firsts_loop<Fold, Pin32<Fold>>(term, text, n, at, nuls, max);
}
template <bool Fold, typename Term>
__attribute__((target("avx512bw,popcnt"))) size_t firsts64(const Term &term, const char *text, size_t n,
                                                           uint32_t *at, uint64_t *nuls,
                                                           size_t max) noexcept {
  return firsts_loop<Fold, Pin64<Fold>>(term, text, n, at, nuls, max);
}
#endif

template <typename Term>
using FirstsFinder = size_t (*)(const Term &, const char *, size_t, uint32_t *, uint64_t *,
                                size_t) noexcept;

// As pick_finder, for find_firsts.
template <bool Fold, typename Term>
FirstsFinder<Term> pick_firsts(int want) noexcept {
#if defined(VTL_WIDE_SCAN)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512bw") && (want == 0 || want == 3)) return firsts64<Fold, Term>;
  if (__builtin_cpu_supports("avx2") && (want == 0 || want >= 2)) return firsts32<Fold, Term>;
#else
  (void)want;
#endif
  return firsts_sse<Fold, Term>;
}

template <bool Fold, typename Term>
size_t firsts(const Term &term, const char *text, size_t n, uint32_t *at, uint64_t *nuls,
              size_t max) noexcept {
  if (term.len == 0 || n < term.len) return 0;
  // A needle of one byte: the plain byte search, whatever the registers.
  if constexpr (std::is_same_v<Term, Needle>) {
    if (term.len == 1) return firsts_sse<Fold>(term, text, n, at, nuls, max);
  }
  const int want = search_hooks().scan_width;
  static const FirstsFinder<Term> best = pick_firsts<Fold, Term>(0);
  return (want != 0 ? pick_firsts<Fold, Term>(want) : best)(term, text, n, at, nuls, max);
}

}  // namespace

const char *find(const Needle &nd, const char *text, size_t n, uint64_t *nuls) noexcept {
  return find_needle<false>(nd, text, n, nuls);
}

size_t find_firsts(const Needle &nd, const char *text, size_t n, uint32_t *at, uint64_t *nuls,
                   size_t max) noexcept {
  return firsts<false>(nd, text, n, at, nuls, max);
}

size_t find_firsts_folding(const Needle &nd, const char *text, size_t n, uint32_t *at,
                           uint64_t *nuls, size_t max) noexcept {
  return firsts<true>(nd, text, n, at, nuls, max);
}

size_t find_probe_firsts(const Probe &pr, const char *text, size_t n, uint32_t *at, uint64_t *nuls,
                         size_t max) noexcept {
  return firsts<false>(pr, text, n, at, nuls, max);
}

size_t find_probe_firsts_folding(const Probe &pr, const char *text, size_t n, uint32_t *at,
                                 uint64_t *nuls, size_t max) noexcept {
  return firsts<true>(pr, text, n, at, nuls, max);
}

const char *find_folding(const Needle &nd, const char *text, size_t n, uint64_t *nuls) noexcept {
  return find_needle<true>(nd, text, n, nuls);
}

// ---- Wildcard probes --------------------------------------------------------------

bool make_probe(const char *term, uint32_t len, const uint32_t freq[256],
                Probe *out) noexcept {
  /*
   * A term without "/" must match the whole name, so the name holds each
   * run of the term between stars, with its "?" as free bytes; the run
   * before the first star starts the name (it follows the NUL that ends the
   * previous name) and the run after the last star ends it (a NUL follows).
   * Of these runs, with their NULs, the one whose two rarest fixed bytes
   * are rarest together is the probe. A run with fewer than two fixed bytes
   * cannot be one; a term without such a run ("*", "*a*") has no probe.
   */
  bool found = false;
  uint32_t k = 0;
  while (k <= len) {
    uint32_t begin = k;
    while (k < len && term[k] != '*') ++k;
    const uint32_t end = k;  // the run is term[begin .. end)
    ++k;
    if (end == begin) continue;
    const bool lead = begin == 0, trail = end == len;
    Probe c{};
    c.lead = lead ? 1 : 0;
    auto put = [&c](char byte, bool free_byte) noexcept {
      c.bytes[c.len] = byte;
      c.free_byte[c.len] = free_byte ? 1 : 0;
      ++c.len;
    };
    if (lead) put('\0', false);
    for (uint32_t j = begin; j < end; ++j) put(term[j], term[j] == '?');
    if (trail) put('\0', false);
    c.core_len = end - begin;

    // The two rarest fixed bytes (the earliest on a tie).
    uint32_t fa = UINT32_MAX, fb = UINT32_MAX, pa = 0, pb = 0;
    int fixed = 0;
    for (uint32_t j = 0; j < c.len; ++j) {
      if (c.free_byte[j]) continue;
      uint32_t f = freq[static_cast<unsigned char>(c.bytes[j])];
      ++fixed;
      if (f < fa) {
        fb = fa;
        pb = pa;
        fa = f;
        pa = j;
      } else if (f < fb) {
        fb = f;
        pb = j;
      }
    }
    if (fixed < 2) continue;
    c.a_pos = pa;
    c.b_pos = pb;
    // The rarest of the other fixed bytes, if any (the earliest on a tie).
    uint32_t fc = UINT32_MAX;
    for (uint32_t j = 0; j < c.len; ++j) {
      const uint32_t f = freq[static_cast<unsigned char>(c.bytes[j])];
      if (!c.free_byte[j] && j != pa && j != pb && f < fc) {
        fc = f;
        c.c_pos = j;
        c.three = true;
      }
    }
    c.rarity = static_cast<uint64_t>(fa) * fb;
    if (!found || c.rarity < out->rarity) {
      found = true;
      *out = c;
    }
  }
  return found;
}

const char *find_probe(const Probe &pr, const char *text, size_t n, uint64_t *nuls) noexcept {
  return find_term<false>(pr, text, n, nuls);
}

const char *find_probe_folding(const Probe &pr, const char *text, size_t n, uint64_t *nuls) noexcept {
  return find_term<true>(pr, text, n, nuls);
}

// ---- Pattern tests ------------------------------------------------------------------

bool wild_match(const char *pat, size_t m, const char *text, size_t n) noexcept {
  // Fixed bytes with a star in front, behind or both, and no other star or
  // "?" (as in "*.png", "read*", "*conf*"): the name ends with, begins with
  // or holds them, which is decided without the general walk below.
  if (m >= 2 && (pat[0] == '*' || pat[m - 1] == '*')) {
    const size_t b = pat[0] == '*' ? 1 : 0;
    const size_t e = m > b && pat[m - 1] == '*' ? m - 1 : m;
    if (b < e && !memchr(pat + b, '*', e - b) && !memchr(pat + b, '?', e - b)) {
      const size_t k = e - b;
      if (n < k) return false;
      if (b && e < m) return memmem(text, n, pat + b, k) != nullptr;
      if (b) return memcmp(text + n - k, pat + b, k) == 0;
      return memcmp(text, pat, k) == 0;
    }
  }
  size_t p = 0, t = 0, mark = 0;
  size_t star = SIZE_MAX;
  while (t < n) {
    // A '*' in the pattern is always a wildcard, also where the name holds
    // a '*' itself; every other byte, '?' aside, matches only itself.
    if (p < m && pat[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < m && (pat[p] == '?' || pat[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != SIZE_MAX) {
      // Let the last star swallow one more byte and retry after it.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < m && pat[p] == '*') ++p;
  return p == m;
}

namespace {

// Taking each term byte at its earliest place after the previous one is
// the single left-to-right walk; memchr does the walking.
bool fuzzy_match_bytes(const char *term, size_t m, const char *text, size_t n) noexcept {
  const char *s = text, *end = text + n;
  for (size_t k = 0; k < m; ++k) {
    if (s == end) return false;
    const char *hit = static_cast<const char *>(memchr(s, term[k], end - s));
    if (!hit) return false;
    s = hit + 1;
  }
  return true;
}

#if defined(VTL_WIDE_SCAN)
/*
 * The same walk over blocks of the text loaded once each: a block's mask of
 * where the wanted term byte lies, cleared up to the last byte taken, gives
 * the next place at once, so a name or a folder's path costs a compare per
 * term byte and block instead of a call per term byte. Names and paths are
 * mostly shorter than a block. A block is read only where the text lies:
 * 64-byte loads are masked to it (bytes masked off are never touched), and
 * the 32-byte loads read a copy of a text's last block shorter than 64.
 */
struct Fuzzy32 {
  __m256i lo, hi;
  __attribute__((target("avx2"))) void load(const char *p, size_t left, uint64_t *live) noexcept {
    alignas(64) char copy[64];
    if (left < 64) {
      memcpy(copy, p, left);
      memset(copy + left, 0, 64 - left);
      p = copy;
    }
    lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    *live = left >= 64 ? ~uint64_t{0} : (uint64_t{1} << left) - 1;
  }
  __attribute__((target("avx2"))) uint64_t eq(char c) const noexcept {
    const __m256i want = _mm256_set1_epi8(c);
    const uint32_t a = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, want)));
    const uint32_t b = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, want)));
    return a | static_cast<uint64_t>(b) << 32;
  }
};

struct Fuzzy64 {
  __m512i v;
  __attribute__((target("avx512bw"))) void load(const char *p, size_t left, uint64_t *live) noexcept {
    *live = left >= 64 ? ~uint64_t{0} : (uint64_t{1} << left) - 1;
    v = _mm512_maskz_loadu_epi8(*live, p);
  }
  __attribute__((target("avx512bw"))) uint64_t eq(char c) const noexcept {
    return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c));
  }
};

// Inlined into each caller, so it is compiled for that caller's registers.
template <typename Block>
__attribute__((always_inline)) inline bool fuzzy_match_blocks(const char *term, size_t m,
                                                              const char *text,
                                                              size_t n) noexcept {
  size_t k = 0;
  if (m == 0) return true;
  for (size_t at = 0; at < n; at += 64) {
    Block x;
    uint64_t open;  // the block's places after the last byte taken
    x.load(text + at, n - at, &open);
    for (;;) {
      const uint64_t hit = x.eq(term[k]) & open;
      if (!hit) break;
      if (++k == m) return true;
      open &= ~(hit ^ (hit - 1));  // past the lowest hit
    }
  }
  return false;
}

__attribute__((target("avx2"))) bool fuzzy_match32(const char *term, size_t m, const char *text,
                                                   size_t n) noexcept {
  return fuzzy_match_blocks<Fuzzy32>(term, m, text, n);
}
__attribute__((target("avx512bw"))) bool fuzzy_match64(const char *term, size_t m,
                                                       const char *text, size_t n) noexcept {
  return fuzzy_match_blocks<Fuzzy64>(term, m, text, n);
}
#endif

using FuzzyMatch = bool (*)(const char *, size_t, const char *, size_t) noexcept;

// The widest registers the processor has, or those the test seam asks for
// (1: none, bytes by memchr; 2: 32 bytes; 3: 64 bytes; each only where the
// processor has them).
FuzzyMatch pick_fuzzy_match(int want) noexcept {
#if defined(VTL_WIDE_SCAN)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512bw") && (want == 0 || want == 3)) return fuzzy_match64;
  if (__builtin_cpu_supports("avx2") && (want == 0 || want >= 2)) return fuzzy_match32;
#else
  (void)want;
#endif
  return fuzzy_match_bytes;
}

}  // namespace

bool fuzzy_match(const char *term, size_t m, const char *text, size_t n) noexcept {
  const int want = search_hooks().fuzzy_width;
  if (want != 0) return pick_fuzzy_match(want)(term, m, text, n);
  static const FuzzyMatch best = pick_fuzzy_match(0);
  return best(term, m, text, n);
}

// ---- Per-record views ----------------------------------------------------------

namespace {

/*
 * A handle whose pools are not folded (a mapped one, see vtl_index_map)
 * gives each name or path asked for as a folded copy in a buffer of the
 * calling thread, one for names and one for paths; the copy stays valid
 * until the thread's next call for the same kind. Null when no memory is
 * left for a longer one.
 */
struct FoldBuffer {
  char *p = nullptr;
  size_t cap = 0;
  ~FoldBuffer() { free(p); }
  const char *fold(const char *src, size_t n) noexcept {
    if (n + 1 > cap) {
      size_t c = cap ? cap : 256;
      while (c < n + 1) c *= 2;
      char *b = static_cast<char *>(realloc(p, c));
      if (!b) return nullptr;
      p = b;
      cap = c;
    }
    fold_bytes(p, src, n);
    p[n] = '\0';
    return p;
  }
};

thread_local FoldBuffer name_copy;
thread_local FoldBuffer path_copy;

}  // namespace

const char *rec_name_pooled(const vtl_index *idx, uint64_t i, size_t *len) noexcept {
  uint32_t off = idx->recs[i].name_off;
  if (off == kNone || off >= idx->names_len) return nullptr;
  const char *p = (pools_folded(idx) ? idx->names_lc : idx->names) + off;
  *len = strnlen(p, idx->names_len - off);
  return p;
}

const char *folded_name_copy(const char *name, size_t len) noexcept {
  return name_copy.fold(name, len);
}

const char *rec_name_lc(const vtl_index *idx, uint64_t i, size_t *len) noexcept {
  const char *p = rec_name_pooled(idx, i, len);
  return p && !pools_folded(idx) ? name_copy.fold(p, *len) : p;
}

const char *dir_path_lc(const vtl_index *idx, uint32_t d, size_t *len) noexcept {
  if (d >= idx->ndir) return nullptr;
  const Dir &e = idx->dirs[d];
  if (static_cast<uint64_t>(e.path_off) + e.path_len > idx->dpaths_len) return nullptr;
  *len = e.path_len;
  if (!pools_folded(idx)) return path_copy.fold(idx->dpaths + e.path_off, e.path_len);
  return idx->dpaths_lc + e.path_off;
}

// ---- Matching rules -------------------------------------------------------------

void make_matcher(const vtl_index *idx, const vtl_query *q, const Terms &t,
                  Matcher *m) noexcept {
  m->idx = idx;
  m->q = q;
  m->nterms = t.n;
  m->mode = q->mode == VTL_MODE_SUBSTRING ? VTL_MODE_SUBSTRING
            : q->mode == VTL_MODE_WILDCARD ? VTL_MODE_WILDCARD
                                           : VTL_MODE_FUZZY;
  m->has_probe = false;
  for (int k = 0; k < t.n; ++k) {
    m->nd[k] = make_needle(t.term[k], t.len[k], idx->byte_freq);
    m->has_slash[k] = memchr(t.term[k], '/', t.len[k]) != nullptr;
  }
  // Fuzzy: the rarest byte of all terms, if rare enough, is the gate.
  m->has_gate = false;
  m->gate_dirs = nullptr;
  m->gate_recs = nullptr;
  m->ngate_recs = 0;
  if (m->mode == VTL_MODE_FUZZY) {
    uint32_t best = UINT32_MAX;
    for (int k = 0; k < t.n; ++k) {
      for (uint32_t j = 0; j < t.len[k]; ++j) {
        const uint32_t f = idx->byte_freq[static_cast<unsigned char>(t.term[k][j])];
        if (f < best) {
          best = f;
          m->gate_term = k;
          m->gate = Needle{t.term[k] + j, 1, 0, 0, 0, false};
        }
      }
    }
    m->has_gate = t.n > 0 && static_cast<uint64_t>(best) * kFuzzyGateShare <= idx->names_len;
  }
  // Wildcard: every term without "/" must match the name, so any of their
  // probes narrows the records to judge; take the one rarest in the pool.
  if (m->mode == VTL_MODE_WILDCARD) {
    for (int k = 0; k < t.n; ++k) {
      Probe pr;
      if (m->has_slash[k] || !make_probe(t.term[k], t.len[k], idx->byte_freq, &pr)) continue;
      if (!m->has_probe || pr.rarity < m->probe.rarity) {
        m->probe = pr;
        m->has_probe = true;
      }
    }
  }
  // One term whose stars stand only at its ends is its probe: a name holds
  // the probe exactly when it matches the term.
  m->probe_decides = false;
  if (m->has_probe && t.n == 1) {
    const char *p = t.term[0];
    uint32_t b = 0, e = t.len[0];
    while (b < e && p[b] == '*') ++b;
    while (e > b && p[e - 1] == '*') --e;
    m->probe_decides = memchr(p + b, '*', e - b) == nullptr;
  }
}

namespace {

// Whether a folded folder path satisfies term k under the mode's test
// (substring, wildcard or fuzzy).
bool path_satisfies(const Matcher &m, int k, const char *path, size_t plen) noexcept {
  const Needle &t = m.nd[k];
  return m.mode == VTL_MODE_SUBSTRING  ? find(t, path, plen) != nullptr
         : m.mode == VTL_MODE_WILDCARD ? wild_match(t.p, t.len, path, plen)
                                       : fuzzy_match(t.p, t.len, path, plen);
}

}  // namespace

bool path_has(const Matcher &m, uint32_t parent, int k, PathMemo &memo) noexcept {
  if (memo.folders && parent < m.idx->ndir) {
    std::atomic<uint16_t> &entry = memo.folders[parent];
    const uint32_t shift = 2 * static_cast<uint32_t>(k);
    const uint32_t known = entry.load(std::memory_order_relaxed) >> shift & 3;
    if (known) return known == 1;
    size_t plen;
    const char *path = dir_path_lc(m.idx, parent, &plen);
    const bool ok = path && path_satisfies(m, k, path, plen);
    entry.fetch_or(static_cast<uint16_t>((ok ? 1u : 2u) << shift), std::memory_order_relaxed);
    return ok;
  }
  if (!memo.valid || memo.parent != parent) {
    memo.valid = true;
    memo.parent = parent;
    memset(memo.state, 0, sizeof memo.state);
  }
  if (memo.state[k] == 0) {
    size_t plen;
    const char *path = dir_path_lc(m.idx, parent, &plen);
    memo.state[k] = path && path_satisfies(m, k, path, plen) ? 1 : 2;
  }
  return memo.state[k] == 1;
}

bool rest_terms_match(const Matcher &m, const RecView &v, int first,
                      PathMemo &memo) noexcept {
  for (int k = first; k < m.nterms; ++k)
    if (!find(m.nd[k], v.name, v.nlen) && !path_has(m, v.parent, k, memo)) return false;
  return true;
}

int substring_rule(const Matcher &m, const RecView &v, PathMemo &memo) noexcept {
  const char *occ = find(m.nd[0], v.name, v.nlen);
  if (!occ || !rest_terms_match(m, v, 1, memo)) return -1;
  return substring_class(m, v, static_cast<size_t>(occ - v.name));
}

int pattern_class(const Matcher &m, const RecView &v, PathMemo &memo) noexcept {
  const bool wild = m.mode == VTL_MODE_WILDCARD;
  bool on_name = false;
  for (int k = 0; k < m.nterms; ++k) {
    const Needle &t = m.nd[k];
    if (wild ? wild_match(t.p, t.len, v.name, v.nlen)
             : fuzzy_match(t.p, t.len, v.name, v.nlen)) {
      on_name = true;
      continue;
    }
    // A wildcard term reaches the folder's path only when it holds a "/".
    if (wild && !m.has_slash[k]) return -1;
    if (!path_has(m, v.parent, k, memo)) return -1;
  }
  return on_name ? kClassName : kClassDirPath;
}

bool ext_match(const char *exts, const char *name, size_t nlen) noexcept {
  const char *dot = nlen ? static_cast<const char *>(memrchr(name, '.', nlen)) : nullptr;
  // Where the text after the last "." can serve an item without a ".".
  bool has_ext = dot && dot != name && dot != name + nlen - 1;
  size_t ext_len = has_ext ? static_cast<size_t>(name + nlen - dot - 1) : 0;

  for (const char *s = exts; *s;) {
    const char *e = strchr(s, ';');
    size_t ilen = e ? static_cast<size_t>(e - s) : strlen(s);
    if (ilen) {
      if (!memchr(s, '.', ilen)) {
        if (has_ext && ext_len == ilen && eq_nocase(dot + 1, s, ilen)) return true;
      } else {
        // A dotted item ("tar.gz") must end the name right after a ".".
        if (nlen > ilen && name[nlen - ilen - 1] == '.' &&
            eq_nocase(name + nlen - ilen, s, ilen))
          return true;
      }
    }
    if (!e) break;
    s = e + 1;
  }
  return false;
}

bool pass_filter(const vtl_index *idx, const vtl_query *q, const Rec &r,
                 size_t nlen) noexcept {
  bool is_dir = r.kind & 1;
  if (q->kind == VTL_KIND_DIRS && !is_dir) return false;
  if (q->kind == VTL_KIND_FILES && is_dir) return false;
  if (q->exts && q->exts[0]) {
    if (is_dir) return false;
    if (!ext_match(q->exts, idx->names + r.name_off, nlen)) return false;
  }
  if (q->min_size && r.size < q->min_size) return false;
  if (q->max_size && r.size > q->max_size) return false;
  if (q->mtime_min && static_cast<int64_t>(r.mtime) < q->mtime_min) return false;
  if (q->mtime_max && static_cast<int64_t>(r.mtime) > q->mtime_max) return false;
  return true;
}

// ---- Test seams ----------------------------------------------------------------------

SearchHooks &search_hooks() noexcept {
  static SearchHooks hooks{};
  return hooks;
}

}  // namespace vtl
