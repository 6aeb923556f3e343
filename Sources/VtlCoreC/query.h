// Query matching shared by search.cpp and the engine tests: cutting the query
// text into terms, the substring finder, the wildcard and fuzzy tests, the
// relevance classes, the record filter and the hit comparison.
#pragma once

#include "internal.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vtl {

// ---- Constants -------------------------------------------------------------------

constexpr int kMaxTerms = 8;            // terms after the eighth are ignored
constexpr size_t kQueryBufLen = 512;    // query text kept: 511 bytes + NUL
constexpr int kMaxThreads = 16;         // calling thread + up to 15 workers
constexpr uint64_t kHitGrowStart = 1024;// first size of a hit array
// A fuzzy term's rarest byte narrows the records to judge only while it
// makes at most this share of the name pool (1 / kFuzzyGateShare); more
// common bytes are in so many names that judging every record is as fast.
constexpr uint64_t kFuzzyGateShare = 512;

// Relevance classes; lower ranks first.
enum Class : uint8_t {
  kClassExact = 0,   // substring: the name is the first term; also "no terms"
  kClassPrefix = 1,  // substring: the name begins with the first term
  kClassName = 2,    // the first term elsewhere in the name; wildcard/fuzzy name match
  kClassDirPath = 3, // matched only through the folder's path
};

// ---- Terms ---------------------------------------------------------------------

// The terms of one query. Owned by the searching thread for one search; the
// workers only read them. `text` holds the cut (and, unless keep_case, folded)
// copy of the query; terms point into it.
struct Terms {
  char text[kQueryBufLen];
  const char *term[kMaxTerms];
  uint32_t len[kMaxTerms];
  int n;
};

// Cuts `text` (may be null) at spaces (0x20 only) into at most eight
// non-empty terms and folds them unless keep_case is non-zero.
void cut_terms(const char *text, int keep_case, Terms *out) noexcept;

// ---- Substring finder -------------------------------------------------------

// A term prepared for the finder: its anchor is the byte rarest in the name
// pool according to byte_freq (the earliest on a tie); the probe is the
// rarest of the other positions (the earliest on a tie), tested together
// with the anchor where the finder looks at 16 positions at once.
struct Needle {
  const char *p;
  uint32_t len;
  uint32_t anchor;   // position of the anchor byte in the term
  uint32_t probe;    // a second position, != anchor when len > 1
  uint32_t third;    // a third position, when `three` (len > 2)
  bool three;
};
Needle make_needle(const char *term, uint32_t len,
                   const uint32_t freq[256]) noexcept;

// First occurrence of the needle in text[0 .. n), or null. With `nuls`,
// the NULs in front of the occurrence are counted into *nuls (set only
// when one is found): a pool's names ended before it.
const char *find(const Needle &nd, const char *text, size_t n, uint64_t *nuls = nullptr) noexcept;
// The same in the folded bytes of text: for pools that are not folded.
const char *find_folding(const Needle &nd, const char *text, size_t n,
                         uint64_t *nuls = nullptr) noexcept;
// The first occurrence of the needle in each name of text[0 .. n) that
// holds it (names end in a NUL; the text may begin inside one), in order,
// up to `max` of them: each one's offset into at[] and the NULs in front of
// it into nuls[]. Returns how many; fewer than `max` when no name after the
// last holds the needle.
size_t find_firsts(const Needle &nd, const char *text, size_t n, uint32_t *at, uint64_t *nuls,
                   size_t max) noexcept;
// The same in the folded bytes of text: for pools that are not folded.
size_t find_firsts_folding(const Needle &nd, const char *text, size_t n, uint32_t *at,
                           uint64_t *nuls, size_t max) noexcept;
// NUL bytes in p[0 .. n).
uint64_t count_nuls(const char *p, size_t n) noexcept;

// ---- Wildcard probes --------------------------------------------------------------

