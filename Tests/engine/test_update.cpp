// Walking single trees the way the scan walks them.
#include "index_builder.h"
#include "tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

Strings sorted_paths(const vtl_index *idx, const std::string &under) {
  Strings out;
  for (uint32_t i = 0; i < vtl_index_count(idx); ++i) {
    std::string p = vtl_index_path(idx, i);
    if (p.compare(0, under.size(), under) == 0) out.push_back(p);
  }
  std::sort(out.begin(), out.end());
  return out;
}

Strings sorted_dirs(const vtl_index *idx, const std::string &under) {
  Strings out;
  for (uint64_t i = 0; i < vtl_index_dir_count(idx); ++i) {
    std::string p = vtl_index_dir_path(idx, i);
    if (p.compare(0, under.size(), under) == 0) out.push_back(p);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// One folder walked alone, at the depth it has below its root, gives the
// same records and folder entries as the scan of the whole root gave it,
// skip rules and the depth limit included.
TEST(WalkSubtree, AFolderWalkedAloneMatchesTheScanOfItsRoot) {
  struct Case {
    const char *name;
    std::string root_suffix;  // "/" makes the skip rules apply below the root
    int extra_depth;          // the folder's depth is 1 + this
  };
  const Case cases[] = {
      {"skip rules apply below a root given with a slash", "/", 0},
      {"an explicit root exempts its whole inside", "", 0},
      {"the depth limit counts from the root", "", vtl::kMaxDepth - 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    std::string base;
    for (int k = 0; k < c.extra_depth; ++k) base += "d/";
    t.dir(base + "sub/.venv/lib/x");
    t.dir(base + "sub/node_modules/pkg");
    t.dir(base + "sub/a/b/c/d");
    t.file(base + "sub/.venv/pyvenv.cfg");
    t.file(base + "sub/a/b/c/d/deep.txt", 7);
    t.file(base + "sub/top.txt", 3);
    const std::string root = t.root() + c.root_suffix;
    const char *r = root.c_str();
    BuiltIndex full;
    ASSERT_EQ(vtl_index_scan(full.idx, &r, 1, nullptr, nullptr, nullptr), 0);

    // The same explicit roots as the scan, then the folder on its own.
    BuiltIndex part;
    const std::string sub = t.path(base + "sub");
    const uint32_t d = part.dir(sub);
    vtl::reset_explicit_roots();
    vtl::add_explicit_root(r);
    const uint64_t seen = vtl::walk_subtree(part.idx, sub.c_str(), sub.size(), d,
                                            1 + c.extra_depth, nullptr);
    EXPECT_EQ(seen, vtl_index_count(part.idx));
    EXPECT_EQ(sorted_paths(part.idx, sub + "/"), sorted_paths(full.idx, sub + "/"));
    EXPECT_EQ(sorted_dirs(part.idx, sub), sorted_dirs(full.idx, sub));
  }
}

}  // namespace
