// The best hits of a search in order, by their key and record index alone:
// a selection and a sort by digits, which cost a few passes over the hits
// where a comparison sort mispredicts its branches at every other step.
#include "query.h"

#include <cstring>

namespace vtl {

namespace {

// The hit's 96-bit rank as 12 byte digits, the last the most significant:
// the record index (reversed when later records come first), then the key.
struct Digits {
  bool rec_up;
  unsigned operator()(const Hit &h, int d) const noexcept {
    if (d < 4) {
      const uint32_t r = rec_up ? h.rec : ~h.rec;
      return r >> (8 * d) & 0xFF;
    }
    return static_cast<unsigned>(h.key >> (8 * (d - 4)) & 0xFF);
  }
};

constexpr int kDigits = 12;

// Which digits differ between some hits of v[0 .. n): a digit the same in
// all of them orders nothing.
uint32_t varying_digits(const Hit *v, uint64_t n) noexcept {
  uint64_t key_or = 0, key_and = ~uint64_t{0};
  uint32_t rec_or = 0, rec_and = ~uint32_t{0};
  for (uint64_t k = 0; k < n; ++k) {
    key_or |= v[k].key;
    key_and &= v[k].key;
    rec_or |= v[k].rec;
    rec_and &= v[k].rec;
  }
  const uint64_t key_diff = key_or ^ key_and;
  const uint32_t rec_diff = rec_or ^ rec_and;  // the same whichever way the index runs
  uint32_t mask = 0;
  for (int d = 0; d < kDigits; ++d) {
    const uint64_t bits = d < 4 ? rec_diff >> (8 * d) : key_diff >> (8 * (d - 4));
    if (bits & 0xFF) mask |= 1u << d;
  }
  return mask;
}

}  // namespace

void best_hits_by_digits(Hit *v, uint64_t n, uint64_t keep, bool rec_up, Hit *tmp) noexcept {
  const Digits digit{rec_up};
  if (keep > n) keep = n;
  uint64_t count[256];

  // Selection, most significant digit first: the hits whose digit falls
  // below the bucket that holds the keep-th best are in, those above it
  // out; the bucket's own hits are decided by the next digit.
  uint64_t lo = 0, hi = n;  // v[0 .. lo) are in; v[lo .. hi) undecided
  const uint32_t differ = keep < n ? varying_digits(v, n) : 0;
  for (int d = kDigits - 1; d >= 0 && lo < keep && hi > keep; --d) {
    if (!(differ >> d & 1)) continue;
    memset(count, 0, sizeof count);
    for (uint64_t k = lo; k < hi; ++k) ++count[digit(v[k], d)];
    const uint64_t need = keep - lo;
    unsigned b = 0;
    uint64_t below = 0;
    while (below + count[b] < need) below += count[b++];
    if (count[b] == hi - lo) continue;  // one bucket holds them all
    // Lay out [below b | b | above b] through tmp.
    uint64_t at_below = 0, at_b = below, at_above = below + count[b];
    for (uint64_t k = lo; k < hi; ++k) {
      const unsigned x = digit(v[k], d);
      tmp[x < b ? at_below++ : x == b ? at_b++ : at_above++] = v[k];
    }
    memcpy(v + lo, tmp, (hi - lo) * sizeof(Hit));
    hi = lo + below + count[b];
    lo += below;
  }

  // Sort the `keep` kept, least significant digit first, each pass stable;
  // one pass counts every digit's values first.
  const uint32_t vary = varying_digits(v, keep);
  static_assert(kDigits * 256 * sizeof(uint32_t) <= 16384, "counts fit on the stack");
  uint32_t counts[kDigits][256];
  memset(counts, 0, sizeof counts);
  int used[kDigits], nused = 0;
  for (int d = 0; d < kDigits; ++d)
    if (vary >> d & 1) used[nused++] = d;
  for (uint64_t k = 0; k < keep; ++k)
    for (int u = 0; u < nused; ++u) ++counts[used[u]][digit(v[k], used[u])];
  Hit *src = v, *dst = tmp;
  for (int u = 0; u < nused; ++u) {
    const int d = used[u];
    uint32_t *c = counts[d];
    uint32_t sum = 0;
    for (int x = 0; x < 256; ++x) {
      const uint32_t here = c[x];
      c[x] = sum;
      sum += here;
    }
    for (uint64_t k = 0; k < keep; ++k) dst[c[digit(src[k], d)]++] = src[k];
    Hit *t = src;
    src = dst;
    dst = t;
  }
  if (src != v) memcpy(v, src, keep * sizeof(Hit));
}

}  // namespace vtl