// Bytes that every name matching a wildcard term (one without "/") holds
// together, looked for in the name pool to find the names worth testing:
// a run of the term between stars, with a NUL in front when the run starts
// the term and a NUL behind when it ends it (names are NUL-separated in the
// pool). Bytes that stand for "?" are free: any byte but NUL.
struct Probe {
  char bytes[kQueryBufLen + 2];
  uint8_t free_byte[kQueryBufLen + 2];  // 1 where the term has "?"
  uint32_t len;       // bytes in use
  uint32_t lead;      // 1 when bytes[0] is the NUL in front of the name
  uint32_t core_len;  // bytes that lie inside the name (len minus the NULs)
  uint32_t a_pos;     // the rarest fixed byte
  uint32_t b_pos;     // the next rarest fixed byte
  uint32_t c_pos;     // a third fixed byte, when `three`
  bool three;
  uint64_t rarity;    // the two bytes' counts multiplied: lower finds fewer places
};
// The best probe of a wildcard term; false when the term has none (no run
// between stars with two fixed bytes, as in "*" or "*a*").
bool make_probe(const char *term, uint32_t len, const uint32_t freq[256],
                Probe *out) noexcept;
// First place in text[0 .. n) where the probe's fixed bytes all sit, or
// null; with `nuls`, as find counts them.
const char *find_probe(const Probe &pr, const char *text, size_t n, uint64_t *nuls = nullptr) noexcept;
// The same in the folded bytes of text.
const char *find_probe_folding(const Probe &pr, const char *text, size_t n,
                               uint64_t *nuls = nullptr) noexcept;
// As find_firsts, for a probe: at[] holds where each place starts (its
// leading NUL, for a probe that has one), nuls[] the NULs in front of the
// name the place is in.
size_t find_probe_firsts(const Probe &pr, const char *text, size_t n, uint32_t *at, uint64_t *nuls,
                         size_t max) noexcept;
size_t find_probe_firsts_folding(const Probe &pr, const char *text, size_t n, uint32_t *at,
                                 uint64_t *nuls, size_t max) noexcept;

// ---- Pattern tests ------------------------------------------------------------------

// Whole-text wildcard test: '*' any run (also empty), '?' one byte, every
// other byte itself. One back-tracking point, no recursion.
bool wild_match(const char *pat, size_t m, const char *text, size_t n) noexcept;

// True when every byte of the term occurs in the text in order.
bool fuzzy_match(const char *term, size_t m, const char *text, size_t n) noexcept;

// ---- Per-record views ----------------------------------------------------------

// The folded name of record i, or null when it is deleted or its offset lies
// outside the pool. Sets *len. On a handle whose pools are not folded, the
// name is a folded copy that the calling thread's next rec_name_lc replaces.
const char *rec_name_lc(const vtl_index *idx, uint64_t i, size_t *len) noexcept;
// Record i's name where the search reads it: in names_lc, or in names on
// a handle whose pools are not folded (no copy). Null as for rec_name_lc.
const char *rec_name_pooled(const vtl_index *idx, uint64_t i, size_t *len) noexcept;
// A folded copy of name[0 .. len) in the buffer rec_name_lc uses (null
// when no memory is left for it).
const char *folded_name_copy(const char *name, size_t len) noexcept;
// The folded path of folder entry d, or null when d is not a valid entry.
// On a handle whose pools are not folded, a copy as for rec_name_lc (paths
// have a buffer of their own, so a name and a path can be held at once).
const char *dir_path_lc(const vtl_index *idx, uint32_t d, size_t *len) noexcept;

// One record as the matching rules see it: its folded name, and the folder
// whose folded path is looked up only when a rule needs it.
struct RecView {
  const char *name;
  size_t nlen;
  uint32_t parent;
};

// ---- Matching rules -------------------------------------------------------------

