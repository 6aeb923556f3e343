// vtl_index_reindex_dirs: the records directly inside known folders replaced
// by what the folders hold now, then the name pool and the record array
// compacted.
#include "internal.h"
#include "reindex.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vtl {

ReindexHooks &reindex_hooks() noexcept {
  static ReindexHooks hooks{};
  return hooks;
}

namespace {

// Length of a path without its trailing "/" characters, keeping at least one
// character so that "/" stays "/".
size_t trimmed_len(const char *p, size_t n) noexcept {
  while (n > 1 && p[n - 1] == '/') --n;
  return n;
}

// The lowest folder entry whose stored path (as scanned, letter case kept)
// is exactly p[0 .. n), or -1.
int64_t find_dir(const vtl_index *idx, const char *p, size_t n) noexcept {
  for (uint64_t d = 0; d < idx->ndir; ++d) {
    const Dir &e = idx->dirs[d];
    if (e.path_len != n) continue;
    if (static_cast<uint64_t>(e.path_off) + n > idx->dpaths_len) continue;
    if (memcmp(idx->dpaths + e.path_off, p, n) == 0) return static_cast<int64_t>(d);
  }
  return -1;
}

// Marks every live record of folder d deleted; returns how many.
uint64_t drop_children(vtl_index *idx, uint32_t d) noexcept {
  uint64_t n = 0;
  for (uint64_t i = 0; i < idx->nrec; ++i) {
    Rec &r = idx->recs[i];
    if (r.parent == d && r.name_off != kNone) {
      r.name_off = kNone;
      ++n;
    }
  }
  return n;
}

// Reads the folder once and appends a record for each entry (no descent,
// no folder entries, no skip rules). Returns the records added.
uint64_t read_children(vtl_index *idx, const char *path, uint32_t d) noexcept {
  char dir[kPathMax];
  snprintf(dir, sizeof dir, "%s", path);
  size_t dlen = trimmed_len(dir, strlen(dir));
  dir[dlen] = '\0';

  int fd = open_dir_fd(dir);
  if (fd < 0) return 0;
  DIR *ds = fdopendir(fd);
  if (!ds) {
    close(fd);
    return 0;
  }
  uint64_t added = 0;
  char full[kPathMax];
  while (const dirent *de = readdir(ds)) {
    const char *name = de->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    size_t nlen = strlen(name);
    // The full path is not needed to read the status (fstatat does that
    // relative to the open folder), but an entry whose path would not fit
    // is left out, as the scan leaves it out.
    if (join_path(full, dir, dlen, name, nlen) == 0) continue;
    struct stat st;
    if (fstatat(dirfd(ds), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    bool is_dir = S_ISDIR(st.st_mode);
    uint8_t kind = is_dir ? kFolder : S_ISLNK(st.st_mode) ? kLink : kFile;
    uint64_t size = is_dir ? 0 : static_cast<uint64_t>(st.st_size);
    uint64_t before = idx->nrec;
    add_rec(idx, name, nlen, d, size, st.st_mtime, kind);
    added += idx->nrec - before;  // a record dropped for lack of memory is not counted
  }
  closedir(ds);
  return added;
}

// Drops the deleted records and their names, keeping the order of the rest.
// Leaves everything as it is when the new pools cannot be allocated.
void compact(vtl_index *idx) noexcept {
  if (idx->nrec == 0) {
    idx->names_len = 0;
    return;
  }
  void *(*alloc)(size_t) = reindex_hooks().pool_alloc ? reindex_hooks().pool_alloc : malloc;
  char *names = static_cast<char *>(alloc(idx->names_len));
  char *names_lc = static_cast<char *>(alloc(idx->names_len));
  if (!names || !names_lc) {
    free(names);
    free(names_lc);
    return;
  }
  uint64_t w = 0, sum = 0;
  for (uint64_t i = 0; i < idx->nrec; ++i) {
    Rec r = idx->recs[i];
    if (r.name_off == kNone || r.name_off >= idx->names_len) continue;
    size_t len = strnlen(idx->names + r.name_off, idx->names_len - r.name_off);
    // Only a damaged index (names sharing bytes) could outgrow the new pool.
    if (sum + len + 1 > idx->names_len) continue;
    memcpy(names + sum, idx->names + r.name_off, len);
    names[sum + len] = '\0';
    r.name_off = static_cast<uint32_t>(sum);
    idx->recs[w++] = r;
    sum += len + 1;
  }
  fold_bytes(names_lc, names, sum);
  free(idx->names);
  free(idx->names_lc);
  idx->names = names;
  idx->names_lc = names_lc;
  idx->names_len = idx->names_cap = sum;
  idx->nrec = w;
  rebuild_byte_freq(idx);
}

}  // namespace

}  // namespace vtl

using namespace vtl;

extern "C" {

int32_t vtl_index_reindex_dirs(vtl_index *idx, const char *const *paths,
                               int32_t n) noexcept {
  if (!idx || !paths || n < 1) return 0;
  // A mapped handle gets arrays of its own before any record changes.
  if (!own_arrays(idx)) return 0;
  uint64_t changes = 0;
  for (int32_t k = 0; k < n; ++k) {
    const char *p = paths[k];
    if (!p) continue;
    int64_t d = find_dir(idx, p, trimmed_len(p, strlen(p)));
    if (d < 0) continue;
    changes += drop_children(idx, static_cast<uint32_t>(d));
    // A folder that cannot be opened any more just loses its records.
    changes += read_children(idx, p, static_cast<uint32_t>(d));
  }
  if (changes == 0) return 0;
  compact(idx);
  return changes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(changes);
}

}  // extern "C"
