// The index file: a 56-byte header followed by the record array, the
// directory array, the name pool and the directory pool, exactly as they lie
// in memory. Saving writes a temporary file of its own beside the target and
// renames it over the target; loading checks every offset and count before
// the handle is trusted, and reads, checks and folds the file in pieces on
// two threads.
#include "internal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <dirent.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace vtl {

namespace {

constexpr char kMagic[8] = {'V', 'T', 'L', 'I', 'D', 'X', 0x03, 0x00};
constexpr uint32_t kFormatConstant = 4;

struct FileHeader {
  char magic[8];        // "VTLIDX", 0x03, 0x00
  uint32_t rec_size;    // 24
  uint32_t dir_size;    // 16
  uint32_t format;      // 4
  uint32_t reserved;    // written as 0, not examined on load
  uint64_t nrec;        // record count
  uint64_t ndir;        // directory count
  uint64_t names_len;   // name pool bytes
  uint64_t dpaths_len;  // directory pool bytes
};
static_assert(sizeof(FileHeader) == 56, "header is 56 bytes on disk");
static_assert(offsetof(FileHeader, rec_size) == 8);
static_assert(offsetof(FileHeader, dir_size) == 12);
static_assert(offsetof(FileHeader, format) == 16);
static_assert(offsetof(FileHeader, reserved) == 20);
static_assert(offsetof(FileHeader, nrec) == 24);
static_assert(offsetof(FileHeader, ndir) == 32);
static_assert(offsetof(FileHeader, names_len) == 40);
static_assert(offsetof(FileHeader, dpaths_len) == 48);
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the file is the little-endian memory image");

// Largest single read or write; keeps each call well inside what the kernel
// transfers at once.
constexpr size_t kIoChunk = 1u << 30;

// Writes the pieces one after another, as one stream: each call carries as
// many of them as fit in kIoChunk. The kernel then caches the file in
// folios as large as their place in it allows (up to 2 MiB), where a call
// per piece would leave small ones wherever a piece ends, and a search that
// maps the file enters a large folio with one page-table entry instead of
// one per 4 KiB. Moves the pieces' starts on as it writes.
bool write_stream(int fd, iovec *v, int n) noexcept {
  int first = 0;
  for (;;) {
    while (first < n && v[first].iov_len == 0) ++first;
    if (first == n) return true;
    iovec call[8];
    int k = 0;
    size_t total = 0;
    for (int j = first; j < n && k < 8 && total < kIoChunk; ++j) {
      if (v[j].iov_len == 0) continue;
      const size_t len = std::min(v[j].iov_len, kIoChunk - total);
      call[k++] = iovec{v[j].iov_base, len};
      total += len;
    }
    ssize_t w = writev(fd, call, k);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    for (size_t left = static_cast<size_t>(w); left > 0;) {
      const size_t take = std::min(left, v[first].iov_len);
      v[first].iov_base = static_cast<char *>(v[first].iov_base) + take;
      v[first].iov_len -= take;
      left -= take;
      while (first < n && v[first].iov_len == 0) ++first;
    }
  }
}

// Reads n bytes at file offset `off`. Positioned reads let the two loading
// threads share one descriptor.
bool read_at(int fd, void *buf, uint64_t n, uint64_t off) noexcept {
  char *p = static_cast<char *>(buf);
  while (n > 0) {
    size_t part = n < kIoChunk ? static_cast<size_t>(n) : kIoChunk;
    ssize_t r = pread(fd, p, part, static_cast<off_t>(off));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<uint64_t>(r);
    off += static_cast<uint64_t>(r);
  }
  return true;
}

// a * b, or false on 64-bit overflow.
bool mul_ok(uint64_t a, uint64_t b, uint64_t *out) noexcept {
  return !__builtin_mul_overflow(a, b, out);
}

bool add_ok(uint64_t a, uint64_t b, uint64_t *out) noexcept {
  return !__builtin_add_overflow(a, b, out);
}

// Sizes from the header that fit the file and the engine's 32-bit offsets.
bool header_sizes_ok(const FileHeader &h, uint64_t file_size) noexcept {
  uint64_t rec_bytes, dir_bytes, total = sizeof(FileHeader);
  if (!mul_ok(h.nrec, sizeof(Rec), &rec_bytes)) return false;
  if (!mul_ok(h.ndir, sizeof(Dir), &dir_bytes)) return false;
  if (!add_ok(total, rec_bytes, &total) || !add_ok(total, dir_bytes, &total) ||
      !add_ok(total, h.names_len, &total) || !add_ok(total, h.dpaths_len, &total))
    return false;
  if (total > file_size) return false;
  // Offsets are 32-bit and record indices are 32-bit.
  if (h.names_len >= kPoolLimit || h.dpaths_len >= kPoolLimit) return false;
  if (h.nrec > 0xFFFFFFFFull || h.ndir > 0xFFFFFFFFull) return false;
  return true;
}

// ---- Loading ------------------------------------------------------------------

// The loader reads each section in pieces of this size and checks or folds a
// piece right after reading it, while it is still in the cache.
constexpr uint64_t kLoadPiece = 1u << 20;
// From this name pool size on, the name pool is loaded on a second thread
// while the calling thread loads the rest.
constexpr uint64_t kParallelLoadMin = 4u << 20;
constexpr uintptr_t kHugePage = 2u << 20;

// Memory for a large array that is about to be written front to back.
// Fresh memory costs a page fault per page on first touch; huge pages make
// that one fault per 2 MiB. So a large block starts on a huge page and its
// whole huge pages are advised (the rest of its last one keeps small pages
// rather than taking memory it does not use). The advice is only a hint;
// the block is freed with free() like any other.
void *alloc_array(uint64_t n) noexcept {
#if defined(MADV_HUGEPAGE)
  if (n >= 2 * kHugePage) {
    void *p = nullptr;
    if (posix_memalign(&p, kHugePage, static_cast<size_t>(n)) != 0) return nullptr;
    madvise(p, static_cast<size_t>(n) & ~static_cast<size_t>(kHugePage - 1), MADV_HUGEPAGE);
    return p;
  }
#endif
  return malloc(static_cast<size_t>(n));
}

/*
 * What a loaded file must satisfy before the handle is trusted: every
 * offset, length and parent index points where it may, live record offsets
 * and folder path offsets strictly increase (the search maps pool positions
 * back to records by binary search), and each pool that holds anything ends
 * with a NUL, so every name and path found inside it is terminated inside
 * it. Deleted records (a re-index whose compaction could not allocate) are
 * allowed, as the engine can save such a handle.
 */

// How far ahead (in entries) the checks ask for the records and folder
// entries they will read.
constexpr uint64_t kCheckAhead = 64;
constexpr uint64_t kDirCheckAhead = 16;

// Records [begin, end); `prev` is the last live offset before `begin`, or -1.
bool records_ok(const vtl_index *idx, uint64_t begin, uint64_t end, int64_t *prev) noexcept {
  for (uint64_t i = begin; i < end; ++i) {
    // Asked for well ahead: a mapped file's records are read where they
    // lie, far from the cache.
    if (i + kCheckAhead < end) __builtin_prefetch(&idx->recs[i + kCheckAhead]);
    const Rec &r = idx->recs[i];
    if (r.parent != kNone && r.parent >= idx->ndir) return false;
    if (r.name_off == kNone) continue;
    if (r.name_off >= idx->names_len) return false;
    if (static_cast<int64_t>(r.name_off) <= *prev) return false;
    *prev = r.name_off;
  }
  return true;
}

bool dirs_ok(const vtl_index *idx) noexcept {
  int64_t prev = -1;
  for (uint64_t i = 0; i < idx->ndir; ++i) {
    // The byte behind the path of an entry a few ahead (the paths are too
    // far apart for the processor to guess the next one).
    if (i + kDirCheckAhead < idx->ndir) {
      const Dir &a = idx->dirs[i + kDirCheckAhead];
      const uint64_t end = static_cast<uint64_t>(a.path_off) + a.path_len;
      if (end < idx->dpaths_len) __builtin_prefetch(idx->dpaths + end);
    }
    const Dir &d = idx->dirs[i];
    if (d.parent != kNone && d.parent >= idx->ndir) return false;
    uint64_t end = static_cast<uint64_t>(d.path_off) + d.path_len;
    if (end >= idx->dpaths_len) return false;
    if (idx->dpaths[end] != '\0') return false;
    if (static_cast<int64_t>(d.path_off) <= prev) return false;
    prev = d.path_off;
  }
  return true;
}

// Reads a pool of n bytes at `off` into `pool` and its folded twin into
// `lc`, piece by piece. Puts the NUL after the pool into both. False when a
// read fails or a non-empty pool does not end with a NUL.
bool load_pool(int fd, uint64_t off, uint64_t n, char *pool, char *lc) noexcept {
  for (uint64_t at = 0; at < n; at += kLoadPiece) {
    uint64_t part = n - at < kLoadPiece ? n - at : kLoadPiece;
    if (!read_at(fd, pool + at, part, off + at)) return false;
    fold_bytes(lc + at, pool + at, static_cast<size_t>(part));
  }
  pool[n] = lc[n] = '\0';
  return n == 0 || pool[n - 1] == '\0';
}

/*
 * The name pool is read, folded and counted in pieces that both loading
 * threads take: the second thread from the front, the calling thread from
 * the back once it has loaded the rest of the file, so that neither waits
 * long for the other. `ends` holds the next piece at the front (low 32
 * bits) and one past the next piece at the back (high 32 bits); a thread
 * takes a piece by moving its end with a compare-and-swap while the two
 * differ. Each thread counts into its own counter.
 */
struct NamePool {
  int fd;
  vtl_index *idx;
  uint64_t off;  // the pool's place in the file
  std::atomic<uint64_t> ends;
  std::atomic<bool> failed;
};

bool take_piece(NamePool &np, bool front, uint64_t *piece) noexcept {
  uint64_t e = np.ends.load(std::memory_order_relaxed);
  for (;;) {
    const uint64_t lo = e & 0xFFFFFFFFu, hi = e >> 32;
    if (lo >= hi) return false;
    const uint64_t next = front ? (hi << 32 | (lo + 1)) : ((hi - 1) << 32 | lo);
    if (np.ends.compare_exchange_weak(e, next, std::memory_order_relaxed)) {
      *piece = front ? lo : hi - 1;
      return true;
    }
  }
}

void load_name_pieces(NamePool &np, bool front, ByteCounter &counter) noexcept {
  vtl_index *idx = np.idx;
  uint64_t k;
  while (!np.failed.load(std::memory_order_relaxed) && take_piece(np, front, &k)) {
    const uint64_t at = k * kLoadPiece;
    const uint64_t part = idx->names_len - at < kLoadPiece ? idx->names_len - at : kLoadPiece;
    if (!read_at(np.fd, idx->names + at, part, np.off + at)) {
      np.failed.store(true, std::memory_order_relaxed);
      return;
    }
    fold_bytes(idx->names_lc + at, idx->names + at, static_cast<size_t>(part));
    counter.add(idx->names_lc + at, static_cast<size_t>(part));
  }
}

// The second loading thread: name pieces from the front.
struct FrontLoader {
  NamePool *np;
  ByteCounter counter;
};

void *load_front(void *arg) noexcept {
  FrontLoader &f = *static_cast<FrontLoader *>(arg);
  load_name_pieces(*f.np, true, f.counter);
  return nullptr;
}

// Records, folder entries and the folder pool, each checked as it arrives.
bool load_rest(int fd, vtl_index *idx, uint64_t off) noexcept {
  const uint64_t per_piece = kLoadPiece / sizeof(Rec);
  int64_t prev = -1;
  for (uint64_t i = 0; i < idx->nrec; i += per_piece) {
    uint64_t m = idx->nrec - i < per_piece ? idx->nrec - i : per_piece;
    if (!read_at(fd, idx->recs + i, m * sizeof(Rec), off + i * sizeof(Rec)) ||
        !records_ok(idx, i, i + m, &prev))
      return false;
  }
  off += idx->nrec * sizeof(Rec);
  if (idx->ndir > 0 && !read_at(fd, idx->dirs, idx->ndir * sizeof(Dir), off)) return false;
  off += idx->ndir * sizeof(Dir) + idx->names_len;
  return load_pool(fd, off, idx->dpaths_len, idx->dpaths, idx->dpaths_lc) && dirs_ok(idx);
}

// ---- Saving --------------------------------------------------------------------

/*
 * Every save writes its own temporary file, "<index file>.tmp-" and eight
 * random letters, in the index file's folder, and renames it over the
 * index file once it is complete and on disk. The file is created
 * exclusively and never through a link, so a link planted at a temporary
 * name cannot make a save write somewhere else, and two saves to one index
 * file never share a temporary file: the index file is always the complete
 * file of one save that reported success.
 *
 * A writer holds an exclusive lock on its temporary file from creation
 * until after the rename. A save that was killed leaves its temporary file
 * unlocked behind; the next save to the same index file removes such files
 * (its owner's only) before it writes its own.
 */
constexpr char kTmpInfix[] = ".tmp-";
constexpr size_t kTmpInfixLen = sizeof kTmpInfix - 1;
constexpr size_t kTmpRandomLen = 8;

// The folder part of `path` ("." when there is none) and where the file
// name starts.
struct PathParts {
  char *dir;
  const char *base;
};

bool split_path(const char *path, PathParts *out) noexcept {
  const char *slash = strrchr(path, '/');
  size_t n = slash ? (slash == path ? 1 : static_cast<size_t>(slash - path)) : 1;
  out->dir = static_cast<char *>(malloc(n + 1));
  if (!out->dir) return false;
  if (slash) memcpy(out->dir, path, n);
  else out->dir[0] = '.';
  out->dir[n] = '\0';
  out->base = slash ? slash + 1 : path;
  return true;
}

// Eight random letters and digits for a temporary name.
void random_suffix(char *out) noexcept {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kTmpRandomLen];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy yet (very early boot): the clock and the process id still
    // differ between writers, and creation is exclusive anyway.
    static std::atomic<uint64_t> counter{0};
    uint64_t x = static_cast<uint64_t>(mono_ms() * 1000.0) ^
                 (static_cast<uint64_t>(getpid()) << 32) ^ counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
    for (unsigned char &b : bytes) {
      x ^= x >> 29;
      x *= 0xBF58476D1CE4E5B9ull;
      b = static_cast<unsigned char>(x >> 56);
    }
  }
  for (size_t k = 0; k < kTmpRandomLen; ++k) out[k] = kChars[bytes[k] % (sizeof kChars - 1)];
}