// What a search needs to judge records: the handle, the request, the terms
// as needles and each term's "contains a slash" flag.
struct Matcher {
  const vtl_index *idx;
  const vtl_query *q;
  Needle nd[kMaxTerms];
  bool has_slash[kMaxTerms];
  bool has_probe;  // wildcard mode: `probe` narrows the records to judge
  Probe probe;
  bool probe_decides;  // a name that holds the probe matches (see make_matcher)
  // Fuzzy mode: a record can satisfy term `gate_term` only through a name
  // holding the byte `gate` or through a folder marked in `gate_dirs` (its
  // path satisfies the term; null when no path does), which narrows the
  // records to judge when that byte is rare enough (has_gate).
  bool has_gate;
  int gate_term;
  Needle gate;  // one byte of the term
  const uint64_t *gate_dirs;
  // With current aids, the records under the folders in gate_dirs in index
  // order (null: look at every record's folder).
  const uint32_t *gate_recs;
  uint64_t ngate_recs;
  int nterms;
  int mode;  // 0 substring, 1 wildcard, 2 fuzzy (every other request value)
};
void make_matcher(const vtl_index *idx, const vtl_query *q, const Terms &t,
                  Matcher *m) noexcept;

// Remembers, for the folder of the last record judged, whether its folded
// path satisfies each term under the search's mode. Records of one folder
// sit next to each other, so most path tests are answered without searching
// the path again. One per thread; start with a default-constructed one.
//
// A search that visits the records in an order that scatters a folder's
// records (by name, size or time) may also hand it a table with an entry per
// folder (`folders`, ndir entries, zeroed, shared by its threads): the
// answers stay there for the whole search, two bits per term (0 not yet
// tested, 1 satisfied, 2 not), and the entries are only ever ORed into.
struct PathMemo {
  uint32_t parent = 0;
  bool valid = false;
  uint8_t state[kMaxTerms] = {};  // 0 not yet tested, 1 satisfied, 2 not
  std::atomic<uint16_t> *folders = nullptr;
};
static_assert(2 * kMaxTerms <= 16, "a folder's answers fit its table entry");

// Whether the folded path of folder entry `parent` satisfies term k under
// the mode's test (substring, wildcard or fuzzy), answered from the memo
// when it can be.
bool path_has(const Matcher &m, uint32_t parent, int k, PathMemo &memo) noexcept;

// Every term from `first` on occurs in the name or in the folder's path.
bool rest_terms_match(const Matcher &m, const RecView &v, int first,
                      PathMemo &memo) noexcept;

// Class of a substring match whose first-term occurrence is at `occ` in the
// name.
inline uint8_t substring_class(const Matcher &m, const RecView &v,
                               size_t occ) noexcept {
  if (v.nlen == m.nd[0].len) return kClassExact;
  return occ == 0 ? kClassPrefix : kClassName;
}

// Full substring rule on one record (where records are visited one by one).
// Returns the class, or -1 for no match.
int substring_rule(const Matcher &m, const RecView &v, PathMemo &memo) noexcept;

// Wildcard (mode 1) or fuzzy rule. Returns the class, or -1 for no match.
int pattern_class(const Matcher &m, const RecView &v, PathMemo &memo) noexcept;

// The request's kind, extension, size and time filters, in that order.
// `nlen` is the record's name length.
bool pass_filter(const vtl_index *idx, const vtl_query *q, const Rec &r,
                 size_t nlen) noexcept;
// The extension step alone, on the name as the file system reported it.
bool ext_match(const char *exts, const char *name, size_t nlen) noexcept;

// ---- Search aids -------------------------------------------------------------------

// A signature of the bytes a text holds, one bit for a group of byte values:
// each letter its own, the digits three, "." one, the bytes from 0x80 one,
// every other byte the last. A text can hold a term only when its signature
// has every bit of the term's.
struct ByteBits {
  uint32_t bit[256];
  constexpr ByteBits() noexcept : bit{} {
    for (int c = 0; c < 256; ++c)
      bit[c] = c >= 'a' && c <= 'z'   ? 1u << (c - 'a')
               : c >= '0' && c <= '9' ? 1u << (26 + (c - '0') % 3)
               : c == '.'             ? 1u << 29
               : c >= 0x80            ? 1u << 30
                                      : 1u << 31;
  }
};
inline constexpr ByteBits kByteBits{};
inline uint32_t byte_bits(const char *p, size_t n) noexcept {
  uint32_t b = 0;
  for (size_t k = 0; k < n; ++k) b |= kByteBits.bit[static_cast<unsigned char>(p[k])];
  return b;
}

