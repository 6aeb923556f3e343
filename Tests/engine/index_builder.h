// Hand-made indexes for the matching, search and re-index tests: records and
// folder entries appended directly, plus a small wrapper around the search.
#pragma once

#include "internal.h"
#include "query.h"
#include "reindex.h"
#include "vtl_core.h"

#include <cstring>
#include <string>
#include <vector>

struct BuiltIndex {
  vtl_index *idx = vtl_index_new();
  ~BuiltIndex() { vtl_index_free(idx); }
  BuiltIndex() = default;
  BuiltIndex(const BuiltIndex &) = delete;
  BuiltIndex &operator=(const BuiltIndex &) = delete;

  // Appends a folder entry; returns its index.
  uint32_t dir(const std::string &path, uint32_t parent = vtl::kNone) {
    return static_cast<uint32_t>(vtl::add_dir(idx, path.data(), path.size(), parent));
  }
  // Appends a record; returns its index. Keeps byte_freq current.
  uint32_t rec(const std::string &name, uint32_t parent, uint64_t size = 0,
               int64_t mtime = 0, uint8_t kind = vtl::kFile) {
    vtl::add_rec(idx, name.data(), name.size(), parent, size, mtime, kind);
    vtl::rebuild_byte_freq(idx);
    return static_cast<uint32_t>(idx->nrec - 1);
  }
  uint32_t folder(const std::string &name, uint32_t parent, int64_t mtime = 0) {
    return rec(name, parent, 0, mtime, vtl::kFolder);
  }
};

// A request with every field at its neutral value; relevance, ascending.
inline vtl_query make_query(const char *text, int32_t mode = VTL_MODE_SUBSTRING) {
  vtl_query q;
  memset(&q, 0, sizeof q);
  q.text = text;
  q.mode = mode;
  q.ascending = 1;
  return q;
}

inline std::vector<uint32_t> run(const vtl_index *idx, const vtl_query &q,
                                 int32_t limit = 4000) {
  std::vector<uint32_t> out(static_cast<size_t>(limit > 0 ? limit : 1));
  uint64_t n = vtl_index_search(idx, &q, out.data(), limit);
  out.resize(n);
  return out;
}

inline std::vector<std::string> names_of(const vtl_index *idx,
                                         const std::vector<uint32_t> &hits) {
  std::vector<std::string> out;
  for (uint32_t i : hits) out.push_back(vtl_index_name(idx, i));
  return out;
}

inline std::vector<std::string> paths_of(const vtl_index *idx,
                                         const std::vector<uint32_t> &hits) {
  std::vector<std::string> out;
  for (uint32_t i : hits) out.push_back(vtl_index_path(idx, i));
  return out;
}

// Restores the search and re-index seams when a test ends.
struct SeamGuard {
  ~SeamGuard() {
    vtl::search_hooks() = vtl::SearchHooks{};
    vtl::reindex_hooks() = vtl::ReindexHooks{};
    vtl::test_hooks() = vtl::TestHooks{};
  }
};