// Removes the temporary files that killed saves to `base` left in the
// folder `dirfd`: regular files of this user whose lock is free.
void remove_stale_temps(int dirfd, const char *base) noexcept {
  int scan_fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan_fd < 0) return;
  DIR *d = fdopendir(scan_fd);
  if (!d) {
    close(scan_fd);
    return;
  }
  const size_t blen = strlen(base);
  const uid_t me = geteuid();
  while (struct dirent *e = readdir(d)) {
    const char *name = e->d_name;
    if (strlen(name) != blen + kTmpInfixLen + kTmpRandomLen || strncmp(name, base, blen) != 0 ||
        strncmp(name + blen, kTmpInfix, kTmpInfixLen) != 0)
      continue;
    int fd = openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    // Removed only while this save holds the lock, and only if the name
    // still names the file that was locked.
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == me &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dirfd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      unlinkat(dirfd, name, 0);
    close(fd);
  }
  closedir(d);
}

// Creates a new temporary file for `base` in the folder `dirfd`, locked,
// and writes its name into `name`. Returns the descriptor or -1.
int create_temp(int dirfd, const char *base, char *name) noexcept {
  const size_t blen = strlen(base);
  memcpy(name, base, blen);
  memcpy(name + blen, kTmpInfix, kTmpInfixLen);
  name[blen + kTmpInfixLen + kTmpRandomLen] = '\0';
  for (int attempt = 0; attempt < 64; ++attempt) {
    const char *fixed = attempt == 0 ? test_hooks().tmp_suffix : nullptr;
    if (fixed && strlen(fixed) == kTmpRandomLen) memcpy(name + blen + kTmpInfixLen, fixed, kTmpRandomLen);
    else random_suffix(name + blen + kTmpInfixLen);
    // The file lists every name on the user's disks: owner only.
    int fd = openat(dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // Where the file system has no locks the save goes on without one (the
    // clean-up cannot lock such files either, so it leaves them alone).
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // A concurrent save's clean-up may have taken the file between its
    // creation and the lock; then it is gone and another name is tried.
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    close(fd);
  }
  return -1;
}

}  // namespace