/*
 * Orders of the records made by vtl_index_prepare (aids.cpp), kept in
 * memory only. Live records come first in every order, deleted ones after
 * them (by_name and by_path only), so positions below `nlive` are live.
 *  - by_name: by (folded name, record index); name_rank is its inverse, so
 *    comparing two ranks compares (name, index).
 *  - by_path: by (folded folder path, folded name, record index), with the
 *    empty path for a record without a valid folder; path_rank its inverse.
 *  - by_size, by_mtime: live records by (value, record index).
 *  - parent: every record's folder entry (Rec::parent), 4 bytes a record,
 *    for passes that look at folders only.
 *  - name_bits: every record's name signature (byte_bits of its folded
 *    name; 0 for a deleted record), 4 bytes a record, so that a walk turns
 *    away most names that cannot hold a term without reading them.
 *  - names, dirs: the filters of the folded name and folder path pools
 *    (about 2.6 bits per pool byte), for scans that seek rare bytes.
 *  - dir_first, dir_end: each folder entry's records as a range of by_path,
 *    8 bytes a folder, for passes that want the records under a few folders.
 *  - shelf: the live records' folded names once more, in by_name order, so
 *    that a walk in name order reads them one after another and seeks the
 *    term with the pool finders instead of visiting every record.
 */
/*
 * A filter over a pool of NUL-ended entries (the folded names, or the folded
 * folder paths), built with the other aids: it tells which byte ranges of
 * the pool cannot hold some sought bytes, so a scan passes over them.
 *
 * The pool is cut into blocks of 2^shift bytes; an entry belongs to the
 * block its first byte lies in (it may reach into later blocks). Each block
 * has a signature of its entries: the byte values they hold (exact), and
 * the hashed byte triples inside one entry (a triple with a NUL never
 * counts), kGramBits bits. The signatures are stored sliced: for each byte
 * value and each hash bit, one bit per block, so asking for blocks that
 * hold several bytes or triples ANDs a few bit rows.
 *
 * `first[k]` is the first entry (record or folder entry, in index order)
 * whose offset lies in block k or later, nentries when none: the entries of
 * blocks [k, k2) are first[k] .. first[k2]. It exists only when the live
 * entries' offsets increase with their index (deleted records, kNone, are
 * passed over), which the build checks; without it nothing is skipped.
 */
constexpr uint32_t kGramBits = 2048;
constexpr uint32_t kGramShift = 11;  // 2 KiB blocks

struct PoolFilter {
  uint32_t shift;
  uint64_t nblocks;
  uint64_t words;   // 64-bit words in one bit row: ceil(nblocks / 64)
  uint64_t *bytes;  // 256 rows
  uint64_t *grams;  // kGramBits rows
  uint32_t *first;  // nblocks + 1 entries, or null (no skipping)
};

// What an occurrence holds, as the filter can test it: byte triples (by
// their hash) and single bytes. Empty: every block may hold it.
struct Sought {
  uint32_t gram[kQueryBufLen];
  uint32_t ngram = 0;
  bool byte[256] = {};
  bool any_byte = false;
  // A run of bytes the occurrence holds in a row (no NUL among them).
  void add_run(const char *p, size_t n) noexcept;
  // Bytes it holds somewhere, in any order.
  void add_byte(char c) noexcept;
  bool empty() const noexcept { return ngram == 0 && !any_byte; }
};

