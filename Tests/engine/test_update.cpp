// Walking single trees the way the scan walks them.
#include "index_builder.h"
#include "tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// The prefix is compared as plain bytes, so a caller that wants only what lies inside a folder
// passes it with a trailing slash. Sorting takes the walk order out of the comparison.
Strings sorted_paths(const vtl_index *idx, const std::string &under) {
  Strings out;
  for (uint32_t i = 0; i < vtl_index_count(idx); ++i) {
    std::string p = vtl_index_path(idx, i);
    if (p.compare(0, under.size(), under) == 0) out.push_back(p);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// This reads the folder table rather than the records. Given a folder without a trailing slash, it
// returns that folder's own entry as well as those below it.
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
  // In the last case sub sits at depth 1 + kMaxDepth - 3 = kMaxDepth - 2, so a, b, c and d below
  // it reach kMaxDepth + 2 and the limit falls inside that chain.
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
    // A root kept with its trailing slash matches no path as an explicit root, so the skip rules
    // stay in force for .venv and node_modules.
    const std::string root = t.root() + c.root_suffix;
    const char *r = root.c_str();
    BuiltIndex full;
    ASSERT_EQ(vtl_index_scan(full.idx, &r, 1, nullptr, nullptr, nullptr), 0);

    // The same explicit roots as the scan, then the folder on its own.
    BuiltIndex part;
    const std::string sub = t.path(base + "sub");
    const uint32_t d = part.dir(sub);
    // The explicit roots are shared by the whole process and the scan above used them too.
    // Clearing them first leaves exactly one root in force for the walk.
    vtl::reset_explicit_roots();
    vtl::add_explicit_root(r);
    const uint64_t seen = vtl::walk_subtree(part.idx, sub.c_str(), sub.size(), d,
                                            1 + c.extra_depth, nullptr);
    // The part index started without records, so the number the walk reports has to be the whole
    // record count.
    EXPECT_EQ(seen, vtl_index_count(part.idx));
    // The added slash leaves out the record of sub itself. The full scan gets that one from
    // reading the parent folder, which the walk of sub alone never reads.
    EXPECT_EQ(sorted_paths(part.idx, sub + "/"), sorted_paths(full.idx, sub + "/"));
    EXPECT_EQ(sorted_dirs(part.idx, sub), sorted_dirs(full.idx, sub));
  }
}

// ---- vtl_index_update -----------------------------------------------------------

namespace fs = std::filesystem;

// What the index answers, as (path, is-folder, size); the order of records
// does not matter.
using Entry = std::tuple<std::string, int, uint64_t>;
using Entries = std::set<Entry>;

// Because the folder flag and the size are part of each entry, a path that turned from a folder
// into a file, or a file that changed its size, makes two sets differ even though the path is the
// same.
Entries entries_of(const vtl_index *idx) {
  Entries out;
  for (uint32_t i = 0; i < vtl_index_count(idx); ++i)
    out.emplace(vtl_index_path(idx, i), vtl_index_isdir(idx, i), vtl_index_size(idx, i));
  return out;
}

// Folder entries are compared apart from the records, since a stale entry left in the folder table
// need not show up as a record.
std::set<std::string> dir_set(const vtl_index *idx) {
  std::set<std::string> out;
  for (uint64_t i = 0; i < vtl_index_dir_count(idx); ++i) out.insert(vtl_index_dir_path(idx, i));
  return out;
}

// In dirs go the folders whose own list of entries changed, in trees the tops of folders that
// appeared under a path as a whole. For proj renamed to project2 that is the root in dirs and
// project2 in trees.
struct Request {
  Strings dirs, trees;
};

