// Random numbers for the corpus generator.
//
// Everything here is integer arithmetic on a fixed algorithm (splitmix64 to
// seed, xoshiro256** to draw), so the same seed gives the same sequence on
// every machine and with every standard library. The standard distributions
// are avoided on purpose: their output is implementation-defined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corpus {

class Rng {
 public:
  explicit Rng(uint64_t seed) {
    for (uint64_t &word : s_) {
      seed += 0x9e3779b97f4a7c15ULL;
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
      word = z ^ (z >> 31);
    }
  }

  uint64_t next() {
    const uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }

  // Uniform in [0, n); 0 when n is 0. Multiply-and-shift: the bias for the
  // small n used here is far below anything a file tree could show.
  uint64_t below(uint64_t n) {
    if (n == 0) return 0;
    return static_cast<uint64_t>((static_cast<unsigned __int128>(next()) * n) >> 64);
  }

  // Uniform in [lo, hi], both included.
  uint64_t range(uint64_t lo, uint64_t hi) { return hi <= lo ? lo : lo + below(hi - lo + 1); }

  // True num times out of den.
  bool chance(uint64_t num, uint64_t den) { return below(den) < num; }

  // Roughly log-uniform in [lo, hi]: first a power of two, then a value
  // inside it. Sizes and weights spread over orders of magnitude this way.
  uint64_t logUniform(uint64_t lo, uint64_t hi) {
    if (lo < 1) lo = 1;
    if (hi <= lo) return lo;
    const int loBits = 64 - __builtin_clzll(lo);
    const int hiBits = 64 - __builtin_clzll(hi);
    const int bits = static_cast<int>(range(static_cast<uint64_t>(loBits), static_cast<uint64_t>(hiBits)));
    uint64_t from = uint64_t{1} << (bits - 1);
    uint64_t to = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    if (from < lo) from = lo;
    if (to > hi) to = hi;
    return range(from, to);
  }

  // A count around `typical` with a power-law tail: each doubling beyond it
  // is a third as likely as the one before, capped at `cap`. Most folders
  // come out small, a few very large.
  uint64_t heavy(uint64_t typical, uint64_t cap) {
    uint64_t v = below(2 * typical + 1);
    while (v < cap && chance(1, 3)) v = v * 2 + below(typical + 1) + 1;
    return v < cap ? v : cap;
  }

  template <typename T, size_t N>
  const T &pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t s_[4];
};

}  // namespace corpus