// Builds the filter of pool[0 .. len), whose n entries start at the 32-bit
// offsets read every `stride` bytes from `offs` (kNone: deleted, passed
// over); false when memory ran out. With `old` (may be null), a filter of
// the same block size over a pool whose first `kept` bytes (up to an entry's
// start) are these, the blocks wholly inside them are copied, not built.
bool build_filter(const char *pool, uint64_t len, uint64_t n, const uint32_t *offs,
                  size_t stride, uint32_t shift, PoolFilter *f,
                  const PoolFilter *old = nullptr, uint64_t kept = 0) noexcept;
void free_filter(PoolFilter *f) noexcept;
uint64_t filter_bytes(const PoolFilter &f) noexcept;

/*
 * The runs of blocks that may hold what is sought, for one scan of
 * pool[byte_begin, byte_end). Without a usable filter (none, no `first`,
 * nothing sought, or no memory for the rows) it is inactive and every byte
 * is searched.
 */
class BlockRuns {
 public:
  BlockRuns(const PoolFilter *f, const Sought &s, uint64_t byte_begin, uint64_t byte_end) noexcept;
  ~BlockRuns();
  BlockRuns(const BlockRuns &) = delete;
  BlockRuns &operator=(const BlockRuns &) = delete;
  bool active() const noexcept { return bits_ != nullptr; }
  // The first run at or after the block of `pos`: blocks [*c, *c2) may hold
  // it, block *c2 does not (or is past the range). False when none is left.
  bool next(uint64_t pos, uint64_t *c, uint64_t *c2) const noexcept;
  // The first entry in block k or later.
  uint32_t first(uint64_t k) const noexcept { return f_->first[k < f_->nblocks ? k : f_->nblocks]; }

 private:
  const PoolFilter *f_ = nullptr;
  uint64_t *bits_ = nullptr;  // candidate blocks from word w0_ on
  uint64_t w0_ = 0, w1_ = 0;  // words [w0_, w1_) of the rows
};

/*
 * The folded names of by_name[0 .. nlive) one after another, each ended by
 * a NUL, behind one leading NUL (so every name follows a NUL, as a probe
 * with a NUL in front expects). `mark[j]` is where the name of rank
 * j * kShelfStep starts; mark[nlive / kShelfStep + 1] is `len`.
 */
constexpr uint64_t kShelfStep = 64;

struct NameShelf {
  char *bytes;     // null when not built (no memory)
  uint64_t len;
  uint64_t *mark;
};

// Where rank r's name starts on the shelf (r <= nlive; r == nlive is the
// shelf's end).
uint64_t shelf_at(const NameShelf &s, uint64_t nlive, uint64_t r) noexcept;

struct Aids {
  uint64_t gen;    // the handle's generation when they were built
  uint64_t nrec;   // records then
  uint64_t nlive;  // live records among them
  uint32_t *name_rank;
  uint32_t *path_rank;
  uint32_t *by_name;
  uint32_t *by_path;
  uint32_t *by_size;
  uint32_t *by_mtime;
  uint32_t *parent;
  uint32_t *name_bits;
  PoolFilter names;  // over names_lc
  PoolFilter dirs;   // over dpaths_lc
  // Folder entry d's live records lie in by_path[dir_first[d] .. dir_end[d])
  // (among those of folders with the same folded path); dir_first[d] ==
  // dir_end[d] when it has none. Null when not built (no memory).
  uint32_t *dir_first;
  uint32_t *dir_end;
  uint64_t ndir;  // folder entries then
  NameShelf shelf;
};

// The live records under the folders marked in `bits` (one bit per folder
// entry), in increasing index order, found through the aids' folder ranges
// into *out (malloc'd, the caller frees it) and *n. False when the aids lack
// the ranges, the folders' ranges hold more than `most` records (a pass
// over every record then costs about as much), or memory ran out.
bool records_under(const Aids &a, const uint64_t *bits, uint64_t most, uint32_t **out,
                   uint64_t *n) noexcept;