// Runs one update; returns its result.
int64_t update(vtl_index *idx, const std::string &root, const Request &r,
               Strings *walked = nullptr) {
  // The arrays hold pointers into the strings of r, which stay alive and unchanged until the call
  // returns.
  std::vector<const char *> dirs, trees;
  for (const std::string &s : r.dirs) dirs.push_back(s.c_str());
  for (const std::string &s : r.trees) trees.push_back(s.c_str());
  const char *roots[] = {root.c_str()};
  // Zeroing the struct leaves on_tree null when the caller wants no list of walked trees.
  vtl_update u{};
  u.roots = roots;
  u.nroots = 1;
  u.dirs = dirs.data();
  u.ndirs = static_cast<int32_t>(dirs.size());
  u.trees = trees.data();
  u.ntrees = static_cast<int32_t>(trees.size());
  u.user = walked;
  if (walked)
    u.on_tree = [](void *user, const char *path, uint64_t n) {
      // A lambda without captures converts to the plain function pointer the struct needs, so the
      // list travels through user. Each tree becomes one string, its path, a space and its entry
      // count, such as "<path of n1> 3".
      static_cast<Strings *>(user)->push_back(std::string(path) + " " + std::to_string(n));
    };
  return vtl_index_update(idx, &u);
}

// A fresh scan of the same root.
Entries scanned(const std::string &root, std::set<std::string> *dirs = nullptr) {
  BuiltIndex fresh;
  const char *r = root.c_str();
  // EXPECT is used because the ASSERT macros return without a value, which a function returning
  // Entries cannot do.
  EXPECT_EQ(vtl_index_scan(fresh.idx, &r, 1, nullptr, nullptr, nullptr), 0);
  if (dirs) *dirs = dir_set(fresh.idx);
  return entries_of(fresh.idx);
}


// Fixture with one indexed tree and a second folder beside it for what must stay out of the scan.
// A test calls scan first, because that fills b and sets the root that update and expect_fresh
// work with; changes on disk come after it.
struct Update : ::testing::Test {
  TempTree t;
  TempTree outside;
  BuiltIndex b;
  SeamGuard seams;
  std::string root;