int open_index_file(const char *path, uint64_t *size) noexcept {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  int err = 0;
  if (fstat(fd, &st) != 0) err = errno;
  else if (!S_ISREG(st.st_mode)) err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (err != 0) {
    close(fd);
    errno = err;
    return -1;
  }
  // Reads from a regular file never wait for a writer; the flag only
  // mattered for the open itself.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

}  // namespace vtl

using namespace vtl;

extern "C" int32_t vtl_index_save(const vtl_index *idx, const char *path) noexcept {
  if (!idx || !path || !path[0]) return -1;
  PathParts parts;
  if (!split_path(path, &parts)) return -1;
  if (!parts.base[0]) {  // a folder's path names no file
    free(parts.dir);
    return -1;
  }
  const size_t blen = strlen(parts.base);
  char *tmp = static_cast<char *>(malloc(blen + kTmpInfixLen + kTmpRandomLen + 1));
  if (!tmp) {
    free(parts.dir);
    return -1;
  }
  // Names inside the folder are used relative to it from here on, so a
  // folder renamed meanwhile cannot send the file elsewhere.
  int dirfd = open(parts.dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  free(parts.dir);
  if (dirfd < 0) {
    free(tmp);
    return -2;
  }
  // Only a regular file (or a link, which the rename replaces) gives way
  // to the new index: a device, FIFO, socket or folder at the path stays.
  struct stat there;
  if (fstatat(dirfd, parts.base, &there, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(there.st_mode) &&
      !S_ISLNK(there.st_mode)) {
    close(dirfd);
    free(tmp);
    errno = S_ISDIR(there.st_mode) ? EISDIR : EEXIST;
    return -4;
  }
  remove_stale_temps(dirfd, parts.base);
  int fd = create_temp(dirfd, parts.base, tmp);
  if (fd < 0) {
    close(dirfd);
    free(tmp);
    return -2;
  }

  FileHeader h{};
  memcpy(h.magic, kMagic, sizeof kMagic);
  h.rec_size = sizeof(Rec);
  h.dir_size = sizeof(Dir);
  h.format = kFormatConstant;
  h.nrec = idx->nrec;
  h.ndir = idx->ndir;
  h.names_len = idx->names_len;
  h.dpaths_len = idx->dpaths_len;

  iovec pieces[] = {
      {&h, sizeof h},
      {idx->recs, static_cast<size_t>(idx->nrec * sizeof(Rec))},
      {idx->dirs, static_cast<size_t>(idx->ndir * sizeof(Dir))},
      {idx->names, static_cast<size_t>(idx->names_len)},
      {idx->dpaths, static_cast<size_t>(idx->dpaths_len)},
  };
  bool ok = write_stream(fd, pieces, static_cast<int>(sizeof pieces / sizeof pieces[0]));
  // The data reaches stable storage before the new name points at it.
  int32_t rc = 0;
  if (!ok || fsync(fd) != 0) rc = -3;
  else if (renameat(dirfd, tmp, dirfd, parts.base) != 0) rc = -4;
  if (rc != 0) unlinkat(dirfd, tmp, 0);
  // The lock is held until the rename is done (see remove_stale_temps).
  // The data was flushed above, so closing has nothing left to report.
  close(fd);
  // The rename itself survives a power cut once the folder is flushed.
  if (rc == 0) fsync(dirfd);
  close(dirfd);
  free(tmp);
  return rc;
}

// Opens an index file (open_index_file's rules) and reads and checks its
// header: the magic, both record sizes, the format constant and sizes that
// fit the file. Returns the open descriptor, or -1 with nothing left open.
// Only the bytes the header declares are read later; anything after them
// (or a sparse tail) costs nothing.
static int open_checked(const char *path, FileHeader *h, uint64_t *file_size) noexcept {
  int fd = open_index_file(path, file_size);
  if (fd < 0) return -1;
  if (!read_at(fd, h, sizeof *h, 0) || memcmp(h->magic, kMagic, sizeof kMagic) != 0 ||
      h->rec_size != sizeof(Rec) || h->dir_size != sizeof(Dir) ||
      h->format != kFormatConstant || !header_sizes_ok(*h, *file_size)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Brings the first `len` bytes of the file into the page cache, when the
// cache lacks any of them, through a mapping that asks for huge pages: the
// cache then holds them in 2 MiB folios, as a save leaves them. Read in by
// pread, they would be cached in folios of the readahead window's size, and
// every later search that maps the file would enter them 4 KiB at a time
// (at 1,000,000 entries a one-shot search then takes 2 to 3 times as long). A
// file the cache holds already is left as it is: entering its folios here
// would cost more than the copy that follows.
static void cache_in_large_folios(int fd, uint64_t len) noexcept {
#if defined(MADV_HUGEPAGE) && defined(MADV_POPULATE_READ)
  if (len < 2 * kHugePage) return;
  const size_t n = static_cast<size_t>(len);
  void *map = mmap(nullptr, n, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  unsigned char *in = static_cast<unsigned char *>(malloc((n + page - 1) / page));
  bool missing = false;
  if (in && mincore(map, n, in) == 0) {
    for (size_t k = 0, pages = (n + page - 1) / page; k < pages && !missing; ++k)
      missing = !(in[k] & 1);
  }
  free(in);
  if (missing) {
    madvise(map, n, MADV_HUGEPAGE);
    madvise(map, n, MADV_POPULATE_READ);  // a failure leaves the reads to pread
  }
  munmap(map, n);
#else
  (void)fd;
  (void)len;
#endif
}

extern "C" vtl_index *vtl_index_load(const char *path) noexcept {
  if (!path) return nullptr;
  uint64_t file_size = 0;
  FileHeader h;
  int fd = open_checked(path, &h, &file_size);
  if (fd < 0) return nullptr;
  cache_in_large_folios(fd, sizeof(FileHeader) + h.nrec * sizeof(Rec) + h.ndir * sizeof(Dir) +
                                h.names_len + h.dpaths_len);
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  vtl_index *idx = vtl_index_new();
  if (!idx) {
    close(fd);
    return nullptr;
  }
  idx->nrec = idx->cap_rec = h.nrec;
  idx->ndir = idx->cap_dir = h.ndir;
  idx->names_len = h.names_len;
  idx->dpaths_len = h.dpaths_len;
  idx->names_cap = h.names_len + 1;
  idx->dpaths_cap = h.dpaths_len + 1;
  idx->recs = static_cast<Rec *>(alloc_array(h.nrec ? h.nrec * sizeof(Rec) : sizeof(Rec)));
  idx->dirs = static_cast<Dir *>(alloc_array(h.ndir ? h.ndir * sizeof(Dir) : sizeof(Dir)));
  idx->names = static_cast<char *>(alloc_array(h.names_len + 1));
  idx->names_lc = static_cast<char *>(alloc_array(h.names_len + 1));
  idx->dpaths = static_cast<char *>(alloc_array(h.dpaths_len + 1));
  idx->dpaths_lc = static_cast<char *>(alloc_array(h.dpaths_len + 1));
  if (!idx->recs || !idx->dirs || !idx->names || !idx->names_lc || !idx->dpaths ||
      !idx->dpaths_lc) {
    close(fd);
    vtl_index_free(idx);
    return nullptr;
  }

  // A large name pool is shared with a second thread (if it cannot start,
  // the calling thread takes every piece).
  const uint64_t pieces = (h.names_len + kLoadPiece - 1) / kLoadPiece;
  NamePool np{fd, idx, sizeof(FileHeader) + h.nrec * sizeof(Rec) + h.ndir * sizeof(Dir),
              {pieces << 32}, {false}};
  FrontLoader front{&np, {}};
  pthread_t tid;
  bool threaded = false;
  if (h.names_len >= kParallelLoadMin) {
    front.counter.start(h.names_len / 2);
    threaded = pthread_create(&tid, nullptr, load_front, &front) == 0;
  }
  bool ok = load_rest(fd, idx, sizeof(FileHeader));
  if (!ok) np.failed.store(true, std::memory_order_relaxed);
  ByteCounter back;
  back.start(threaded ? h.names_len / 2 : h.names_len);
  if (ok) load_name_pieces(np, false, back);
  if (threaded) pthread_join(tid, nullptr);
  close(fd);
  memset(idx->byte_freq, 0, sizeof idx->byte_freq);
  front.counter.finish(idx->byte_freq);
  back.finish(idx->byte_freq);
  idx->names[h.names_len] = idx->names_lc[h.names_len] = '\0';
  if (!ok || np.failed.load(std::memory_order_relaxed) ||
      (h.names_len > 0 && idx->names[h.names_len - 1] != '\0')) {
    vtl_index_free(idx);
    return nullptr;
  }
  return idx;
}

namespace vtl {

namespace {

// A mapped handle's byte counts are estimated from this many pieces of
// kSamplePiece bytes spread evenly over the name pool (the whole pool when
// it is not larger): they only choose which bytes the finders look for, so
// an estimate serves as well as the exact counts and costs a small share of
// the pool's bytes.
constexpr uint64_t kSamplePieces = 64;
constexpr uint64_t kSamplePiece = 4096;

void sample_byte_freq(vtl_index *idx) noexcept {
  uint32_t counts[256] = {};
  const uint64_t n = idx->names_len;
  uint64_t seen = 0;
  auto count = [&](uint64_t at, uint64_t len) noexcept {
    count_bytes(idx->names + at, static_cast<size_t>(len), counts);
    seen += len;
  };
  if (n <= kSamplePieces * kSamplePiece) {
    for (uint64_t at = 0; at < n; at += kSamplePiece)
      count(at, n - at < kSamplePiece ? n - at : kSamplePiece);
  } else {
    const uint64_t stride = (n - kSamplePiece) / (kSamplePieces - 1);
    for (uint64_t k = 0; k < kSamplePieces; ++k) count(k * stride, kSamplePiece);
  }
  // The counts of the folded bytes: each capital counts as its lowercase.
  for (int c = 'A'; c <= 'Z'; ++c) {
    counts[c + ('a' - 'A')] += counts[c];
    counts[c] = 0;
  }
  // Scaled to the pool, so that shares of it (as the fuzzy gate's) read
  // the same as with exact counts; a byte seen at all counts at least 1.
  for (int c = 0; c < 256; ++c) {
    const uint64_t scaled = seen ? counts[c] * n / seen : 0;
    idx->byte_freq[c] = counts[c] == 0 ? 0
                        : scaled > UINT32_MAX ? UINT32_MAX
                        : scaled ? static_cast<uint32_t>(scaled) : 1;
  }
}

// The records up to `end` of a mapped file, checked on a second thread.
struct RecordHalf {
  const vtl_index *idx;
  uint64_t end;
  int64_t last;  // the part's last live offset, or -1
  bool ok;
};

void *check_front(void *arg) noexcept {
  RecordHalf &f = *static_cast<RecordHalf *>(arg);
  f.last = -1;
  f.ok = records_ok(f.idx, 0, f.end, &f.last);
  return nullptr;
}

// What checking a folder entry costs against a record: its 16 bytes, and
// the byte behind its path, which lies on a line of the folder pool of its
// own (paths are longer than a cache line), against a record's 24 bytes.
constexpr uint64_t kDirCheckWeight = 3;

// records_ok and dirs_ok over a mapped handle, on two threads when there
// are many records: reading them is most of a one-shot search's time
// besides the search itself. A second thread checks the first records, the
// calling thread the others and then the folder entries, the cut placed so
// that both read about as much. The parts are joined by checking that the
// calling thread's first live offset lies beyond the other's last one.
bool mapped_checks_ok(const vtl_index *idx) noexcept {
  const uint64_t n = idx->nrec;
  const uint64_t cut = std::min(n, (n + kDirCheckWeight * idx->ndir) / 2);
  RecordHalf front{idx, cut, -1, true};
  pthread_t tid;
  const bool threaded = n * sizeof(Rec) >= kParallelLoadMin &&
                        pthread_create(&tid, nullptr, check_front, &front) == 0;
  if (!threaded) front.end = 0;
  int64_t prev = -1;
  bool ok = records_ok(idx, front.end, n, &prev) && dirs_ok(idx);
  if (threaded) pthread_join(tid, nullptr);
  if (!ok || !front.ok) return false;
  for (uint64_t i = front.end; i < n; ++i)
    if (idx->recs[i].name_off != kNone)
      return static_cast<int64_t>(idx->recs[i].name_off) > front.last;
  return true;
}

}  // namespace

}  // namespace vtl

/*
 * The file mapped read-only instead of read: the records, folder entries
 * and both pools are used where they lie in the page cache, so nothing is
 * copied and no fresh memory is filled for them, not even folded twins of
 * the pools (searches fold what they read, see pools_folded). The same
 * checks as vtl_index_load run over the mapped bytes.
 */
extern "C" vtl_index *vtl_index_map(const char *path) noexcept {
  if (!path) return nullptr;
  uint64_t file_size = 0;
  FileHeader h;
  int fd = open_checked(path, &h, &file_size);
  if (fd < 0) return nullptr;
  const uint64_t used = sizeof(FileHeader) + h.nrec * sizeof(Rec) + h.ndir * sizeof(Dir) +
                        h.names_len + h.dpaths_len;
  // The declared bytes only, entered at once rather than one fault at a
  // time. Huge pages are asked for first: a file not yet cached is then read
  // in 2 MiB folios, and those (as a save leaves them) are entered with one
  // page-table entry each instead of 512. Without MADV_POPULATE_READ (before
  // Linux 5.14) the pages are entered as they are read.
  const size_t len = static_cast<size_t>(used);
  void *map = mmap(nullptr, len, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
  madvise(map, len, MADV_HUGEPAGE);
#endif
  madvise(map, len, MADV_SEQUENTIAL);
#if defined(MADV_POPULATE_READ)
  // EFAULT: the file has shrunk since its size was read, and reading the
  // part that is gone would raise SIGBUS.
  if (madvise(map, len, MADV_POPULATE_READ) != 0 && errno == EFAULT) {
    munmap(map, len);
    return nullptr;
  }
#endif

  vtl_index *idx = vtl_index_new();
  if (!idx) {
    munmap(map, static_cast<size_t>(used));
    return nullptr;
  }
  char *base = static_cast<char *>(map);
  idx->map = map;
  idx->map_len = used;
  idx->unfolded = true;
  idx->nrec = idx->cap_rec = h.nrec;
  idx->ndir = idx->cap_dir = h.ndir;
  idx->names_len = h.names_len;
  idx->dpaths_len = h.dpaths_len;
  idx->names_cap = h.names_len + 1;
  idx->dpaths_cap = h.dpaths_len + 1;
  uint64_t off = sizeof(FileHeader);
  idx->recs = reinterpret_cast<Rec *>(base + off);
  off += h.nrec * sizeof(Rec);
  idx->dirs = reinterpret_cast<Dir *>(base + off);
  off += h.ndir * sizeof(Dir);
  idx->names = base + off;
  off += h.names_len;
  idx->dpaths = base + off;

  // A pool that holds anything ends with a NUL, so every name and path in
  // it ends inside it; the pools need no NUL after them (the byte there is
  // the next section's).
  const bool pools_ok = (h.names_len == 0 || idx->names[h.names_len - 1] == '\0') &&
                        (h.dpaths_len == 0 || idx->dpaths[h.dpaths_len - 1] == '\0');
  if (!pools_ok || !mapped_checks_ok(idx)) {
    vtl_index_free(idx);
    return nullptr;
  }
  sample_byte_freq(idx);
  return idx;
}
