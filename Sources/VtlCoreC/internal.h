// Internal layout and helpers shared by the engine's source files.
// Nothing here is part of the public interface (include/vtl_core.h).
#pragma once

#include "vtl_core.h"

#include <cstddef>
#include <cstdint>
#include <dirent.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vtl {

// ---- Constants ---------------------------------------------------------------

constexpr uint32_t kNone = 0xFFFFFFFFu;          // "no parent" / deleted record mark
constexpr uint32_t kMtimeMax = 4294967294u;      // largest stored modification time
constexpr uint64_t kPoolLimit = 1ull << 32;      // pools stay below 2^32 bytes
constexpr uint64_t kRecGrowStart = 4096;         // first record array size
constexpr uint64_t kDirGrowStart = 1024;         // first directory array size
constexpr uint64_t kNamesGrowStart = 1u << 20;   // first name pool size, bytes
constexpr uint64_t kDpathsGrowStart = 256u << 10;// first directory pool size, bytes
constexpr size_t kPathMax = 4096;                // path buffers, NUL included
constexpr size_t kProblemPathMax = 512;          // denied_path / blocked_path
constexpr int kMaxDepth = 96;                    // deeper folders are not opened
constexpr double kProgressIntervalMs = 150.0;    // scan progress at most this often
constexpr int kProbeDepthMax = 4;                // probes only down to this depth
constexpr long kProbeLimitMs = 8000;             // a probe waits at most 8 s
constexpr int kMaxExplicitRoots = 8;
constexpr size_t kExplicitRootLen = 256;

struct Aids;  // search aids (aids.cpp)

// ---- Fixed-layout records (written to the index file byte for byte) ----------

struct Rec {
  uint32_t name_off;  // offset of the name in names / names_lc; kNone = deleted
  uint32_t parent;    // index into dirs of the containing folder; kNone = none
  uint64_t size;      // bytes, links not followed; 0 for folders
  uint32_t mtime;     // seconds since 1970, clamped to 0 .. kMtimeMax
  uint8_t kind;       // 0 other, 1 folder, 2 symbolic link; bit 0 = folder
  uint8_t reserved[3];// written as zero
};
static_assert(sizeof(Rec) == 24, "record is 24 bytes on disk");
static_assert(offsetof(Rec, name_off) == 0);
static_assert(offsetof(Rec, parent) == 4);
static_assert(offsetof(Rec, size) == 8);
static_assert(offsetof(Rec, mtime) == 16);
static_assert(offsetof(Rec, kind) == 20);
static_assert(offsetof(Rec, reserved) == 21);

struct Dir {
  uint32_t path_off;  // offset of the full path in dpaths / dpaths_lc
  uint32_t path_len;  // path length in bytes, NUL excluded
  uint32_t parent;    // entry it was found in; kNone for a scan root
  uint8_t mark;       // always 1
  uint8_t pad[3];     // no meaning; carried through save and load unchanged
};
static_assert(sizeof(Dir) == 16, "directory entry is 16 bytes on disk");
static_assert(offsetof(Dir, path_off) == 0);
static_assert(offsetof(Dir, path_len) == 4);
static_assert(offsetof(Dir, parent) == 8);
static_assert(offsetof(Dir, mark) == 12);
static_assert(offsetof(Dir, pad) == 13);

enum Kind : uint8_t { kFile = 0, kFolder = 1, kLink = 2 };

}  // namespace vtl