  void scan(const std::string &r) {
    root = r;
    const char *p = root.c_str();
    ASSERT_EQ(vtl_index_scan(b.idx, &p, 1, nullptr, nullptr, nullptr), 0);
  }
  // The index holds what a fresh scan holds, folder entries included, and
  // so does the file it saves.
  void expect_fresh(const std::string &trace) {
    SCOPED_TRACE(trace);
    std::set<std::string> dirs;
    // The expected state is read from disk at this moment, so no change may happen between the
    // update under test and this call.
    const Entries want = scanned(root, &dirs);
    EXPECT_EQ(entries_of(b.idx), want);
    EXPECT_EQ(dir_set(b.idx), dirs);
    // The file is saved outside the root, because inside it the next scan would find the file as a
    // new entry.
    const std::string file = outside.path("saved.vtl");
    ASSERT_EQ(vtl_index_save(b.idx, file.c_str()), 0);
    vtl_index *back = vtl_index_load(file.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(entries_of(back), want);
    vtl_index_free(back);
  }
};

// Each change, with the folders an event watcher reports for it, leaves the
// index equal to a fresh scan.
TEST_F(Update, EachKindOfChangeLeavesWhatAFreshScanFinds) {
  // Both steps are plain function pointers, so the lambdas capture nothing and get the scanned
  // tree and the outside tree as arguments. The change alters the disk, then the request names
  // what a watcher would report for it.
  struct Case {
    const char *name;
    void (*change)(const TempTree &t, const TempTree &out);
    Request (*request)(const TempTree &t, const TempTree &out);
  };
  const Case cases[] = {
      {"a new folder with a deep tree",
       [](const TempTree &t, const TempTree &) {
         t.dir("new/deep/er");
         t.file("new/top_guava.txt", 5);
         t.file("new/deep/er/papaya.txt", 9);
       },
       [](const TempTree &t, const TempTree &) { return Request{{t.root()}, {}}; }},
      {"a file in a folder the last update walked",
       [](const TempTree &t, const TempTree &) { t.file("keep/inner/later.txt", 2); },
       [](const TempTree &t, const TempTree &) { return Request{{t.path("keep/inner")}, {}}; }},
      {"a folder renamed with its tree",
       [](const TempTree &t, const TempTree &) {
         fs::rename(t.path("proj"), t.path("project2"));
       },
       [](const TempTree &t, const TempTree &) {
         return Request{{t.root()}, {t.path("project2")}};
       }},
      {"a tree moved in from outside the root",
       [](const TempTree &t, const TempTree &out) {
         out.dir("incoming/a/b");
         out.file("incoming/a/b/f.txt", 4);
         fs::rename(out.path("incoming"), t.path("keep/incoming"));
       },
       [](const TempTree &t, const TempTree &) {
         return Request{{t.path("keep")}, {t.path("keep/incoming")}};
       }},
      {"a tree moved out of the root",
       [](const TempTree &t, const TempTree &out) {
         // Nothing names the folder that left. The update has to notice from the root's listing
         // that proj is gone and drop everything below it.
         fs::rename(t.path("proj"), out.path("proj"));
       },
       [](const TempTree &t, const TempTree &) { return Request{{t.root()}, {}}; }},
      {"a folder deleted with its tree",
       [](const TempTree &t, const TempTree &) { fs::remove_all(t.path("proj/src")); },
       [](const TempTree &t, const TempTree &) { return Request{{t.path("proj")}, {}}; }},
      {"a folder moved between folders",
       [](const TempTree &t, const TempTree &) {
         fs::rename(t.path("proj/src"), t.path("keep/src"));
       },
       [](const TempTree &t, const TempTree &) {
         return Request{{t.path("keep"), t.path("proj")}, {t.path("keep/src")}};
       }},
      {"a folder renamed away and another made under its old name",
       [](const TempTree &t, const TempTree &) {
         // The root still lists a folder called proj afterwards, so the name alone cannot show
         // that it is another folder. The old readme.md and src must go from under proj and turn
         // up under old, with only fresh.txt left in proj.
         fs::rename(t.path("proj"), t.path("old"));
         t.dir("proj");
         t.file("proj/fresh.txt", 1);
       },
       [](const TempTree &t, const TempTree &) {
         return Request{{t.root()}, {t.path("old"), t.path("proj")}};
       }},
      {"a folder turned into a file of the same name",
       [](const TempTree &t, const TempTree &) {
         // The name stays in the listing while its kind changes, so the folder's records and
         // entries have to give way to one file record of size 77.
         fs::remove_all(t.path("proj/src"));
         t.file("proj/src", 77);
       },
       [](const TempTree &t, const TempTree &) { return Request{{t.path("proj")}, {}}; }},
      {"a folder renamed into the skip rules and one out of them",
       [](const TempTree &t, const TempTree &) {
         // Under the root with a slash, the lib folder now lies below .venv and has to leave the
         // index, while the contents of __pycache__ come under the ordinary name cache2. Under the
         // bare root both trees are kept whole.
         fs::rename(t.path("proj/src"), t.path("proj/.venv"));
         fs::rename(t.path("keep/__pycache__"), t.path("keep/cache2"));
       },
       [](const TempTree &t, const TempTree &) {
         return Request{{t.path("proj"), t.path("keep")},
                        {t.path("proj/.venv"), t.path("keep/cache2")}};
       }},
      {"a folder made and deleted before the update",
       [](const TempTree &t, const TempTree &) {
         // Both requested paths are gone by the time the update runs, so it meets names that are
         // neither in the index nor on disk.
         t.dir("brief/x");
         fs::remove_all(t.path("brief"));
       },
       [](const TempTree &t, const TempTree &) {
         return Request{{t.root(), t.path("brief")}, {t.path("brief")}};
       }},
      {"the listed folders deleted in the wrong order",
       [](const TempTree &t, const TempTree &) { fs::remove_all(t.path("proj")); },
       [](const TempTree &t, const TempTree &) {
         // The two folders listed first no longer exist and come before the root, whose listing is
         // what shows that proj is gone.
         return Request{{t.path("proj/src/lib"), t.path("proj/src"), t.root()}, {}};
       }},
  };
  for (const Case &c : cases) {
    for (const char *suffix : {"", "/"}) {  // with "/" the skip rules apply below the root
      TempTree tree, out;
      BuiltIndex idx;
      tree.dir("proj/src/lib");
      tree.dir("keep/inner");
      tree.dir("keep/__pycache__/deeper");
      tree.file("proj/readme.md", 10);
      tree.file("proj/src/main.c", 20);
      tree.file("proj/src/lib/util.c", 30);
      tree.file("keep/inner/k.txt", 1);
      const std::string r = tree.root() + suffix;
      const char *rp = r.c_str();
      ASSERT_EQ(vtl_index_scan(idx.idx, &rp, 1, nullptr, nullptr, nullptr), 0);
      // A first update walks keep/inner/... as new, so later ones find it.
      fs::remove_all(tree.path("keep/inner"));
      // This drops keep/inner from the index so that the next update meets it as a new folder. The
      // entries then stem from an update and not from the first scan.
      ASSERT_GE(update(idx.idx, r, Request{{tree.path("keep")}, {}}), 0);
      tree.dir("keep/inner");
      tree.file("keep/inner/k.txt", 1);
      ASSERT_GT(update(idx.idx, r, Request{{tree.path("keep")}, {}}), 0);

      c.change(tree, out);
      const int64_t changed = update(idx.idx, r, c.request(tree, out));
      SCOPED_TRACE(std::string(c.name) + (suffix[0] ? ", root with a slash" : ""));
      // Even the folder made and deleted again must give more than 0, so the result is not simply
      // the number of paths that differ before and after.
      EXPECT_GT(changed, 0);
      std::set<std::string> dirs;
      EXPECT_EQ(entries_of(idx.idx), scanned(r, &dirs));
      EXPECT_EQ(dir_set(idx.idx), dirs);
    }
  }
}

TEST_F(Update, NewTreesAreReportedOnceWithTheirEntriesAndCountedWhenRefused) {
  t.dir("a");
  scan(t.root());
  t.dir("a/n1/n2");
  t.file("a/n1/n2/f");
  t.dir("a/locked/inner");
  // The hook is set after the scan and refuses only folders called locked. Permission bits would
  // not do, since root may open a folder regardless of them.
  vtl::test_hooks().open_dir = [](const char *path) {
    const std::string p = path;
    // "/locked" has 7 characters. The size check comes first because on a shorter path the
    // unsigned subtraction would wrap and compare would throw.
    if (p.size() >= 7 && p.compare(p.size() - 7, 7, "/locked") == 0) {
      errno = EACCES;
      return -1;
    }
    return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  };
  Strings walked;
  const uint32_t denied = vtl_index_denied(b.idx);
  // The 3 are n1, n2 and f; the 1 is locked itself. Its folder inner is never reached, because
  // locked cannot be opened.
  EXPECT_EQ(update(b.idx, root, Request{{t.path("a")}, {}}, &walked), 3 + 1);
  std::sort(walked.begin(), walked.end());
  // The list was sorted because the order of the callbacks is not part of the check. A refused
  // tree is still reported, with its own record as the single entry.
  EXPECT_EQ(walked, (Strings{t.path("a/locked") + " 1", t.path("a/n1") + " 3"}));
  EXPECT_EQ(vtl_index_denied(b.idx), denied + 1);
  EXPECT_STREQ(vtl_index_denied_path(b.idx), t.path("a/locked").c_str());
}

TEST_F(Update, UnknownPathsAndBadRequestsChangeNothing) {
  t.dir("a/b");
  t.file("a/b/x");
  scan(t.root());
  const Entries before = entries_of(b.idx);
  // t.path("A") differs from the indexed folder a only in case, so paths in a request have to
  // match exactly although the index also keeps folded paths.
  EXPECT_EQ(update(b.idx, root, Request{{"/definitely/not/indexed", t.path("A")}, {"/nowhere/x"}}), 0);
  EXPECT_EQ(update(b.idx, root, Request{}), 0);
  vtl_update u{};
  EXPECT_EQ(vtl_index_update(nullptr, &u), -1);
  EXPECT_EQ(vtl_index_update(b.idx, nullptr), -1);
  // A count of 1 with a null array is an error, while the empty request above, with counts of 0,
  // is valid and returns 0.
  u.ndirs = 1;  // no array
  EXPECT_EQ(vtl_index_update(b.idx, &u), -1);
  u.ndirs = -1;
  EXPECT_EQ(vtl_index_update(b.idx, &u), -1);
  EXPECT_EQ(entries_of(b.idx), before);
}

TEST_F(Update, WithoutRootsTheIndexsOwnRootsJudgeTheSkipRules) {
  t.dir("p");
  scan(t.root());  // an explicit root: nothing inside it is left out
  // The folder is made after the scan, so only the update can add it. If the index's own root were
  // not honoured as explicit, the skip rules would leave out .venv/lib and the result would not be
  // 2.
  t.dir("p/.venv/lib");
  vtl_update u{};
  const std::string p = t.path("p");
  const char *dirs[] = {p.c_str()};
  u.dirs = dirs;
  u.ndirs = 1;
  EXPECT_EQ(vtl_index_update(b.idx, &u), 2);  // .venv and .venv/lib
  expect_fresh("roots read back from the index");
}

// Deleted and renamed folders leave no record and no folder entry behind
// with a dead path, and the pools, the record order and the folder order
// stay as the search and the loader need them.
TEST_F(Update, TheHandleStaysCompactAndOrdered) {
  t.dir("x/y/z");
  t.dir("w");
  t.file("x/y/z/f1", 1);
  t.file("w/f2", 2);
  scan(t.root());
  fs::rename(t.path("x"), t.path("w/x2"));
  ASSERT_GT(update(b.idx, root, Request{{t.root(), t.path("w")}, {t.path("w/x2")}}), 0);
  const vtl_index *idx = b.idx;
  uint64_t sum = 0;
  for (uint64_t i = 0; i < idx->nrec; ++i) {
    // Names lie back to back in record order, each with its terminating zero. If "f1" starts at
    // offset 10, it takes 3 bytes and the next record's name must start at 13; a gap would mean a
    // deleted name was left in the pool.
    ASSERT_EQ(idx->recs[i].name_off, sum);
    ASSERT_LT(idx->recs[i].parent, idx->ndir);
    sum += strlen(idx->names + sum) + 1;
  }
  EXPECT_EQ(idx->names_len, sum);
  uint64_t dsum = 0;
  for (uint64_t e = 0; e < idx->ndir; ++e) {
    ASSERT_EQ(idx->dirs[e].path_off, dsum);
    // A parent's entry comes before those of its children, so one pass from the front always meets
    // the parent first. Entries without a parent hold kNone.
    ASSERT_TRUE(idx->dirs[e].parent == vtl::kNone || idx->dirs[e].parent < e);
    dsum += idx->dirs[e].path_len + 1;
    std::string folded = idx->dpaths + idx->dirs[e].path_off;
    for (char &ch : folded) ch = vtl::fold_byte(ch);
    // The folded copy uses the same offsets as the original paths, which works because folding
    // replaces single bytes and keeps the length.
    EXPECT_EQ(std::string(idx->dpaths_lc + idx->dirs[e].path_off), folded);
  }
  EXPECT_EQ(idx->dpaths_len, dsum);
  uint32_t freq[256] = {};
  // The count is redone over the whole pool of folded names, terminating zeros included, and has
  // to equal the table the update maintained.
  for (uint64_t k = 0; k < sum; ++k) ++freq[static_cast<unsigned char>(idx->names_lc[k])];
  EXPECT_EQ(memcmp(freq, idx->byte_freq, sizeof freq), 0);
  vtl_query q = make_query("f1");
  // Exactly one hit is expected: the file under its new path, with no leftover under x/y/z.
  EXPECT_EQ(paths_of(b.idx, run(b.idx, q)), (Strings{t.path("w/x2/y/z/f1")}));
  expect_fresh("after the move");
}

// The invariant over a long random sequence of changes in bursts, each
// burst followed by one update with the folders an event watcher reports.
TEST_F(Update, RandomChangesMatchAFreshScan) {
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    TempTree tree, out;
    std::mt19937 rng(seed);
    // Odd seeds use the bare root, which is exempt from the skip rules, and even seeds the root
    // with a slash, where they apply.
    const std::string r = tree.root() + (seed % 2 ? "" : "/");
    SCOPED_TRACE("seed " + std::to_string(seed) + " root " + r);
    tree.dir("a/b/c");
    tree.dir("d");
    tree.file("a/b/c/f.txt", 3);
    BuiltIndex idx;
    const char *rp = r.c_str();
    ASSERT_EQ(vtl_index_scan(idx.idx, &rp, 1, nullptr, nullptr, nullptr), 0);

    // fresh_name adds a digit from 0 to 2, so there are 8 * 3 = 24 possible names, such as src1.
    const char *names[] = {"a", "b", "src", "docs", ".venv", "__pycache__", "x y", "Deep"};
    auto pick = [&](const std::vector<fs::path> &v) { return v[rng() % v.size()]; };
    // Few names, so that folders take the names of folders that just went.
    auto fresh_name = [&] { return std::string(names[rng() % 8]) + std::to_string(rng() % 3); };
    // Some operations fail by chance, for instance a rename onto a folder that is not empty. The
    // error code lets them end quietly, and they then report nothing.
    std::error_code ec;
    for (int burst = 0; burst < 25; ++burst) {
      Request req;
      const int ops = 1 + static_cast<int>(rng() % 4);
      for (int op = 0; op < ops; ++op) {
        // The tree is listed again for each operation because the one before may have changed it.
        // The root is put in first, so pick always has a folder; files can be empty and is checked
        // before use.
        std::vector<fs::path> folders{tree.root()}, files;
        for (auto it = fs::recursive_directory_iterator(tree.root());
             it != fs::recursive_directory_iterator(); ++it)
          (it->is_directory() ? folders : files).push_back(it->path());
        const fs::path in = pick(folders);
        switch (rng() % 10) {
          case 0: {  // a file
            const fs::path f = in / fresh_name();
            // A folder may already have this name, and then no file can be written there.
            if (fs::is_directory(f)) break;
            tree.file(fs::relative(f, tree.root()).string(), rng() % 5000);
            req.dirs.push_back(in.string());
            break;
          }
          case 1: {  // a new folder with a small tree
            const fs::path top = in / fresh_name();
            const fs::path deep = top / fresh_name() / fresh_name();
            // The result is false when the whole path already exists, and ec is set when a file is
            // in the way. Nothing was made in either case, so nothing is reported.
            if (!fs::create_directories(deep, ec) || ec) break;
            tree.file(fs::relative(deep / "leaf.txt", tree.root()).string(), 11);
            req.dirs.push_back(in.string());
            // If top existed before, the listing of its parent shows no difference and only this
            // entry leads the update to the new folders inside it.
            req.trees.push_back(top.string());
            break;
          }
          case 2:  // a file deleted
            if (!files.empty()) {
              const fs::path f = pick(files);
              fs::remove(f);
              req.dirs.push_back(f.parent_path().string());
            }
            break;
          case 3:  // a folder deleted with its tree
            // The root itself is never deleted, renamed or moved, since every scan and update
            // starts from it.
            if (in != tree.root()) {
              fs::remove_all(in);
              req.dirs.push_back(in.parent_path().string());
            }
            break;
          case 4:  // a folder renamed in place (its tree goes with it)
            if (in != tree.root()) {
              const fs::path to = in.parent_path() / fresh_name();
              fs::rename(in, to, ec);
              if (ec) break;
              req.dirs.push_back(in.parent_path().string());
              req.trees.push_back(to.string());
            }
            break;
          case 5: {  // a folder moved into another one (not below itself)
            const fs::path into = pick(folders);
            // Seen from /r/a, the folder /r/d is "../d" and may be the target, while /r/a/b is "b"
            // and /r/a itself is ".", so both are refused.
            const std::string rel = fs::relative(into, in).string();
            if (in != tree.root() && (rel.empty() || rel.compare(0, 2, "..") == 0)) {
              const fs::path to = into / fresh_name();
              fs::rename(in, to, ec);
              if (ec) break;
              // The old parent lost an entry and the new one gained one, so both listings have to
              // be read again.
              req.dirs.push_back(in.parent_path().string());
              req.dirs.push_back(into.string());
              req.trees.push_back(to.string());
            }
            break;
          }
          case 6: {  // a tree moved in from outside
            const fs::path src = fs::path(out.root()) / "incoming";
            // A failed rename in an earlier round leaves this folder behind, so it is cleared
            // before the tree is built anew.
            fs::remove_all(src);
            fs::create_directories(src / "in1" / "in2");
            out.file(fs::relative(src / "in1" / "x.bin", out.root()).string(), 123);
            const fs::path to = in / fresh_name();
            fs::rename(src, to, ec);
            if (ec) break;
            req.dirs.push_back(in.string());
            req.trees.push_back(to.string());
            break;
          }
          case 7:  // a folder moved out
            if (in != tree.root()) {
              // A rename cannot replace a folder that is not empty, so the one moved out earlier
              // goes first.
              fs::remove_all(fs::path(out.root()) / "gone");
              fs::rename(in, fs::path(out.root()) / "gone");
              req.dirs.push_back(in.parent_path().string());
            }
            break;
          case 8: {  // a folder made and deleted again
            const fs::path brief = in / fresh_name();
            // Without this check the remove_all below could delete an older folder of the same
            // name.
            if (fs::exists(brief)) break;
            fs::create_directories(brief / "inner");
            fs::remove_all(brief);
            req.dirs.push_back(in.string());
            req.trees.push_back(brief.string());
            break;
          }
          case 9:  // a folder renamed away and a new one made under its name
            if (in != tree.root()) {
              const fs::path to = in.parent_path() / fresh_name();
              fs::rename(in, to, ec);
              if (ec) break;
              // Both paths go into trees: the moved folder under its new name, and the old name,
              // which now holds only again. Should the two names be equal, the rename does nothing
              // and again is added to the existing tree.
              fs::create_directories(in / "again");
              req.dirs.push_back(in.parent_path().string());
              req.trees.push_back(to.string());
              req.trees.push_back(in.string());
            }
            break;
        }
      }
      // The update must not depend on parents being listed before their children, nor on the order
      // in which the changes happened.
      std::shuffle(req.dirs.begin(), req.dirs.end(), rng);
      // 0 is allowed, since each operation of a burst may have ended without reporting anything.
      ASSERT_GE(update(idx.idx, r, req), 0);
      std::set<std::string> dirs;
      const Entries want = scanned(r, &dirs);
      // ASSERT stops at the first burst that differs, because the later ones build on the same
      // index.
      ASSERT_EQ(entries_of(idx.idx), want) << "burst " << burst;
      ASSERT_EQ(dir_set(idx.idx), dirs) << "burst " << burst;
      uint32_t freq[256] = {};
      for (uint64_t k = 0; k < idx.idx->names_len; ++k)
        ++freq[static_cast<unsigned char>(idx.idx->names_lc[k])];
      ASSERT_EQ(memcmp(freq, idx.idx->byte_freq, sizeof freq), 0) << "burst " << burst;
    }
    const std::string file = out.path("saved.vtl");
    ASSERT_EQ(vtl_index_save(idx.idx, file.c_str()), 0);
    vtl_index *back = vtl_index_load(file.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(entries_of(back), entries_of(idx.idx));
    vtl_index_free(back);
  }
}

// Searches on other threads, each holding the caller's lock as the service
// does, while updates change the index (for the sanitizer builds).
TEST_F(Update, SearchesRunBetweenUpdates) {
  t.dir("s");
  for (int k = 0; k < 50; ++k) t.file("s/file" + std::to_string(k) + ".txt", k);
  scan(t.root());
  std::mutex lock;
  std::atomic<bool> done{false};
  std::atomic<uint64_t> searches{0};
  std::vector<std::thread> readers;
  for (int k = 0; k < 2; ++k)
    readers.emplace_back([&] {
      vtl_query q = make_query("file");
      // At most 50 + 30 files match, so 4000 slots hold every hit.
      std::vector<uint32_t> out(4000);
      while (!done.load()) {
        // The lock covers the search and the path lookups together, because the record numbers in
        // out hold only until the next update changes the index.
        std::lock_guard guard(lock);
        const uint64_t n = vtl_index_search(b.idx, &q, out.data(), 4000);
        for (uint64_t i = 0; i < n; ++i) (void)vtl_index_path(b.idx, out[i]);
        searches.fetch_add(1);
      }
    });
  for (int round = 0; round < 30; ++round) {
    const std::string d = "s/t" + std::to_string(round);
    t.dir(d + "/u");
    t.file(d + "/u/file_new.txt", 1);
    // In rounds 2, 5, 8 and so on the folder of the round before is deleted, so that one update
    // both adds and drops entries.
    if (round % 3 == 2) fs::remove_all(t.path("s/t" + std::to_string(round - 1)));
    std::lock_guard guard(lock);
    ASSERT_GT(update(b.idx, root, Request{{t.path("s")}, {}}), 0);
  }
  while (searches.load() < 10) std::this_thread::yield();
  done = true;
  // The readers have to end before expect_fresh, which reads the index without taking the lock.
  for (std::thread &th : readers) th.join();
  expect_fresh("after the concurrent rounds");
}

}  // namespace
