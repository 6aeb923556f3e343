// The in-memory index: creating and freeing handles, appending records and
// folder entries, the byte-frequency table, and the record accessors.
#include "internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vtl {

namespace {
const char kEmpty[] = "";

// Byte counts use the pair table from this many bytes on; below it, clearing
// the table would cost more than it saves.
constexpr size_t kPairCountMin = 64u << 10;

// Per-thread ring of path buffers for vtl_index_path.
thread_local char t_path[4][kPathMax];
thread_local unsigned t_path_i = 0;

// Grows a capacity by doubling from `start` (or the current capacity) until
// it holds `need`.
uint64_t grown(uint64_t cap, uint64_t start, uint64_t need) noexcept {
  uint64_t c = cap ? cap : start;
  while (c < need) c *= 2;
  return c;
}

bool valid_rec(const vtl_index *idx, uint32_t i) noexcept {
  return idx && i < idx->nrec;
}
}  // namespace

void fold_bytes(char *dst, const char *src, size_t n) noexcept {
  size_t k = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time. Loads and stores are unaligned and each block
  // is loaded before it is stored, so dst may equal src.
  for (; k + 16 <= n; k += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + k), load16<true>(src + k));
#endif
  for (; k < n; ++k) dst[k] = fold_byte(src[k]);
}

uint32_t clamp_mtime(int64_t t) noexcept {
  if (t < 0) return 0;
  if (t > static_cast<int64_t>(kMtimeMax)) return kMtimeMax;
  return static_cast<uint32_t>(t);
}

void add_rec(vtl_index *idx, const char *name, size_t len, uint32_t parent,
             uint64_t size, int64_t mtime, uint8_t kind) noexcept {
  ++idx->gen;
  if (idx->nrec + 1 > idx->cap_rec) {
    uint64_t cap = grown(idx->cap_rec, kRecGrowStart, idx->nrec + 1);
    void *p = realloc(idx->recs, cap * sizeof(Rec));
    if (!p) return;
    idx->recs = static_cast<Rec *>(p);
    idx->cap_rec = cap;
  }
  uint64_t need = idx->names_len + len + 1;
  if (need >= kPoolLimit) return;
  if (need > idx->names_cap) {
    uint64_t cap = grown(idx->names_cap, kNamesGrowStart, need);
    // Both pools keep the same capacity; a failure after the first realloc
    // leaves the first one larger, which is harmless.
    void *a = realloc(idx->names, cap);
    if (!a) return;
    idx->names = static_cast<char *>(a);
    void *b = realloc(idx->names_lc, cap);
    if (!b) return;
    idx->names_lc = static_cast<char *>(b);
    idx->names_cap = cap;
  }
  uint64_t off = idx->names_len;
  memcpy(idx->names + off, name, len);
  idx->names[off + len] = '\0';
  fold_bytes(idx->names_lc + off, name, len);
  idx->names_lc[off + len] = '\0';
  idx->names_len = need;

  Rec &r = idx->recs[idx->nrec++];
  r.name_off = static_cast<uint32_t>(off);
  r.parent = parent;
  r.size = size;
  r.mtime = clamp_mtime(mtime);
  r.kind = kind;
  r.reserved[0] = r.reserved[1] = r.reserved[2] = 0;
}

