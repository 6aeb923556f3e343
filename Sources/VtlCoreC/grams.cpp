// The pool filters of the search aids: for each block of a pool (the folded
// names, or the folded folder paths), the byte values and the hashed byte
// triples of the entries that start in it, kept as bit rows over the blocks,
// and the runs of blocks a scan must search for what it seeks.
#include "query.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace vtl {

namespace {

static_assert(kGramBits == 2048, "gram_hash yields 11 bits");

// The hash bit of three bytes (x holds them in its low 24 bits).
inline uint32_t gram_hash(uint32_t x) noexcept { return (x * 0x9E3779B1u) >> 21; }

// Blocks whose bits share one word of every row.
constexpr uint64_t kGroup = 64;

// A scan passes over blocks only while at most kDenseNum / kDenseDen of
// them may hold what it seeks.
constexpr uint64_t kDenseNum = 3, kDenseDen = 8;

// One thread's share of a build: the entries starting in groups [g0, g1).
struct Part {
  const char *pool;
  uint64_t len;
  uint64_t g0, g1;
  PoolFilter *f;
};

/*
 * Sets the rows' words of the part's groups. The bits of one group are
 * gathered in a small table (it stays in the cache) and then stored in
 * each row, so the rows are written once per group, not once per byte.
 * A part begins with the first entry starting in its first group; the
 * entry running into it from before is the previous part's.
 */
void fill_part(const Part &p) noexcept {
  PoolFilter &f = *p.f;
  const uint64_t gbytes = kGroup << f.shift;
  uint64_t at = p.g0 * gbytes;
  const uint64_t stop = p.g1 * gbytes < p.len ? p.g1 * gbytes : p.len;
  if (at >= stop) return;
  if (at > 0 && p.pool[at - 1] != '\0') {
    const void *nul = memchr(p.pool + at, '\0', static_cast<size_t>(p.len - at));
    if (!nul) return;
    at = static_cast<uint64_t>(static_cast<const char *>(nul) - p.pool) + 1;
  }
  uint64_t acc_b[256], acc_g[kGramBits];
  memset(acc_b, 0, sizeof acc_b);
  memset(acc_g, 0, sizeof acc_g);
  uint64_t group = (at >> f.shift) / kGroup;
  auto flush = [&]() noexcept {
    for (uint32_t h = 0; h < 256; ++h) f.bytes[h * f.words + group] = acc_b[h];
    for (uint32_t h = 0; h < kGramBits; ++h) f.grams[h * f.words + group] = acc_g[h];
    memset(acc_b, 0, sizeof acc_b);
    memset(acc_g, 0, sizeof acc_g);
  };
  const unsigned char *pool = reinterpret_cast<const unsigned char *>(p.pool);
  while (at < stop) {  // an entry starts at `at`
    const uint64_t blk = at >> f.shift;
    if (blk / kGroup != group) {
      flush();
      group = blk / kGroup;
    }
    const uint64_t bit = 1ull << (blk % kGroup);
    uint32_t x = 0;
    uint64_t q = at;
    for (; q < p.len && pool[q]; ++q) {
      acc_b[pool[q]] |= bit;
      x = (x << 8 | pool[q]) & 0xFFFFFFu;
      if (q >= at + 2) acc_g[gram_hash(x)] |= bit;
    }
    at = q + 1;
  }
  flush();
}

}  // namespace

void Sought::add_byte(char c) noexcept {
  if (c == '\0') return;
  byte[static_cast<unsigned char>(c)] = true;
  any_byte = true;
}

void Sought::add_run(const char *p, size_t n) noexcept {
  for (size_t k = 0; k < n; ++k) add_byte(p[k]);
  for (size_t k = 0; k + 3 <= n && ngram < kQueryBufLen; ++k) {
    const uint32_t x = static_cast<uint32_t>(static_cast<unsigned char>(p[k])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(p[k + 1])) << 8 |
                       static_cast<unsigned char>(p[k + 2]);
    gram[ngram++] = gram_hash(x);
  }
}