// The handle. Field order follows the engine's data model.
struct vtl_index {
  vtl::Rec *recs;
  uint64_t nrec;
  uint64_t cap_rec;
  vtl::Dir *dirs;
  uint64_t ndir;
  uint64_t cap_dir;
  char *names;        // names as the file system reported them, NUL-separated
  uint64_t names_len; // bytes in use, NULs included
  uint64_t names_cap; // bytes allocated for names and for names_lc
  char *names_lc;     // ASCII-folded twin of names; null while `unfolded`
  char *dpaths;       // full folder paths, NUL-separated
  uint64_t dpaths_len;
  uint64_t dpaths_cap;
  char *dpaths_lc;    // ASCII-folded twin of dpaths; null while `unfolded`
  // Byte counts over names_lc[0 .. names_len); on a mapped handle whose
  // pools are not folded, an estimate from samples of the folded names,
  // scaled to the pool (they only steer which bytes finders look for).
  uint32_t byte_freq[256];
  uint32_t denied;
  char denied_path[vtl::kProblemPathMax];
  uint32_t blocked;
  char blocked_path[vtl::kProblemPathMax];
  // Handles from vtl_index_map: recs, dirs, names and dpaths point into this
  // read-only mapping of the index file (names_lc and dpaths_lc, once made,
  // are the handle's own). Null otherwise, and after own_arrays.
  void *map;
  uint64_t map_len;
  // Set by vtl_index_map: names_lc and dpaths_lc are not made yet (see
  // pools_folded); cleared by fold_pools.
  bool unfolded;
  // Bumped by every change of records or folder entries (own_arrays,
  // add_rec, add_dir): search aids built at another value are not used.
  uint64_t gen;
  // Search aids from vtl_index_prepare, or null. Published with a release
  // store while searches may run; freed only by writers (own_arrays) and
  // vtl_index_free, which never overlap with a search.
  vtl::Aids *aids;
};

namespace vtl {

// ---- Model helpers (model.cpp) ----------------------------------------------

// ASCII capitals lowered, every other byte copied.
inline char fold_byte(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
#if defined(__SSE2__)
// The sixteen bytes at p, folded when Fold (as fold_byte does): adding 0x3F
// moves 'A'..'Z' to the lowest 26 signed byte values (-128 .. -103) and
// every other byte above them, so one signed comparison finds the
// capitals; their 0x20 bit is then set.
template <bool Fold>
inline __m128i load16(const char *p) noexcept {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  if constexpr (!Fold) return x;
  const __m128i caps = _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(0x3F)),
                                      _mm_set1_epi8(static_cast<char>(-128 + 26)));
  return _mm_or_si128(x, _mm_and_si128(caps, _mm_set1_epi8(0x20)));
}
// The bits a finder ORs into the text's bytes before it compares them with
// c (see SoughtByte): 0x20 when c is a letter, else none.
inline char fold_lift(char c) noexcept {
  const char lower = static_cast<char>(c | 0x20);
  return lower >= 'a' && lower <= 'z' ? 0x20 : 0;
}
// A byte sought in folded text, as a finder compares it with sixteen bytes
// of text that is not folded, without folding them first: a byte folds to a
// lowercase letter c exactly when it is c or c's capital, the two bytes that
// equal c once their 0x20 bit is set; it folds to any other byte c only
// when it is c. So the text's bytes get `lift` ORed in, 0x20 when c is a
// letter, and are compared with c. A capital c (a term kept in its case) is
// then never met, as no folded byte is a capital.
struct SoughtByte {
  __m128i want;
  __m128i lift;
  explicit SoughtByte(char c) noexcept : want(_mm_set1_epi8(c)), lift(_mm_set1_epi8(fold_lift(c))) {}
};
// 0xFF in each lane where the byte at p, folded when Fold, equals b's byte.
template <bool Fold>
inline __m128i eq16(const char *p, const SoughtByte &b) noexcept {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  if constexpr (!Fold) return _mm_cmpeq_epi8(x, b.want);
  return _mm_cmpeq_epi8(_mm_or_si128(x, b.lift), b.want);
}
#endif
void fold_bytes(char *dst, const char *src, size_t n) noexcept;

// Scans that read a pool front to back ask for the bytes this far ahead of
// where they read: a mapped file's pools lie far from the cache, and the
// processor's own guesses fetch too little too late.
constexpr size_t kScanAhead = 1024;
// Asks for p + kScanAhead when it lies before end.
inline void fetch_ahead(const char *p, const char *end) noexcept {
  if (end - p > static_cast<ptrdiff_t>(kScanAhead)) __builtin_prefetch(p + kScanAhead);
}