int64_t add_dir(vtl_index *idx, const char *path, size_t len,
                uint32_t parent) noexcept {
  ++idx->gen;
  if (idx->ndir + 1 > idx->cap_dir) {
    uint64_t cap = grown(idx->cap_dir, kDirGrowStart, idx->ndir + 1);
    void *p = realloc(idx->dirs, cap * sizeof(Dir));
    if (!p) return -1;
    idx->dirs = static_cast<Dir *>(p);
    idx->cap_dir = cap;
  }
  uint64_t need = idx->dpaths_len + len + 1;
  if (need >= kPoolLimit) return -1;
  if (need > idx->dpaths_cap) {
    uint64_t cap = grown(idx->dpaths_cap, kDpathsGrowStart, need);
    void *a = realloc(idx->dpaths, cap);
    if (!a) return -1;
    idx->dpaths = static_cast<char *>(a);
    void *b = realloc(idx->dpaths_lc, cap);
    if (!b) return -1;
    idx->dpaths_lc = static_cast<char *>(b);
    idx->dpaths_cap = cap;
  }
  uint64_t off = idx->dpaths_len;
  memcpy(idx->dpaths + off, path, len);
  idx->dpaths[off + len] = '\0';
  fold_bytes(idx->dpaths_lc + off, path, len);
  idx->dpaths_lc[off + len] = '\0';
  idx->dpaths_len = need;

  Dir &d = idx->dirs[idx->ndir];
  d.path_off = static_cast<uint32_t>(off);
  d.path_len = static_cast<uint32_t>(len);
  d.parent = parent;
  d.mark = 1;
  d.pad[0] = d.pad[1] = d.pad[2] = 0;
  return static_cast<int64_t>(idx->ndir++);
}

/*
 * Counting byte pairs halves the table increments, which bound the count:
 * pairs[hi << 8 | lo] counts the 2-byte groups at even offsets of each
 * 8-byte group, and each pair adds its count to both of its bytes at the
 * end. The 256 KiB table lives in L2. Bytes not in a full 8-byte group, and
 * all bytes when the table could not be allocated, go to four interleaved
 * single-byte tables (successive increments of one value then do not wait
 * on each other).
 */
void ByteCounter::start(uint64_t bytes) noexcept {
  memset(single, 0, sizeof single);
  pairs = bytes >= kPairCountMin ? static_cast<uint32_t *>(calloc(65536, sizeof(uint32_t)))
                                 : nullptr;
}

void ByteCounter::add(const char *data, size_t n) noexcept {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(data);
  size_t k = 0;
  if (pairs) {
    for (; k + 8 <= n; k += 8) {
      uint64_t v;
      memcpy(&v, p + k, 8);  // little-endian: byte k is the low byte
      ++pairs[v & 0xFFFF];
      ++pairs[(v >> 16) & 0xFFFF];
      ++pairs[(v >> 32) & 0xFFFF];
      ++pairs[v >> 48];
    }
  }
  for (; k + 4 <= n; k += 4) {
    ++single[0][p[k]];
    ++single[1][p[k + 1]];
    ++single[2][p[k + 2]];
    ++single[3][p[k + 3]];
  }
  for (; k < n; ++k) ++single[0][p[k]];
}

void ByteCounter::finish(uint32_t out[256]) noexcept {
  for (int b = 0; b < 256; ++b)
    out[b] += single[0][b] + single[1][b] + single[2][b] + single[3][b];
  if (pairs) {
    for (uint32_t v = 0; v < 65536; ++v) {
      out[v & 0xFF] += pairs[v];
      out[v >> 8] += pairs[v];
    }
    free(pairs);
    pairs = nullptr;
  }
}

void count_bytes(const char *data, size_t n, uint32_t out[256]) noexcept {
  ByteCounter c;
  c.start(n);
  c.add(data, n);
  c.finish(out);
}

void rebuild_byte_freq(vtl_index *idx) noexcept {
  memset(idx->byte_freq, 0, sizeof idx->byte_freq);
  count_bytes(idx->names_lc, idx->names_len, idx->byte_freq);
}

bool fold_pools(vtl_index *idx) noexcept {
  if (!idx->unfolded) return true;
  char *names_lc = static_cast<char *>(malloc(static_cast<size_t>(idx->names_len + 1)));
  char *dpaths_lc = static_cast<char *>(malloc(static_cast<size_t>(idx->dpaths_len + 1)));
  if (!names_lc || !dpaths_lc) {
    free(names_lc);
    free(dpaths_lc);
    return false;
  }
  fold_bytes(names_lc, idx->names, static_cast<size_t>(idx->names_len));
  fold_bytes(dpaths_lc, idx->dpaths, static_cast<size_t>(idx->dpaths_len));
  names_lc[idx->names_len] = dpaths_lc[idx->dpaths_len] = '\0';
  idx->names_lc = names_lc;
  idx->dpaths_lc = dpaths_lc;
  idx->unfolded = false;
  rebuild_byte_freq(idx);
  return true;
}

