// The index file: a 56-byte header followed by the record array, the
// directory array, the name pool and the directory pool, exactly as they lie
// in memory. Saving goes through "<path>.tmp" and a rename; loading checks
// every offset and count before the handle is trusted.
#include "internal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

bool write_all(int fd, const void *buf, uint64_t n) noexcept {
  const char *p = static_cast<const char *>(buf);
  while (n > 0) {
    size_t part = n < kIoChunk ? static_cast<size_t>(n) : kIoChunk;
    ssize_t w = write(fd, p, part);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<uint64_t>(w);
  }
  return true;
}

bool read_all(int fd, void *buf, uint64_t n) noexcept {
  char *p = static_cast<char *>(buf);
  while (n > 0) {
    size_t part = n < kIoChunk ? static_cast<size_t>(n) : kIoChunk;
    ssize_t r = read(fd, p, part);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<uint64_t>(r);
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

// Every offset, length and parent index points where it may. Deleted
// records (a re-index whose compaction could not allocate) are allowed, as
// the engine can save such a handle.
bool contents_ok(const vtl_index *idx) noexcept {
  // A pool that holds anything ends with a NUL, so every name and path found
  // inside it is terminated inside it.
  if (idx->names_len > 0 && idx->names[idx->names_len - 1] != '\0') return false;
  if (idx->dpaths_len > 0 && idx->dpaths[idx->dpaths_len - 1] != '\0') return false;

  int64_t prev = -1;
  for (uint64_t i = 0; i < idx->nrec; ++i) {
    const Rec &r = idx->recs[i];
    if (r.parent != kNone && r.parent >= idx->ndir) return false;
    if (r.name_off == kNone) continue;
    if (r.name_off >= idx->names_len) return false;
    if (static_cast<int64_t>(r.name_off) <= prev) return false;
    prev = r.name_off;
  }
  prev = -1;
  for (uint64_t i = 0; i < idx->ndir; ++i) {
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

// Flushes the folder that holds `path`, so the rename itself survives a
// power cut.
void sync_parent_dir(const char *path) noexcept {
  const char *slash = strrchr(path, '/');
  int fd;
  if (!slash) {
    fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else if (slash == path) {
    fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    size_t n = static_cast<size_t>(slash - path);
    char *dir = static_cast<char *>(malloc(n + 1));
    if (!dir) return;
    memcpy(dir, path, n);
    dir[n] = '\0';
    fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    free(dir);
  }
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

}  // namespace vtl

using namespace vtl;

extern "C" int32_t vtl_index_save(const vtl_index *idx, const char *path) noexcept {
  if (!idx || !path) return -1;
  size_t plen = strlen(path);
  char *tmp = static_cast<char *>(malloc(plen + 5));
  if (!tmp) return -1;
  snprintf(tmp, plen + 5, "%s.tmp", path);

  // The file lists every name on the user's disks: owner only.
  int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    free(tmp);
    return -2;
  }
  fchmod(fd, 0600);  // an older temporary file may have other permissions

  FileHeader h{};
  memcpy(h.magic, kMagic, sizeof kMagic);
  h.rec_size = sizeof(Rec);
  h.dir_size = sizeof(Dir);
  h.format = kFormatConstant;
  h.nrec = idx->nrec;
  h.ndir = idx->ndir;
  h.names_len = idx->names_len;
  h.dpaths_len = idx->dpaths_len;

  bool ok = write_all(fd, &h, sizeof h) &&
            (idx->nrec == 0 || write_all(fd, idx->recs, idx->nrec * sizeof(Rec))) &&
            (idx->ndir == 0 || write_all(fd, idx->dirs, idx->ndir * sizeof(Dir))) &&
            (idx->names_len == 0 || write_all(fd, idx->names, idx->names_len)) &&
            (idx->dpaths_len == 0 || write_all(fd, idx->dpaths, idx->dpaths_len));
  // The data reaches stable storage before the new name points at it.
  if (ok) ok = fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (!ok) {
    unlink(tmp);
    free(tmp);
    return -3;
  }
  if (rename(tmp, path) != 0) {
    unlink(tmp);
    free(tmp);
    return -4;
  }
  free(tmp);
  sync_parent_dir(path);
  return 0;
}

extern "C" vtl_index *vtl_index_load(const char *path) noexcept {
  if (!path) return nullptr;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  FileHeader h;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      !read_all(fd, &h, sizeof h) || memcmp(h.magic, kMagic, sizeof kMagic) != 0 ||
      h.rec_size != sizeof(Rec) || h.dir_size != sizeof(Dir) ||
      h.format != kFormatConstant ||
      !header_sizes_ok(h, static_cast<uint64_t>(st.st_size))) {
    close(fd);
    return nullptr;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  vtl_index *idx = vtl_index_new();
  if (!idx) {
    close(fd);
    return nullptr;
  }
  idx->nrec = idx->cap_rec = h.nrec;
  idx->ndir = idx->cap_dir = h.ndir;
  idx->recs = static_cast<Rec *>(malloc(h.nrec ? h.nrec * sizeof(Rec) : sizeof(Rec)));
  idx->dirs = static_cast<Dir *>(malloc(h.ndir ? h.ndir * sizeof(Dir) : sizeof(Dir)));
  idx->names = static_cast<char *>(malloc(h.names_len + 1));
  idx->names_lc = static_cast<char *>(malloc(h.names_len + 1));
  idx->dpaths = static_cast<char *>(malloc(h.dpaths_len + 1));
  idx->dpaths_lc = static_cast<char *>(malloc(h.dpaths_len + 1));
  idx->names_cap = h.names_len + 1;
  idx->dpaths_cap = h.dpaths_len + 1;
  bool ok = idx->recs && idx->dirs && idx->names && idx->names_lc && idx->dpaths &&
            idx->dpaths_lc &&
            (h.nrec == 0 || read_all(fd, idx->recs, h.nrec * sizeof(Rec))) &&
            (h.ndir == 0 || read_all(fd, idx->dirs, h.ndir * sizeof(Dir))) &&
            (h.names_len == 0 || read_all(fd, idx->names, h.names_len)) &&
            (h.dpaths_len == 0 || read_all(fd, idx->dpaths, h.dpaths_len));
  close(fd);
  if (!ok) {
    vtl_index_free(idx);
    return nullptr;
  }
  idx->names_len = h.names_len;
  idx->dpaths_len = h.dpaths_len;
  idx->names[h.names_len] = '\0';
  idx->dpaths[h.dpaths_len] = '\0';
  if (!contents_ok(idx)) {
    vtl_index_free(idx);
    return nullptr;
  }
  fold_bytes(idx->names_lc, idx->names, h.names_len + 1);
  fold_bytes(idx->dpaths_lc, idx->dpaths, h.dpaths_len + 1);
  rebuild_byte_freq(idx);
  return idx;
}