bool build_filter(const char *pool, uint64_t len, uint64_t n, const uint32_t *offs,
                  size_t stride, uint32_t shift, PoolFilter *f, const PoolFilter *old,
                  uint64_t kept) noexcept {
  *f = PoolFilter{};
  f->shift = shift;
  f->nblocks = len ? ((len - 1) >> shift) + 1 : 1;
  f->words = (f->nblocks + kGroup - 1) / kGroup;
  f->bytes = static_cast<uint64_t *>(calloc(256 * f->words, sizeof(uint64_t)));
  f->grams = static_cast<uint64_t *>(calloc(kGramBits * f->words, sizeof(uint64_t)));
  f->first = static_cast<uint32_t *>(malloc((f->nblocks + 1) * sizeof(uint32_t)));
  if (!f->bytes || !f->grams || !f->first) {
    free_filter(f);
    return false;
  }

  // Each entry's block, in index order; the offsets must increase.
  uint64_t k = 0;
  uint64_t prev = 0;
  bool ordered = true;
  const char *at = reinterpret_cast<const char *>(offs);
  for (uint64_t i = 0; i < n; ++i) {
    uint32_t off;
    memcpy(&off, at + i * stride, sizeof off);
    if (off == kNone) continue;
    if (off >= len || off < prev) {
      ordered = false;
      break;
    }
    prev = static_cast<uint64_t>(off) + 1;
    for (const uint64_t blk = off >> shift; k <= blk; ++k) f->first[k] = static_cast<uint32_t>(i);
  }
  for (; k <= f->nblocks; ++k) f->first[k] = static_cast<uint32_t>(n);
  if (!ordered) {
    // Nothing is skipped on such a pool; the rows are not needed.
    free_filter(f);
    *f = PoolFilter{};
    return true;
  }

  // Groups whose entries all start before `kept` hold the old bits (every
  // entry starting before `kept` ends there too).
  uint64_t g0 = 0;
  if (old && old->first && old->shift == shift) {
    g0 = std::min<uint64_t>({(kept >> shift) / kGroup, old->words, f->words});
    for (uint64_t h = 0; g0 && h < 256; ++h)
      memcpy(f->bytes + h * f->words, old->bytes + h * old->words, g0 * sizeof(uint64_t));
    for (uint64_t h = 0; g0 && h < kGramBits; ++h)
      memcpy(f->grams + h * f->words, old->grams + h * old->words, g0 * sizeof(uint64_t));
  }
  // The other rows, the groups split between two threads.
  const uint64_t groups = f->words, mid = g0 + (groups - g0) / 2;
  Part parts[2] = {{pool, len, g0, mid, f}, {pool, len, mid, groups, f}};
  auto body = [](void *arg) noexcept -> void * {
    fill_part(*static_cast<Part *>(arg));
    return nullptr;
  };
  pthread_t tid;
  const bool started = groups - g0 > 1 && pthread_create(&tid, nullptr, body, &parts[0]) == 0;
  if (!started) fill_part(parts[0]);
  fill_part(parts[1]);
  if (started) pthread_join(tid, nullptr);
  return true;
}

void free_filter(PoolFilter *f) noexcept {
  free(f->bytes);
  free(f->grams);
  free(f->first);
  f->bytes = f->grams = nullptr;
  f->first = nullptr;
}

uint64_t filter_bytes(const PoolFilter &f) noexcept {
  if (!f.first) return 0;
  return (256 + kGramBits) * f.words * sizeof(uint64_t) + (f.nblocks + 1) * sizeof(uint32_t);
}

