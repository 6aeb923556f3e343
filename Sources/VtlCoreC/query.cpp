// What a query means: terms, the substring finder, the wildcard and fuzzy
// tests, relevance classes, the record filter and the hit comparison.
#include "query.h"

#include <cstring>

namespace vtl {

namespace {

inline bool eq_nocase(const char *a, const char *b, size_t n) noexcept {
  for (size_t k = 0; k < n; ++k)
    if (fold_byte(a[k]) != fold_byte(b[k])) return false;
  return true;
}

// Bytewise (unsigned) over the shorter length; equal so far: shorter first.
inline int cmp_bytes(const char *a, size_t na, const char *b, size_t nb) noexcept {
  size_t n = na < nb ? na : nb;
  int c = n ? memcmp(a, b, n) : 0;
  if (c) return c;
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

template <typename T>
inline int cmp_num(T a, T b) noexcept {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

// ---- Terms ---------------------------------------------------------------------

void cut_terms(const char *text, int keep_case, Terms *out) noexcept {
  out->n = 0;
  if (!text || !text[0]) return;
  size_t n = strnlen(text, kQueryBufLen - 1);
  memcpy(out->text, text, n);
  out->text[n] = '\0';

  // Only the space byte separates terms; a tab is part of a term.
  size_t k = 0;
  while (k < n && out->n < kMaxTerms) {
    while (k < n && out->text[k] == ' ') ++k;
    if (k == n) break;
    size_t start = k;
    while (k < n && out->text[k] != ' ') ++k;
    out->text[k] = '\0';  // over the ending space, or over the final NUL
    out->term[out->n] = out->text + start;
    out->len[out->n] = static_cast<uint32_t>(k - start);
    ++out->n;
    ++k;
  }
  // Terms are at most 511 bytes, so folding in place keeps every byte a
  // separate per-term copy would.
  if (!keep_case)
    for (int t = 0; t < out->n; ++t)
      fold_bytes(out->text + (out->term[t] - out->text), out->term[t], out->len[t]);
}

// ---- Substring finder -------------------------------------------------------

Needle make_needle(const char *term, uint32_t len, const uint32_t freq[256]) noexcept {
  Needle nd{term, len, 0};
  uint32_t best = freq[static_cast<unsigned char>(term[0])];
  for (uint32_t k = 1; k < len; ++k) {
    uint32_t f = freq[static_cast<unsigned char>(term[k])];
    if (f < best) {  // strictly rarer: the earliest position wins a tie
      best = f;
      nd.anchor = k;
    }
  }
  return nd;
}

const char *find(const Needle &nd, const char *text, size_t n) noexcept {
  if (n < nd.len || nd.len == 0) return nullptr;
  if (nd.len == 1) return static_cast<const char *>(memchr(text, nd.p[0], n));
  // The anchor byte can only sit at text[anchor .. n - len + anchor]; every
  // candidate start found this way is later than the one before, so the
  // first full comparison that succeeds is the first occurrence.
  const char a = nd.p[nd.anchor];
  const char *s = text + nd.anchor;
  const char *last = text + (n - nd.len) + nd.anchor;  // inclusive
  while (s <= last) {
    const char *hit = static_cast<const char *>(
        memchr(s, a, static_cast<size_t>(last - s) + 1));
    if (!hit) return nullptr;
    const char *cand = hit - nd.anchor;
    if (memcmp(cand, nd.p, nd.len) == 0) return cand;
    s = hit + 1;
  }
  return nullptr;
}

// ---- Pattern tests ------------------------------------------------------------------

bool wild_match(const char *pat, size_t m, const char *text, size_t n) noexcept {
  size_t p = 0, t = 0, mark = 0;
  size_t star = SIZE_MAX;
  while (t < n) {
    if (p < m && (pat[p] == '?' || pat[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < m && pat[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != SIZE_MAX) {
      // Let the last star swallow one more byte and retry after it.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < m && pat[p] == '*') ++p;
  return p == m;
}

bool fuzzy_match(const char *term, size_t m, const char *text, size_t n) noexcept {
  // Taking each term byte at its earliest place after the previous one is
  // the single left-to-right walk; memchr does the walking.
  const char *s = text, *end = text + n;
  for (size_t k = 0; k < m; ++k) {
    if (s == end) return false;
    const char *hit = static_cast<const char *>(memchr(s, term[k], end - s));
    if (!hit) return false;
    s = hit + 1;
  }
  return true;
}

// ---- Per-record views ----------------------------------------------------------

const char *rec_name_lc(const vtl_index *idx, uint64_t i, size_t *len) noexcept {
  uint32_t off = idx->recs[i].name_off;
  if (off == kNone || off >= idx->names_len) return nullptr;
  const char *p = idx->names_lc + off;
  *len = strnlen(p, idx->names_len - off);
  return p;
}

const char *dir_path_lc(const vtl_index *idx, uint32_t d, size_t *len) noexcept {
  if (d >= idx->ndir) return nullptr;
  const Dir &e = idx->dirs[d];
  if (static_cast<uint64_t>(e.path_off) + e.path_len > idx->dpaths_len) return nullptr;
  *len = e.path_len;
  return idx->dpaths_lc + e.path_off;
}

// ---- Matching rules -------------------------------------------------------------

void make_matcher(const vtl_index *idx, const vtl_query *q, const Terms &t,
                  Matcher *m) noexcept {
  m->idx = idx;
  m->q = q;
  m->nterms = t.n;
  m->mode = q->mode == VTL_MODE_SUBSTRING ? VTL_MODE_SUBSTRING
            : q->mode == VTL_MODE_WILDCARD ? VTL_MODE_WILDCARD
                                           : VTL_MODE_FUZZY;
  for (int k = 0; k < t.n; ++k) {
    m->nd[k] = make_needle(t.term[k], t.len[k], idx->byte_freq);
    m->has_slash[k] = memchr(t.term[k], '/', t.len[k]) != nullptr;
  }
}

namespace {

// Whether the record's folder path satisfies term k under the mode's test
// (substring, wildcard or fuzzy), answered from the memo when it can be.
bool path_has(const Matcher &m, uint32_t parent, int k, PathMemo &memo) noexcept {
  if (!memo.valid || memo.parent != parent) {
    memo.valid = true;
    memo.parent = parent;
    memset(memo.state, 0, sizeof memo.state);
  }
  if (memo.state[k] == 0) {
    size_t plen;
    const char *path = dir_path_lc(m.idx, parent, &plen);
    const Needle &t = m.nd[k];
    bool ok = path && (m.mode == VTL_MODE_SUBSTRING ? find(t, path, plen) != nullptr
                       : m.mode == VTL_MODE_WILDCARD ? wild_match(t.p, t.len, path, plen)
                                                     : fuzzy_match(t.p, t.len, path, plen));
    memo.state[k] = ok ? 1 : 2;
  }
  return memo.state[k] == 1;
}

}  // namespace

bool rest_terms_match(const Matcher &m, const RecView &v, int first,
                      PathMemo &memo) noexcept {
  for (int k = first; k < m.nterms; ++k)
    if (!find(m.nd[k], v.name, v.nlen) && !path_has(m, v.parent, k, memo)) return false;
  return true;
}

int substring_rule(const Matcher &m, const RecView &v, PathMemo &memo) noexcept {
  const char *occ = find(m.nd[0], v.name, v.nlen);
  if (!occ || !rest_terms_match(m, v, 1, memo)) return -1;
  return substring_class(m, v, static_cast<size_t>(occ - v.name));
}

int pattern_class(const Matcher &m, const RecView &v, PathMemo &memo) noexcept {
  const bool wild = m.mode == VTL_MODE_WILDCARD;
  bool on_name = false;
  for (int k = 0; k < m.nterms; ++k) {
    const Needle &t = m.nd[k];
    if (wild ? wild_match(t.p, t.len, v.name, v.nlen)
             : fuzzy_match(t.p, t.len, v.name, v.nlen)) {
      on_name = true;
      continue;
    }
    // A wildcard term reaches the folder's path only when it holds a "/".
    if (wild && !m.has_slash[k]) return -1;
    if (!path_has(m, v.parent, k, memo)) return -1;
  }
  return on_name ? kClassName : kClassDirPath;
}

bool ext_match(const char *exts, const char *name, size_t nlen) noexcept {
  const char *dot = nlen ? static_cast<const char *>(memrchr(name, '.', nlen)) : nullptr;
  // Where the text after the last "." can serve an item without a ".".
  bool has_ext = dot && dot != name && dot != name + nlen - 1;
  size_t ext_len = has_ext ? static_cast<size_t>(name + nlen - dot - 1) : 0;

  for (const char *s = exts; *s;) {
    const char *e = strchr(s, ';');
    size_t ilen = e ? static_cast<size_t>(e - s) : strlen(s);
    if (ilen) {
      if (!memchr(s, '.', ilen)) {
        if (has_ext && ext_len == ilen && eq_nocase(dot + 1, s, ilen)) return true;
      } else {
        // A dotted item ("tar.gz") must end the name right after a ".".
        if (nlen > ilen && name[nlen - ilen - 1] == '.' &&
            eq_nocase(name + nlen - ilen, s, ilen))
          return true;
      }
    }
    if (!e) break;
    s = e + 1;
  }
  return false;
}

bool pass_filter(const vtl_index *idx, const vtl_query *q, const Rec &r,
                 size_t nlen) noexcept {
  bool is_dir = r.kind & 1;
  if (q->kind == VTL_KIND_DIRS && !is_dir) return false;
  if (q->kind == VTL_KIND_FILES && is_dir) return false;
  if (q->exts && q->exts[0]) {
    if (is_dir) return false;
    if (!ext_match(q->exts, idx->names + r.name_off, nlen)) return false;
  }
  if (q->min_size && r.size < q->min_size) return false;
  if (q->max_size && r.size > q->max_size) return false;
  if (q->mtime_min && static_cast<int64_t>(r.mtime) < q->mtime_min) return false;
  if (q->mtime_max && static_cast<int64_t>(r.mtime) > q->mtime_max) return false;
  return true;
}

// ---- Ordering --------------------------------------------------------------------

int HitOrder::cmp(const Hit &a, const Hit &b) const noexcept {
  const Rec &ra = idx->recs[a.rec];
  const Rec &rb = idx->recs[b.rec];
  // Hits are live records, so their names are in the pool. Names hold no
  // NUL, so strcmp's unsigned order is "bytewise, then the shorter first".
  auto by_name = [&]() noexcept {
    return strcmp(idx->names_lc + ra.name_off, idx->names_lc + rb.name_off);
  };
  int c = 0;
  switch (sort) {
    case VTL_SORT_NAME:
      c = by_name();
      break;
    case VTL_SORT_PATH: {
      size_t la = 0, lb = 0;
      const char *pa = dir_path_lc(idx, ra.parent, &la);
      const char *pb = dir_path_lc(idx, rb.parent, &lb);
      c = cmp_bytes(pa ? pa : "", pa ? la : 0, pb ? pb : "", pb ? lb : 0);
      if (!c) c = by_name();
      break;
    }
    case VTL_SORT_SIZE:
      c = cmp_num(ra.size, rb.size);
      break;
    case VTL_SORT_MTIME:
      c = cmp_num(ra.mtime, rb.mtime);
      break;
    default:
      c = cmp_num(a.cls, b.cls);
      if (!c) c = by_name();
      break;
  }
  if (!c) c = cmp_num(a.rec, b.rec);
  return ascending ? c : -c;
}

// ---- Test seams ----------------------------------------------------------------------

SearchHooks &search_hooks() noexcept {
  static SearchHooks hooks{};
  return hooks;
}

}  // namespace vtl