// Whether names_lc and dpaths_lc hold the folded pools. A mapped handle
// starts without them: its searches find folded bytes by folding the
// mapped pools as they read them (finders with "folding" in their name,
// rec_name_lc, dir_path_lc), which a one-shot search needs no copy for.
inline bool pools_folded(const vtl_index *idx) noexcept {
  return !idx->unfolded;
}
// Makes the folded pools and the exact byte counts of a handle without
// them (fold_pools is a no-op when they exist): for everything that needs
// the pools folded in memory, the search aids and any change of records.
// False when memory is exhausted (the handle is unchanged then). Not while
// searches run on the handle.
bool fold_pools(vtl_index *idx) noexcept;

// Appends a record; drops it silently when memory or pool space runs out.
void add_rec(vtl_index *idx, const char *name, size_t len, uint32_t parent,
             uint64_t size, int64_t mtime, uint8_t kind) noexcept;
// Appends a directory entry; returns its index or -1.
int64_t add_dir(vtl_index *idx, const char *path, size_t len,
                uint32_t parent) noexcept;
// Byte counts gathered piece by piece (on one thread): start with about
// how many bytes will come, add the pieces, then finish, which adds the
// counts to out and frees the pair table that large inputs get (without
// memory for it, counting still works, byte by byte).
struct ByteCounter {
  uint32_t *pairs = nullptr;    // 65536 counts of byte pairs, or null
  uint32_t single[4][256] = {};
  void start(uint64_t bytes) noexcept;
  void add(const char *data, size_t n) noexcept;
  void finish(uint32_t out[256]) noexcept;
};
// Adds the count of every byte value in data[0 .. n) to out.
void count_bytes(const char *data, size_t n, uint32_t out[256]) noexcept;
// byte_freq from the first names_len bytes of names_lc.
void rebuild_byte_freq(vtl_index *idx) noexcept;
// Gives a handle from vtl_index_map arrays of its own (copies of the mapped
// ones) and drops the mapping, so it can be changed; every function that
// changes records calls it first. False when memory is exhausted (the
// handle is unchanged then).
bool own_arrays(vtl_index *idx) noexcept;
// Memory held by search aids (current or not), 0 for null.
uint64_t aids_bytes(const Aids *a) noexcept;
// Frees the handle's search aids, if any (writers and vtl_index_free only).
void drop_aids(vtl_index *idx) noexcept;
// An update that brings its aids up to date takes them out of the handle
// before it changes anything (null when they are not current; stale ones
// are freed), and hands them back afterwards with what it did: to[i], for
// each of the nrec0 records before, its index now or kNone when it left;
// touched[i] (may be null) non-zero where its modification time changed in
// place; records from the kept ones' count on are new. refresh_aids
// publishes the aids brought up to date, or none when it cannot (no memory,
// a handle with deleted records), and frees the old ones either way.
Aids *detach_aids(vtl_index *idx) noexcept;
// names_kept and dpaths_kept: the bytes at the start of the name and folder
// pools the update left as they were (their filter blocks are kept).
void refresh_aids(vtl_index *idx, Aids *old, const uint32_t *to, uint64_t nrec0,
                  const uint8_t *touched, uint64_t names_kept = 0,
                  uint64_t dpaths_kept = 0) noexcept;
// Monotonic clock in milliseconds.
double mono_ms() noexcept;
// Joins a folder path and a name the way the scan does ("%s%s" after a
// trailing '/', else "%s/%s") into buf[kPathMax]. Returns the length,
// or 0 when the result would be empty or not fit.
size_t join_path(char *buf, const char *dir, size_t dirlen, const char *name,
                 size_t namelen) noexcept;
// The stored modification time for a signed seconds value.
uint32_t clamp_mtime(int64_t t) noexcept;

