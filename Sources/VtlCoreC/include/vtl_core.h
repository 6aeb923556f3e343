/*
 * vtl_core.h - the Vantrel index engine.
 *
 * The engine keeps the name of every file, folder and link under a set of
 * root folders in one compact in-memory index (a handle), stores it in one
 * file, brings single folders up to date, and answers searches over it.
 *
 * Conventions for every function below:
 *  - A null handle is accepted everywhere and answered with the neutral
 *    value (0, an empty string, null).
 *  - Nothing here throws, prints or logs. Errors are return values.
 *  - Strings handed back are borrowed from the handle (or from the calling
 *    thread, for vtl_index_path) and must be copied by a caller that keeps
 *    them.
 *  - No function locks a handle. Readers (accessors, search, save) may run
 *    on several threads at once; vtl_index_scan, vtl_index_reindex_dirs,
 *    vtl_index_update and vtl_index_free must not overlap with any other
 *    call on the same handle.
 *  - Text is UTF-8 bytes; letter case is folded for ASCII letters only.
 */
#ifndef VTL_CORE_H
#define VTL_CORE_H

#include <stdint.h>

#ifdef __cplusplus
/* Nothing the engine exports throws. */
#define VTL_NOEXCEPT noexcept
extern "C" {
#else
#define VTL_NOEXCEPT
#endif

/* The index handle. Opaque; created by vtl_index_new or vtl_index_load,
 * released with vtl_index_free. */
typedef struct vtl_index vtl_index;

/* Scan progress callback: `user` as given to vtl_index_scan, the full path
 * of the entry just recorded (borrowed, valid during the call; "" for the
 * final call), the number of entries recorded so far (the final call passes
 * the handle's record count), and a reserved value that is always 0.
 * Called on the scanning thread; the scan waits for it to return. */
typedef void (*vtl_progress_fn)(void *user, const char *path, uint64_t count,
                                uint64_t reserved);

/* Match modes of vtl_query.mode. Any value other than 0 and 1 is fuzzy. */
enum { VTL_MODE_SUBSTRING = 0, VTL_MODE_WILDCARD = 1, VTL_MODE_FUZZY = 2 };

/* Kind filters of vtl_query.kind. Other values behave as VTL_KIND_ALL. */
enum { VTL_KIND_ALL = 0, VTL_KIND_FILES = 1, VTL_KIND_DIRS = 2 };

/* Sort columns of vtl_query.sort. Any other value ranks by relevance. */
enum {
  VTL_SORT_RELEVANCE = 0,
  VTL_SORT_NAME = 1,
  VTL_SORT_PATH = 2,
  VTL_SORT_SIZE = 3,
  VTL_SORT_MTIME = 4
};

/* A search request. Owned by the caller, only read by the engine. */
typedef struct vtl_query {
  const char *text;      /* query text, terms separated by spaces; may be null */
  int32_t mode;          /* 0 substring, 1 wildcard, other values fuzzy */
  int32_t keep_case;     /* 0: fold terms to lower case; else use as typed */
  int32_t kind;          /* 0 all, 1 non-directories only, 2 directories only */
  uint64_t min_size;     /* bytes; 0 for no lower bound */
  uint64_t max_size;     /* bytes; 0 for no upper bound */
  int64_t mtime_min;     /* seconds since 1970; 0 for no lower bound */
  int64_t mtime_max;     /* seconds since 1970; 0 for no upper bound */
  int32_t sort;          /* VTL_SORT_*; other values rank by relevance */
  int32_t ascending;     /* non-zero: ascending; 0: every comparison reversed */
  int32_t display_limit; /* rows the caller shows; not read by the engine */
  const char *exts;      /* extensions separated by ';' (e.g. "pdf;jpg"); null
                            or "" for none */
} vtl_query;

/* ---- Handle and accessors --------------------------------------------- */

/* A new empty handle; null when memory is exhausted. Caller frees it with
 * vtl_index_free. */
vtl_index *vtl_index_new(void) VTL_NOEXCEPT;

/* Frees the handle and everything it holds. Null is ignored. */
void vtl_index_free(vtl_index *idx) VTL_NOEXCEPT;

/* Number of records (files, folders, links). */
uint64_t vtl_index_count(const vtl_index *idx) VTL_NOEXCEPT;

/* Number of folder entries (every scan root and every folder recorded). */
uint64_t vtl_index_dir_count(const vtl_index *idx) VTL_NOEXCEPT;

/* The full path of folder entry `i` (0 .. vtl_index_dir_count - 1) as the
 * scan stored it: a scan root as given, or a folder the scan entered.
 * Borrowed: valid until the handle is freed, scanned again, or changed by a
 * vtl_index_update that dropped folder entries (vtl_index_reindex_dirs never
 * changes folder entries). "" for a bad handle or index. */
const char *vtl_index_dir_path(const vtl_index *idx, uint64_t i) VTL_NOEXCEPT;

/* 1 when folder entry `i` is a scan root (an entry the scan made for one of
 * its roots, not for a folder it entered), else 0; 0 for a bad handle or
 * index. The roots an index was built from are the paths of these entries,
 * in the order they were scanned. */
int32_t vtl_index_dir_is_root(const vtl_index *idx, uint64_t i) VTL_NOEXCEPT;

/* Estimated memory of the index in bytes:
 * records x 24 + directories x 16 + 2 x (name pool + directory pool), plus
 * the search aids the handle holds (see vtl_index_prepare). */
uint64_t vtl_index_bytes(const vtl_index *idx) VTL_NOEXCEPT;

/* Folders a scan could not open for lack of permission, and the first of
 * them (borrowed; "" when there is none). */
uint32_t vtl_index_denied(const vtl_index *idx) VTL_NOEXCEPT;
const char *vtl_index_denied_path(const vtl_index *idx) VTL_NOEXCEPT;

/* Folders a scan gave up on because opening them hung, and the first of
 * them (borrowed; "" when there is none). */
uint32_t vtl_index_blocked(const vtl_index *idx) VTL_NOEXCEPT;
const char *vtl_index_blocked_path(const vtl_index *idx) VTL_NOEXCEPT;

/* The record's name as the file system reported it. Borrowed: valid until
 * the handle next changes. "" for a bad handle, index or deleted record. */
const char *vtl_index_name(const vtl_index *idx, uint32_t i) VTL_NOEXCEPT;

/* The record's full path, in one of four buffers owned by the calling
 * thread: valid until the same thread has called vtl_index_path four more
 * times. Truncated to 4095 bytes. "" for a bad handle, index or deleted
 * record. */
const char *vtl_index_path(const vtl_index *idx, uint32_t i) VTL_NOEXCEPT;

/* Size in bytes (0 for folders), modification time in seconds since 1970,
 * and 1 if the record is a folder. 0 for a bad handle or index. */
uint64_t vtl_index_size(const vtl_index *idx, uint32_t i) VTL_NOEXCEPT;
int64_t vtl_index_mtime(const vtl_index *idx, uint32_t i) VTL_NOEXCEPT;
int32_t vtl_index_isdir(const vtl_index *idx, uint32_t i) VTL_NOEXCEPT;

/* Milliseconds taken by the most recently finished vtl_index_search in the
 * process; 0 before the first one. */
double vtl_last_search_ms(void) VTL_NOEXCEPT;

/* ---- Scan ---------------------------------------------------------------- */

/* Walks `nroots` root folders depth-first and appends a record for every
 * file, link and folder met, leaving out folders the skip rules reject.
 * `roots` must hold `nroots` non-null paths. `cb` (may be null) is called
 * at most every 150 ms and once more at the end with "". `cancel` (may be
 * null) is read before every entry and every root; set it to non-zero,
 * atomically (for example with __atomic_store_n), to stop the scan.
 * Returns -1 for a null handle or roots or nroots < 1; 1 if the walk noticed
 * the cancel flag; 0 otherwise. Only one scan may run in a process at a
 * time. */
int32_t vtl_index_scan(vtl_index *idx, const char *const *roots, int32_t nroots,
                       vtl_progress_fn cb, void *user, const int32_t *cancel) VTL_NOEXCEPT;

/* ---- Re-index -------------------------------------------------------------- */

/* Replaces the records directly inside each of the `n` given folders (which
 * must be folders the index knows) with what the folder holds now, then
 * compacts the index. Returns records removed plus records added; 0 when
 * nothing changed, for a null handle or paths, or n < 1. Record indices
 * from earlier searches are invalid after a call that returned more than 0. */
int32_t vtl_index_reindex_dirs(vtl_index *idx, const char *const *paths,
                               int32_t n) VTL_NOEXCEPT;

/* ---- Update -------------------------------------------------------------- */

/* Told of each folder tree vtl_index_update walked because it was new to the
 * index: `user` as given, the tree's full path (borrowed, valid during the
 * call), and the entries recorded for it, the folder itself included.
 * Called on the updating thread; the update waits for it to return. It must
 * not call back into the engine for the same handle. */
typedef void (*vtl_tree_fn)(void *user, const char *path, uint64_t entries);

/* What vtl_index_update is asked to do. Owned by the caller, only read. */
typedef struct vtl_update {
  /* The roots the index was scanned from, as given to vtl_index_scan (the
   * skip rules depend on them). nroots 0: the index's own root entries. */
  const char *const *roots;
  int32_t nroots;
  /* Folders whose entries changed (created, deleted, renamed in or out). */
  const char *const *dirs;
  int32_t ndirs;
  /* Folders that appeared or were replaced as a whole (created, moved in,
   * renamed to): whatever the index held at that path is dropped and the
   * folder is walked again. */
  const char *const *trees;
  int32_t ntrees;
  vtl_tree_fn on_tree;   /* may be null */
  void *user;            /* passed to on_tree */
  const int32_t *cancel; /* may be null; as for vtl_index_scan */
} vtl_update;

/* Brings folders of the index up to date so that they hold what a new scan
 * from the same roots would hold. Each folder of `dirs` that the index knows
 * (a path with or without trailing "/", compared byte for byte with the
 * stored folder paths) is listed again: its records are replaced by its
 * entries now (times and sizes included); a folder among them that the index
 * does not know is walked whole as the scan walks it (the same skip rules,
 * depth counted from its root, refused and hung folders counted in
 * vtl_index_denied and vtl_index_blocked); a known subfolder that is gone, is
 * no longer a folder, or is now left out by the skip rules takes its whole
 * tree with it (records and folder entries). Known subfolders that are still
 * there keep their contents (list them to refresh those). The folder's own
 * record takes its modification time now. A folder that cannot be opened any
 * more keeps nothing below it. Each of `trees` is dropped whole if the index
 * knows it (a root keeps its own entry) and its folder listed again, which
 * walks it anew when it still exists. Unknown paths are passed over.
 * Afterwards the index is compacted in place: records, names, folder entries
 * and folder paths that stay keep their order; new ones follow at the end.
 * Returns records removed plus records added (0 when nothing changed); -1 for
 * a null handle or request, a negative count, or a null array with a positive
 * count; -2 when memory for the call's own tables is missing (nothing
 * changed). A record dropped for lack of memory is not counted; without
 * memory to renumber the folder entries, the entries of dropped trees stay
 * (without records). A raised cancel flag ends the listing and walking
 * early: the handle stays consistent but may miss entries.
 * Record indices from earlier searches are invalid after a call that
 * returned more than 0, and so are borrowed folder paths. Uses the scan's
 * process-wide state: must not overlap with a scan or another update in the
 * same process. The updated handle saves and loads like a scanned one. */
int64_t vtl_index_update(vtl_index *idx, const vtl_update *u) VTL_NOEXCEPT;

/* ---- Index file ------------------------------------------------------------ */

/* Writes the index to `path` through a temporary file of its own in the
 * same folder ("<path>.tmp-" and eight random letters, created exclusively,
 * never through a link), flushed to disk and renamed over `path`; the file
 * is readable by its owner only. Temporary files that killed saves to the
 * same `path` left behind are removed. Saves to one path may run at the
 * same time: the file is then the complete index of one of them.
 * Returns 0 on success; -1 null handle, null or empty path, a path that
 * ends in "/", or no memory; -2 the folder cannot be opened or the
 * temporary file cannot be created; -3 a write or the flush failed; -4 the
 * rename failed, or `path` is something a rename must not replace (a
 * folder, device, FIFO or socket). On every failure the previous file is
 * intact and no temporary file is left. */
int32_t vtl_index_save(const vtl_index *idx, const char *path) VTL_NOEXCEPT;

/* Reads an index file into a new handle (caller frees it with
 * vtl_index_free). Null when the file is missing, unreadable, not a regular
 * file (refused at once, without waiting on a FIFO or device), damaged, of
 * another format, or memory is exhausted. When the file could not be
 * opened, errno tells why (EISDIR a folder, EINVAL another kind of file).
 * Only the bytes the header declares are read. */
vtl_index *vtl_index_load(const char *path) VTL_NOEXCEPT;

/* Like vtl_index_load, for a handle that is mostly read: the file is mapped
 * read-only and its records, folder entries and names are used in place,
 * without even letter-folded copies (searches fold the bytes as they read
 * them), so a one-shot search pays for no copy of the file. Searches and
 * accessors answer exactly as on a loaded handle. The first scan, re-index,
 * update or vtl_index_prepare of the handle makes the folded copies, and
 * the first three also copy the arrays into memory of its own. The file must not be cut short in place while the
 * handle lives (the index service and vtl index replace it by renaming).
 * Null in the same cases as vtl_index_load. */
vtl_index *vtl_index_map(const char *path) VTL_NOEXCEPT;

/* ---- Search ---------------------------------------------------------------- */

/* Runs `q` over the index on up to 16 threads and writes the record indices
 * of the best min(hits, limit) matches, in order, to out[0..]. Returns how
 * many it wrote. Returns 0 and does nothing else (vtl_last_search_ms keeps
 * its value) for a null handle, query or out, or limit < 1. The indices are
 * valid until the handle next changes. May run concurrently with other
 * searches and accessors on the same handle. */
uint64_t vtl_index_search(const vtl_index *idx, const vtl_query *q,
                          uint32_t *out, int32_t limit) VTL_NOEXCEPT;

/* ---- Search aids ------------------------------------------------------------ */

/* Builds the handle's search aids: the records in name, folder-path, size
 * and modification-time order, each record's place in the name and path
 * orders, each record's folder packed, each folder's records as a range of
 * the path order, a filter of the name and folder path pools (per 2 KiB
 * block of a pool, the bytes and byte triples its entries hold), and the
 * folded names once more in name order. They live in memory only (never in
 * the index file), 28 bytes per record plus 8 per folder, the filter (about
 * a seventh of the two pools) and the names: 55 bytes per record on a
 * typical tree, and while they are built up to 40 bytes per record more
 * for a moment. Searches that find them current
 * answer exactly as without them, only sooner: they compare ranks instead
 * of names, a query that matches many records walks the records in the
 * order asked for and stops once its rows are certain, instead of judging
 * every record, and a search for rare bytes reads only the blocks of the
 * pools that may hold them.
 *
 * Thread rules: may run while searches and accessors run on the same
 * handle (they go on without the aids until these are published, at the
 * end, in one atomic step), but not alongside a writer (vtl_index_scan,
 * vtl_index_reindex_dirs, vtl_index_update, vtl_index_free) or another
 * vtl_index_prepare on the same handle; on a handle from vtl_index_map,
 * the first call makes the pools' folded copies and so must not run
 * alongside searches either. Building takes about 0.65 s per
 * 1,000,000 records on two processor cores (two threads sort at once).
 *
 * vtl_index_update brings current aids up to date as part of its work (in
 * time proportional to the records, about 40 ms per 1,000,000 on one core,
 * plus sorting what it added, plus the filter's blocks from the first
 * dropped name or folder on: up to about 70 ms per 1,000,000 records on
 * two cores), unless memory runs out. vtl_index_scan and
 * vtl_index_reindex_dirs drop them, so searches after those answer without
 * them until the next call. A handle from vtl_index_load or vtl_index_map
 * has none: a program that keeps its index calls this after loading,
 * rebuilding or updating it (it returns at once when they are current); a
 * one-shot search does not need it.
 *
 * `cancel` (may be null) is read between the steps; when it is non-zero the
 * aids are not published. Returns 0 when the aids are current (built now or
 * before), 1 when cancelled, -1 for a null handle or when memory ran out. */
int32_t vtl_index_prepare(vtl_index *idx, const int32_t *cancel) VTL_NOEXCEPT;

/* ---- Personal folders ------------------------------------------------------ */

/* The user's personal folders, in this order: desktop, documents, downloads,
 * music, pictures, videos. */
#define VTL_PERSONAL_DIRS 6

/* Writes the full path of personal folder `which` (0 to VTL_PERSONAL_DIRS - 1)
 * to buf: the one named in the user's xdg-user-dirs file
 * ($XDG_CONFIG_HOME/user-dirs.dirs, else ~/.config/user-dirs.dirs), else the
 * English name (Desktop, Documents, Downloads, Music, Pictures, Videos) in
 * the home folder. Returns the path's length; 0 when HOME is not set or the
 * path does not fit in cap bytes; -1 for a bad `which`, a null buf or cap 0.
 * Reads the environment and the file on every call; any thread. */
int32_t vtl_personal_dir(int32_t which, char *buf, uint64_t cap) VTL_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* VTL_CORE_H */