bool own_arrays(vtl_index *idx) noexcept {
  // The caller is about to change the handle: its search aids would no
  // longer describe it.
  drop_aids(idx);
  ++idx->gen;
  if (!fold_pools(idx)) return false;
  if (!idx->map) return true;
  const uint64_t rec_bytes = (idx->nrec ? idx->nrec : 1) * sizeof(Rec);
  const uint64_t dir_bytes = (idx->ndir ? idx->ndir : 1) * sizeof(Dir);
  Rec *recs = static_cast<Rec *>(malloc(static_cast<size_t>(rec_bytes)));
  Dir *dirs = static_cast<Dir *>(malloc(static_cast<size_t>(dir_bytes)));
  char *names = static_cast<char *>(malloc(static_cast<size_t>(idx->names_len + 1)));
  char *dpaths = static_cast<char *>(malloc(static_cast<size_t>(idx->dpaths_len + 1)));
  if (!recs || !dirs || !names || !dpaths) {
    free(recs);
    free(dirs);
    free(names);
    free(dpaths);
    return false;
  }
  if (idx->nrec) memcpy(recs, idx->recs, static_cast<size_t>(idx->nrec * sizeof(Rec)));
  if (idx->ndir) memcpy(dirs, idx->dirs, static_cast<size_t>(idx->ndir * sizeof(Dir)));
  if (idx->names_len) memcpy(names, idx->names, static_cast<size_t>(idx->names_len));
  if (idx->dpaths_len) memcpy(dpaths, idx->dpaths, static_cast<size_t>(idx->dpaths_len));
  names[idx->names_len] = dpaths[idx->dpaths_len] = '\0';
  munmap(idx->map, static_cast<size_t>(idx->map_len));
  idx->map = nullptr;
  idx->map_len = 0;
  idx->recs = recs;
  idx->dirs = dirs;
  idx->names = names;
  idx->dpaths = dpaths;
  idx->cap_rec = idx->nrec;
  idx->cap_dir = idx->ndir;
  idx->names_cap = idx->names_len + 1;
  idx->dpaths_cap = idx->dpaths_len + 1;
  return true;
}

double mono_ms() noexcept {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 +
         static_cast<double>(ts.tv_nsec) / 1000000.0;
}

size_t join_path(char *buf, const char *dir, size_t dirlen, const char *name,
                 size_t namelen) noexcept {
  // A backslash is an ordinary byte of a name: only a trailing "/" (the root
  // "/") makes the separator unnecessary.
  bool has_sep = dirlen > 0 && dir[dirlen - 1] == '/';
  size_t total = dirlen + (has_sep ? 0 : 1) + namelen;
  if (total == 0 || total >= kPathMax) return 0;
  memcpy(buf, dir, dirlen);
  size_t at = dirlen;
  if (!has_sep) buf[at++] = '/';
  memcpy(buf + at, name, namelen);
  buf[total] = '\0';
  return total;
}

TestHooks &test_hooks() noexcept {
  static TestHooks hooks{};
  return hooks;
}

int open_dir_fd(const char *path) noexcept {
  if (test_hooks().open_dir) return test_hooks().open_dir(path);
  return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
}

}  // namespace vtl

using namespace vtl;