// ---- Walking one tree (scan.cpp) ------------------------------------------------

// Walks the folder `path` (path_len bytes, no trailing "/" unless it is "/"),
// whose folder entry `d` already exists, exactly as the scan walks a folder
// met `depth` levels below its root: the same skip rules (against the
// explicit roots currently set), the same depth limit, probes in the
// protected areas, and refused or hung folders counted in the handle. Appends
// the records and folder entries of everything below it; the folder's own
// record is the caller's. `cancel` as for vtl_index_scan (may be null).
// Returns the entries recorded. Uses the scan's process-wide state, so it
// must not overlap with a scan.
uint64_t walk_subtree(vtl_index *idx, const char *path, size_t path_len, uint32_t d,
                      int depth, const int32_t *cancel) noexcept;
// Clears the protected areas a timed-out probe closed, as a scan does at its
// start.
void reset_probe_areas() noexcept;

// ---- Skip rules (skip.cpp) ------------------------------------------------------

// Explicit roots of the current scan (reset by every scan).
void reset_explicit_roots() noexcept;
void add_explicit_root(const char *root) noexcept;
int should_skip(const char *path) noexcept;
void build_skip() noexcept;
// Builds the prefix list now if it is not built yet; afterwards should_skip
// only reads, for every path that is not a listed mount point, so reading
// threads may call it during a scan.
void prepare_skip() noexcept;
int volume_indexable(const char *path) noexcept;

// Mount points. The scan reads the mount table at its start; should_skip
// then judges every listed mount point it is asked about.
enum MountClass : uint8_t {
  kMountLocal = 0,   // a local disk: walked
  kMountRemote = 1,  // a network file system: left out; walked only as a chosen root
  kMountPseudo = 2,  // kernel or desktop file systems: left out
  kMountFuse = 3,    // a FUSE file system: walked, every folder opened through a probe
};
MountClass mount_class(const char *type) noexcept;
// One line of /proc/self/mountinfo, split in place: the mount point
// (unescaped), the file-system type and the mount source (unescaped).
struct MountLine {
  const char *point;
  const char *type;
  const char *source;
};
bool parse_mount_line(char *line, MountLine *out) noexcept;
// Reads the mount table afresh; a scan also forgets the devices walked.
void load_mount_table(bool forget_devices) noexcept;
// Whether path[0 .. len) is a listed mount point, and its class.
bool mount_point_class(const char *path, size_t len, MountClass *cls) noexcept;
// The class of the file system holding `path` (its nearest listed mount).
MountClass mount_class_of(const char *path) noexcept;
// A file system walked in this scan: a later mount of it is left out.
void add_walked_device(uint64_t dev) noexcept;

// ---- The index file (file.cpp) ---------------------------------------------------

// Opens an index file for reading without blocking (a FIFO or a device at
// the path would otherwise hang the open or the reads) and refuses anything
// but a regular file at once. A link to a regular file is followed. Returns
// the descriptor with its size in *size, or -1 with errno set (EISDIR for a
// folder, EINVAL for any other kind of file).
int open_index_file(const char *path, uint64_t *size) noexcept;

// ---- Test seams (only tests change these) -------------------------------------

struct TestHooks {
  // Replaces the open of a folder in the scan and re-index; returns a file
  // descriptor or -1 with errno set. Null means open(2).
  int (*open_dir)(const char *path);
  // Milliseconds a probe waits before it gives up; 0 means the normal 8 s.
  int probe_limit_ms;
  // Non-zero: the scan reads every folder on its own thread.
  int no_readahead;
  // Eight letters: the random part of the first temporary name a save
  // tries. Null means a random one.
  const char *tmp_suffix;
  // Reading threads besides the walker; 0 means one per processor.
  int readers;
};
TestHooks &test_hooks() noexcept;

// Opens a folder for reading its entries (through the test seam when set).
int open_dir_fd(const char *path) noexcept;

}  // namespace vtl