BlockRuns::BlockRuns(const PoolFilter *f, const Sought &s, uint64_t byte_begin,
                     uint64_t byte_end) noexcept {
  if (!f || !f->first || s.empty() || byte_end <= byte_begin) return;
  const uint64_t kb = byte_begin >> f->shift, ke = (byte_end - 1) >> f->shift;
  if (ke >= f->nblocks) return;
  w0_ = kb / 64;
  w1_ = ke / 64 + 1;
  const uint64_t nw = w1_ - w0_;
  bits_ = static_cast<uint64_t *>(malloc(nw * sizeof(uint64_t)));
  if (!bits_) return;
  for (uint64_t w = 0; w < nw; ++w) bits_[w] = ~0ull;
  bits_[0] &= ~0ull << (kb % 64);
  if (ke % 64 != 63) bits_[nw - 1] &= (2ull << (ke % 64)) - 1;
  auto and_row = [&](const uint64_t *row) noexcept {
    for (uint64_t w = 0; w < nw; ++w) bits_[w] &= row[w0_ + w];
  };
  for (uint32_t b = 1; b < 256; ++b)
    if (s.byte[b]) and_row(f->bytes + b * f->words);
  for (uint32_t g = 0; g < s.ngram; ++g) and_row(f->grams + s.gram[g] * f->words);
  // When most blocks may hold it, runs are short and searching them one by
  // one costs more than it saves: search every byte instead.
  uint64_t cand = 0;
  for (uint64_t w = 0; w < nw; ++w) cand += static_cast<uint64_t>(__builtin_popcountll(bits_[w]));
  if (cand * kDenseDen > (ke - kb + 1) * kDenseNum) {
    free(bits_);
    bits_ = nullptr;
    return;
  }
  f_ = f;
}

BlockRuns::~BlockRuns() { free(bits_); }

bool BlockRuns::next(uint64_t pos, uint64_t *c, uint64_t *c2) const noexcept {
  uint64_t w = (pos >> f_->shift) / 64;
  if (w < w0_) w = w0_;
  if (w >= w1_) return false;
  const uint64_t k = pos >> f_->shift;
  uint64_t mask = bits_[w - w0_];
  if (k / 64 == w) mask &= ~0ull << (k % 64);
  while (!mask) {
    if (++w >= w1_) return false;
    mask = bits_[w - w0_];
  }
  *c = w * 64 + static_cast<uint64_t>(__builtin_ctzll(mask));
  // The first block after *c that is not a candidate.
  uint64_t gap = ~bits_[w - w0_] & (~0ull << (*c % 64));
  while (!gap) {
    if (++w >= w1_) {
      *c2 = w * 64;
      return true;
    }
    gap = ~bits_[w - w0_];
  }
  *c2 = w * 64 + static_cast<uint64_t>(__builtin_ctzll(gap));
  return true;
}

bool records_under(const Aids &a, const uint64_t *bits, uint64_t most, uint32_t **out,
                   uint64_t *n) noexcept {
  *out = nullptr;
  *n = 0;
  if (!a.dir_first || !a.dir_end) return false;
  const uint64_t words = (a.ndir + 63) / 64;
  // Each marked folder in turn: its bit, and its range of by_path.
  auto each = [&](auto fn) noexcept {
    for (uint64_t w = 0; w < words; ++w)
      for (uint64_t m = bits[w]; m; m &= m - 1) {
        const uint64_t d = w * 64 + static_cast<uint64_t>(__builtin_ctzll(m));
        if (d < a.ndir) fn(a.dir_first[d], a.dir_end[d]);
      }
  };
  uint64_t total = 0;
  each([&](uint32_t b, uint32_t e) noexcept { total += e - b; });
  if (total > most) return false;
  uint32_t *v = static_cast<uint32_t *>(malloc((total ? total : 1) * sizeof(uint32_t)));
  if (!v) return false;
  uint64_t k = 0;
  each([&](uint32_t b, uint32_t e) noexcept {
    for (uint32_t p = b; p < e; ++p) {
      // Folders of the same folded path share their records' range.
      const uint32_t i = a.by_path[p], d = a.parent[i];
      if (d < a.ndir && (bits[d / 64] >> (d % 64) & 1)) v[k++] = i;
    }
  });
  std::sort(v, v + k);
  k = static_cast<uint64_t>(std::unique(v, v + k) - v);
  *out = v;
  *n = k;
  return true;
}

}  // namespace vtl