// The handle's aids when they describe it as it is now, else null. Safe
// while vtl_index_prepare publishes them on another thread.
inline const Aids *current_aids(const vtl_index *idx) noexcept {
  const Aids *a = __atomic_load_n(&idx->aids, __ATOMIC_ACQUIRE);
  return a && a->gen == idx->gen && a->nrec == idx->nrec ? a : nullptr;
}

// ---- Ordering --------------------------------------------------------------------

// A hit and its sort key. `key` orders first (smaller is better, the
// direction already applied); what it leaves equal is decided by HitOrder.
struct Hit {
  uint64_t key;
  uint32_t rec;  // record index
  uint8_t cls;   // relevance class
};

/*
 * The comparison context: passed to the comparator instead of being kept in
 * process-wide state, so concurrent searches need no lock for their ordering.
 *
 * Every order is a key, then the record index (lower first when ascending),
 * and descending reverses the whole comparison:
 *   relevance (class, folded name), name (folded name), path (folded folder
 *   path, folded name), size, modification time.
 * Hit::key carries as much of it as fits in an integer: the size or time;
 * with current aids the name or path rank (the class in the top half for
 * relevance), which already includes the record index; without them the
 * class and the folded name's first 7 bytes for relevance, the first 8 for
 * name, and nothing for path, and what the key leaves equal is compared as
 * bytes. Descending complements the key.
 */
struct HitOrder {
  const vtl_index *idx;
  int32_t sort;
  bool ascending;
  const Aids *aids;  // current aids, or null
  // True when key and record index decide alone (no bytes compared).
  bool whole_key() const noexcept {
    return aids || sort == VTL_SORT_SIZE || sort == VTL_SORT_MTIME;
  }
  // The key of a hit on record `rec` of class `cls`.
  inline uint64_t key(uint32_t rec, uint8_t cls) const noexcept;
  // Whether the key depends on the name alone (without aids, by relevance
  // or name); name_key then gives the key of a hit of class `cls` on the
  // name at `off` in the pool the search reads (names_lc, or names while
  // the pools are not folded).
  bool name_keyed() const noexcept {
    return !aids && (sort == VTL_SORT_NAME || (sort != VTL_SORT_PATH && sort != VTL_SORT_SIZE &&
                                               sort != VTL_SORT_MTIME));
  }
  inline uint64_t name_key(uint64_t off, uint8_t cls) const noexcept;
  Hit hit(uint32_t rec, uint8_t cls) const noexcept { return Hit{key(rec, cls), rec, cls}; }
  // Asks for the memory that judging record `rec` and keying it read, and
  // the next record's start, where a pool scan's check reads its name's
  // offset. The empty statement that takes the address keeps a loop of
  // these from being dropped as a loop without effect.
  void prefetch(uint32_t rec) const noexcept {
    const Rec *r = &idx->recs[rec];
    __builtin_prefetch(r);
    __builtin_prefetch(r + 1);
    if (aids && sort != VTL_SORT_SIZE && sort != VTL_SORT_MTIME)
      __builtin_prefetch(sort == VTL_SORT_PATH ? &aids->path_rank[rec] : &aids->name_rank[rec]);
    asm volatile("" : : "r"(r));
  }
  // Negative, zero (same record) or positive: negative when a comes first.
  inline int cmp(const Hit &a, const Hit &b) const noexcept;
  bool operator()(const Hit &a, const Hit &b) const noexcept {
    return cmp(a, b) < 0;
  }

 private:
  inline int cmp_bytes_of(const Hit &a, const Hit &b) const noexcept;
};

// Calls f with a "comes first" comparison equal to order's: where the key
// and the record index decide alone (whole_key), one that compares just
// those, without the order's other cases, as sorting and selecting call it
// many times.
template <typename F>
inline void with_less(const HitOrder &order, F &&f) {
  if (!order.whole_key()) {
    f(order);
  } else if (order.ascending) {
    f([](const Hit &a, const Hit &b) noexcept { return a.key != b.key ? a.key < b.key : a.rec < b.rec; });
  } else {
    f([](const Hit &a, const Hit &b) noexcept { return a.key != b.key ? a.key < b.key : a.rec > b.rec; });
  }
}