extern "C" {

vtl_index *vtl_index_new(void) noexcept {
  return static_cast<vtl_index *>(calloc(1, sizeof(vtl_index)));
}

void vtl_index_free(vtl_index *idx) noexcept {
  if (!idx) return;
  drop_aids(idx);
  if (idx->map) {
    munmap(idx->map, static_cast<size_t>(idx->map_len));
  } else {
    free(idx->recs);
    free(idx->dirs);
    free(idx->names);
    free(idx->dpaths);
  }
  free(idx->names_lc);
  free(idx->dpaths_lc);
  free(idx);
}

uint64_t vtl_index_count(const vtl_index *idx) noexcept {
  return idx ? idx->nrec : 0;
}

uint64_t vtl_index_dir_count(const vtl_index *idx) noexcept {
  return idx ? idx->ndir : 0;
}

const char *vtl_index_dir_path(const vtl_index *idx, uint64_t i) noexcept {
  if (!idx || i >= idx->ndir) return kEmpty;
  const Dir &d = idx->dirs[i];
  // Paths end with a NUL inside the pool (checked again by the loader).
  if (static_cast<uint64_t>(d.path_off) + d.path_len >= idx->dpaths_len) return kEmpty;
  return idx->dpaths + d.path_off;
}

int32_t vtl_index_dir_is_root(const vtl_index *idx, uint64_t i) noexcept {
  if (!idx || i >= idx->ndir) return 0;
  return idx->dirs[i].parent == kNone ? 1 : 0;
}

uint64_t vtl_index_bytes(const vtl_index *idx) noexcept {
  if (!idx) return 0;
  // The search aids may be published on another thread meanwhile.
  const Aids *aids = __atomic_load_n(&idx->aids, __ATOMIC_ACQUIRE);
  return idx->nrec * sizeof(Rec) + idx->ndir * sizeof(Dir) +
         (idx->unfolded ? 1 : 2) * (idx->names_len + idx->dpaths_len) + aids_bytes(aids);
}

uint32_t vtl_index_denied(const vtl_index *idx) noexcept {
  return idx ? idx->denied : 0;
}

uint32_t vtl_index_blocked(const vtl_index *idx) noexcept {
  return idx ? idx->blocked : 0;
}

const char *vtl_index_denied_path(const vtl_index *idx) noexcept {
  return (idx && idx->denied_path[0]) ? idx->denied_path : kEmpty;
}

const char *vtl_index_blocked_path(const vtl_index *idx) noexcept {
  return (idx && idx->blocked_path[0]) ? idx->blocked_path : kEmpty;
}

const char *vtl_index_name(const vtl_index *idx, uint32_t i) noexcept {
  if (!valid_rec(idx, i) || idx->recs[i].name_off == kNone) return kEmpty;
  return idx->names + idx->recs[i].name_off;
}

const char *vtl_index_path(const vtl_index *idx, uint32_t i) noexcept {
  if (!valid_rec(idx, i) || idx->recs[i].name_off == kNone) return kEmpty;
  const Rec &r = idx->recs[i];
  const char *name = idx->names + r.name_off;
  t_path_i = (t_path_i + 1) % 4;
  char *buf = t_path[t_path_i];
  if (r.parent == kNone || r.parent >= idx->ndir) {
    snprintf(buf, kPathMax, "%s", name);
    return buf;
  }
  const Dir &d = idx->dirs[r.parent];
  const char *dp = idx->dpaths + d.path_off;
  bool has_sep = d.path_len != 0 && dp[d.path_len - 1] == '/';
  snprintf(buf, kPathMax, has_sep ? "%.*s%s" : "%.*s/%s",
           static_cast<int>(d.path_len), dp, name);
  return buf;
}

uint64_t vtl_index_size(const vtl_index *idx, uint32_t i) noexcept {
  return valid_rec(idx, i) ? idx->recs[i].size : 0;
}

int64_t vtl_index_mtime(const vtl_index *idx, uint32_t i) noexcept {
  return valid_rec(idx, i) ? static_cast<int64_t>(idx->recs[i].mtime) : 0;
}

int32_t vtl_index_isdir(const vtl_index *idx, uint32_t i) noexcept {
  return valid_rec(idx, i) ? (idx->recs[i].kind & 1) : 0;
}

}  // extern "C"
