// A deliberately plain model of the search, written with std::string and
// fnmatch, record by record: the engine's results are compared against it.
// It follows the same rules (terms, classes, filters, the folder-path pass
// for short substring results, ordering) but shares no code with the engine:
// it judges every record, sorts every match and cuts the sorted list.
#pragma once

#include "internal.h"
#include "vtl_core.h"

#include <algorithm>
#include <fnmatch.h>
#include <string>
#include <tuple>
#include <vector>

namespace ref {

// Changes A to Z only; bytes of 0x80 and above stay as they are, so accented letters don't fold
// and lengths are kept.
inline std::string fold(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Splits at spaces alone and stops after eight terms. The cut to 511 bytes comes before the split,
// so a term lying across it is shortened, not dropped.
inline std::vector<std::string> terms(const char *text, int keep_case) {
  std::vector<std::string> out;
  if (!text) return out;
  std::string s(text);
  if (s.size() > 511) s.resize(511);
  size_t k = 0;
  while (out.size() < 8) {
    k = s.find_first_not_of(' ', k);
    if (k == std::string::npos) break;
    size_t e = s.find(' ', k);
    if (e == std::string::npos) e = s.size();
    out.push_back(keep_case ? s.substr(k, e - k) : fold(s.substr(k, e - k)));
    k = e;
  }
  return out;
}

struct Rec {
  bool live;
  std::string name;     // as reported
  std::string lc;       // folded
  bool has_path;
  std::string path_lc;  // folded folder path
  uint64_t size;
  uint32_t mtime;
  bool dir;
};

// A record's position here is its index in the engine, so deleted records keep a place with live
// false and empty names. The strings are copies: take them again after the index changes.
inline std::vector<Rec> records(const vtl_index *idx) {
  std::vector<Rec> out;
  for (uint64_t i = 0; i < idx->nrec; ++i) {
    const vtl::Rec &r = idx->recs[i];
    Rec x{};
    x.live = r.name_off != vtl::kNone;
    if (x.live) {
      x.name = idx->names + r.name_off;
      x.lc = fold(x.name);
    }
    // The bounds check also covers a parent that names no folder entry; path_lc then stays empty.
    x.has_path = r.parent < idx->ndir;
    if (x.has_path) {
      const vtl::Dir &d = idx->dirs[r.parent];
      x.path_lc = fold(std::string(idx->dpaths + d.path_off, d.path_len));
    }
    x.size = r.size;
    x.mtime = r.mtime;
    x.dir = r.kind & 1;
    out.push_back(x);
  }
  return out;
}

// An item without a dot is compared with what follows the last dot: "png" accepts "a.png" but
// neither ".png" nor "png". An item with a dot must end the name right after another dot, so
// "tar.gz" accepts "a.tar.gz".
inline bool ext_ok(const std::string &exts, const std::string &name) {
  std::string lname = fold(name);
  size_t start = 0;
  // With "png" the first pass sets start to 4, past the size of 3, which ends the loop.
  while (start <= exts.size()) {
    size_t e = exts.find(';', start);
    if (e == std::string::npos) e = exts.size();
    std::string item = fold(exts.substr(start, e - start));
    start = e + 1;
    if (item.empty()) continue;
    if (item.find('.') == std::string::npos) {
      size_t dot = lname.rfind('.');
      if (dot != std::string::npos && dot != 0 && dot != lname.size() - 1 &&
          lname.substr(dot + 1) == item)
        return true;
    } else if (lname.size() > item.size() &&
               lname[lname.size() - item.size() - 1] == '.' &&
               lname.compare(lname.size() - item.size(), item.size(), item) == 0) {
      return true;
    }
  }
  return false;
}

// Zero switches a bound off, and the bounds are inclusive. An extension list also rejects folders.
inline bool filter(const vtl_query &q, const Rec &r) {
  if (q.kind == 2 && !r.dir) return false;
  if (q.kind == 1 && r.dir) return false;
  if (q.exts && q.exts[0] && (r.dir || !ext_ok(q.exts, r.name))) return false;
  if (q.min_size && r.size < q.min_size) return false;
  if (q.max_size && r.size > q.max_size) return false;
  if (q.mtime_min && static_cast<int64_t>(r.mtime) < q.mtime_min) return false;
  if (q.mtime_max && static_cast<int64_t>(r.mtime) > q.mtime_max) return false;
  return true;
}

// Taking the earliest place for each byte is enough: "rme" is found in "readme" at 0, 4 and 5.
inline bool subseq(const std::string &t, const std::string &s) {
  size_t k = 0;
  for (char c : s)
    if (k < t.size() && c == t[k]) ++k;
  return k == t.size();
}

inline bool in_name_or_path(const std::string &t, const Rec &r) {
  return r.lc.find(t) != std::string::npos ||
         (r.has_path && r.path_lc.find(t) != std::string::npos);
}

// The class a record earns on its name (or its path, for wildcard and
// fuzzy), or -1.
inline int judge(const std::vector<std::string> &t, int mode, const Rec &r) {
  if (t.empty()) return 0;
  if (mode == 0) {
    // The first term must be in the name itself; search() picks up records that hold it only in
    // their path.
    size_t at = r.lc.find(t[0]);
    if (at == std::string::npos) return -1;
    for (size_t k = 1; k < t.size(); ++k)
      if (!in_name_or_path(t[k], r)) return -1;
    // The first term alone sets the class: "con" gives 0 for "con", 1 for "config" and 2 for
    // "falcon".
    return r.lc.size() == t[0].size() ? 0 : at == 0 ? 1 : 2;
  }
  bool on_name = false;
  for (const std::string &p : t) {
    // Without flags, fnmatch must match the whole string, and its * also crosses slashes and
    // leading dots.
    bool name_ok = mode == 1 ? fnmatch(p.c_str(), r.lc.c_str(), 0) == 0 : subseq(p, r.lc);
    if (name_ok) {
      on_name = true;
      continue;
    }
    bool path_ok = r.has_path && (mode == 1 ? p.find('/') != std::string::npos &&
                                                  fnmatch(p.c_str(), r.path_lc.c_str(), 0) == 0
                                            : subseq(p, r.path_lc));
    if (!path_ok) return -1;
  }
  // One term matched on the name is enough for class 2; 3 means each of them needed the path.
  return on_name ? 2 : 3;
}

struct Hit {
  uint32_t rec;
  int cls;
};

// The whole search over the records of an index (records(idx)): the record
// indices handed out.
inline std::vector<uint32_t> search(const std::vector<Rec> &recs, const vtl_query &q,
                                    int32_t limit) {
  std::vector<std::string> t = terms(q.text, q.keep_case);
  int mode = q.mode == 0 ? 0 : q.mode == 1 ? 1 : 2;
  uint64_t n = recs.size();

  std::vector<Hit> hits;
  for (uint64_t i = 0; i < n; ++i) {
    if (!recs[i].live || !filter(q, recs[i])) continue;
    int c = judge(t, mode, recs[i]);
    if (c >= 0) hits.push_back({static_cast<uint32_t>(i), c});
  }
  // The count is taken before any path match is added. If it is short, all path matches join and
  // compete in the sort, so under a name sort they can push name matches past the limit.
  if (!t.empty() && mode == 0 && hits.size() < static_cast<uint64_t>(limit)) {
    for (uint64_t i = 0; i < n; ++i) {
      const Rec &r = recs[i];
      if (!r.live || !r.has_path || r.path_lc.find(t[0]) == std::string::npos) continue;
      // Names holding the first term were judged above; without this skip they would be listed
      // twice.
      if (r.lc.find(t[0]) != std::string::npos || !filter(q, r)) continue;
      bool rest = true;
      for (size_t k = 1; k < t.size(); ++k) rest = rest && in_name_or_path(t[k], r);
      if (rest) hits.push_back({static_cast<uint32_t>(i), 3});
    }
  }

  // The record index ends each key, so no two hits tie and the order is fully determined, as an
  // exact comparison of rows needs.
  auto key_less = [&](const Hit &a, const Hit &b) {
    const Rec &x = recs[a.rec], &y = recs[b.rec];
    static const std::string none;
    const std::string &ex = x.has_path ? x.path_lc : none, &ey = y.has_path ? y.path_lc : none;
    switch (q.sort) {
      case 1: return std::tie(x.lc, a.rec) < std::tie(y.lc, b.rec);
      case 2: return std::tie(ex, x.lc, a.rec) < std::tie(ey, y.lc, b.rec);
      case 3: return std::tie(x.size, a.rec) < std::tie(y.size, b.rec);
      case 4: return std::tie(x.mtime, a.rec) < std::tie(y.mtime, b.rec);
      default: return std::tie(a.cls, x.lc, a.rec) < std::tie(b.cls, y.lc, b.rec);
    }
  };
  std::sort(hits.begin(), hits.end(), [&](const Hit &a, const Hit &b) {
    // Descending swaps the arguments. Negating the result would call a hit less than itself, which
    // std::sort does not allow.
    return q.ascending ? key_less(a, b) : key_less(b, a);
  });
  std::vector<uint32_t> out;
  for (size_t k = 0; k < hits.size() && k < static_cast<size_t>(limit); ++k)
    out.push_back(hits[k].rec);
  return out;
}

// Copies the records on each call; for many queries on an unchanged index, call records() once and
// use the other overload.
inline std::vector<uint32_t> search(const vtl_index *idx, const vtl_query &q, int32_t limit) {
  return search(records(idx), q, limit);
}

}  // namespace ref