// Puts the best `keep` of v[0 .. n) in order at v[0 .. keep), for orders
// where the key and the record index decide alone (HitOrder::whole_key):
// key ascending, then the record index, ascending when `rec_up`. By digits,
// in passes over the hits; tmp holds n hits.
void best_hits_by_digits(Hit *v, uint64_t n, uint64_t keep, bool rec_up, Hit *tmp) noexcept;

// ---- Ordering helpers ------------------------------------------------------------

// Bytewise (unsigned) over the shorter length; equal so far: shorter first.
inline int cmp_bytes(const char *a, size_t na, const char *b, size_t nb) noexcept {
  size_t n = na < nb ? na : nb;
  int c = n ? memcmp(a, b, n) : 0;
  if (c) return c;
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

// Folded bytes of a and b compared as unsigned over at most n bytes,
// stopping after a NUL both hold at the same place (so NUL-ended names
// compare as strcmp compares their folded twins).
inline int cmp_folded(const char *a, const char *b, size_t n) noexcept {
  for (size_t k = 0; k < n; ++k) {
    const unsigned char x = static_cast<unsigned char>(fold_byte(a[k]));
    const unsigned char y = static_cast<unsigned char>(fold_byte(b[k]));
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
  return 0;
}

template <typename T>
inline int cmp_num(T a, T b) noexcept {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The first `n` (at most 8) bytes of the folded name at p (before the
// pool's end, `left` bytes on; folded as read unless `folded`) as a
// big-endian number, NUL-padded: comparing two of them orders the names as
// their bytes would, up to those bytes (names hold no NUL, so a shorter
// name comes first).
inline uint64_t name_prefix_at(const char *p, uint64_t left, bool folded, int n) noexcept {
  uint64_t v = 0;
  int k = 0;
  for (; k < n && static_cast<uint64_t>(k) < left && p[k]; ++k)
    v = v << 8 | static_cast<unsigned char>(folded ? p[k] : fold_byte(p[k]));
  // An empty name is 0 (and shifting by the width of the type is undefined).
  return k == 0 ? 0 : v << (8 * (n - k));
}

// The same for a record's name.
inline uint64_t name_prefix(const vtl_index *idx, uint32_t rec, int n) noexcept {
  const uint32_t off = idx->recs[rec].name_off;
  const bool folded = pools_folded(idx);
  const char *p = (folded ? idx->names_lc : idx->names) + off;
  return name_prefix_at(p, idx->names_len - off, folded, n);  // hits are live: off < names_len
}

inline uint64_t HitOrder::key(uint32_t rec, uint8_t cls) const noexcept {
  uint64_t k;
  switch (sort) {
    case VTL_SORT_NAME:
      // Without aids, the name's first bytes decide most comparisons.
      k = aids ? aids->name_rank[rec] : name_prefix(idx, rec, 8);
      break;
    case VTL_SORT_PATH:
      k = aids ? aids->path_rank[rec] : 0;
      break;
    case VTL_SORT_SIZE:
      k = idx->recs[rec].size;
      break;
    case VTL_SORT_MTIME:
      k = idx->recs[rec].mtime;
      break;
    default:
      k = aids ? static_cast<uint64_t>(cls) << 32 | aids->name_rank[rec]
               : static_cast<uint64_t>(cls) << 56 | name_prefix(idx, rec, 7);
      break;
  }
  return ascending ? k : ~k;
}

inline uint64_t HitOrder::name_key(uint64_t off, uint8_t cls) const noexcept {
  const bool folded = pools_folded(idx);
  const char *p = (folded ? idx->names_lc : idx->names) + off;
  const uint64_t left = idx->names_len - off;
  const uint64_t k = sort == VTL_SORT_NAME
                         ? name_prefix_at(p, left, folded, 8)
                         : static_cast<uint64_t>(cls) << 56 | name_prefix_at(p, left, folded, 7);
  return ascending ? k : ~k;
}

// The byte comparison of name and path sorts without aids, then the index,
// ascending.
inline int HitOrder::cmp_bytes_of(const Hit &a, const Hit &b) const noexcept {
  const Rec &ra = idx->recs[a.rec];
  const Rec &rb = idx->recs[b.rec];
  // Hits are live records, so their names are in the pool. Names hold no
  // NUL, so strcmp's unsigned order is "bytewise, then the shorter first".
  const bool folded = pools_folded(idx);
  auto by_name = [&]() noexcept {
    if (!folded)
      return cmp_folded(idx->names + ra.name_off, idx->names + rb.name_off, SIZE_MAX);
    // Most names differ in their first byte: that one is compared here,
    // without a call.
    const unsigned char *na = reinterpret_cast<const unsigned char *>(idx->names_lc + ra.name_off);
    const unsigned char *nb = reinterpret_cast<const unsigned char *>(idx->names_lc + rb.name_off);
    if (na[0] != nb[0]) return na[0] < nb[0] ? -1 : 1;
    return strcmp(reinterpret_cast<const char *>(na), reinterpret_cast<const char *>(nb));
  };
  int c = 0;
  if (sort == VTL_SORT_PATH) {
    // The path as given, a valid folder's or empty; folded by the compare
    // when the pools are not.
    auto path_of = [&](uint32_t d, size_t *len) noexcept -> const char * {
      *len = 0;
      if (d >= idx->ndir) return "";
      const Dir &e = idx->dirs[d];
      if (static_cast<uint64_t>(e.path_off) + e.path_len > idx->dpaths_len) return "";
      *len = e.path_len;
      return (folded ? idx->dpaths_lc : idx->dpaths) + e.path_off;
    };
    size_t la, lb;
    const char *pa = path_of(ra.parent, &la);
    const char *pb = path_of(rb.parent, &lb);
    if (folded) {
      c = cmp_bytes(pa, la, pb, lb);
    } else {
      const size_t n = la < lb ? la : lb;
      c = cmp_folded(pa, pb, n);
      if (!c) c = la < lb ? -1 : (la > lb ? 1 : 0);
    }
  }
  if (!c) c = by_name();
  if (!c) c = cmp_num(a.rec, b.rec);
  return c;
}

inline int HitOrder::cmp(const Hit &a, const Hit &b) const noexcept {
  if (a.key != b.key) return a.key < b.key ? -1 : 1;
  if (whole_key()) {
    if (a.rec == b.rec) return 0;
    return (a.rec < b.rec) == ascending ? -1 : 1;
  }
  const int c = cmp_bytes_of(a, b);
  return ascending ? c : -c;
}

// ---- Test seams (only tests change these) ------------------------------------

struct SearchHooks {
  int threads;  // number of search threads to use; 0 means online processors
  // With current aids: 0 walks the sort order when the estimate favours
  // it, 1 always tries the walk (no estimate, no budget), -1 never walks.
  int walk;
  // Fuzzy queries of one term by relevance: 0 judges the names holding the
  // term first when there is no gate (see run_search), 1 also with a gate,
  // -1 never.
  int fuzzy_names;
  // Block size (log2 bytes) of the pool filters vtl_index_prepare builds;
  // 0 means the normal one.
  int filter_shift;
  // Registers the fuzzy finder uses: 0 the widest the processor has, 1 16
  // bytes, 2 32 bytes, 3 64 bytes (each only where the processor has them).
  // fuzzy_match takes the same choice, with 1 meaning memchr byte by byte.
  int fuzzy_width;
  // Registers the substring finder uses, as fuzzy_width.
  int scan_width;
  // Wildcard terms that begin with fixed bytes, with current aids: 0 judges
  // the names they begin through the name order when the estimate favours
  // it, 1 whenever a term has such bytes, -1 never.
  int lead;
};
SearchHooks &search_hooks() noexcept;

}  // namespace vtl
