// Re-indexing single folders of a scanned tree: what is removed, what is
// added, the counts, and the compaction that follows.
#include "index_builder.h"
#include "tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Builds small real folder trees, scans them into an index, changes the disk or a seam, and
// re-indexes chosen folders. The return value is checked as records removed plus records added, so
// an untouched child counts twice. Records are looked up again by path after each re-index,
// because compaction and re-adding change their numbers. A test must scan before it re-indexes,
// since only folders with an entry from the scan can be found.
struct Reindex : ::testing::Test {
  TempTree t;
  BuiltIndex b;
  SeamGuard seams;

  // The assertion ends only this helper when the scan fails; the test itself runs on and fails at
  // its later checks.
  void scan(const std::string &root) {
    const char *r = root.c_str();
    ASSERT_EQ(vtl_index_scan(b.idx, &r, 1, nullptr, nullptr, nullptr), 0);
  }
  // The pointer array borrows the text of `paths`, which outlives the call. An empty list passes a
  // count of zero.
  int32_t reindex(const Strings &paths) {
    std::vector<const char *> p;
    for (const std::string &s : paths) p.push_back(s.c_str());
    return vtl_index_reindex_dirs(b.idx, p.data(), static_cast<int32_t>(p.size()));
  }
  Strings paths() const {
    Strings out;
    for (uint32_t i = 0; i < vtl_index_count(b.idx); ++i) out.push_back(vtl_index_path(b.idx, i));
    return out;
  }
  // Returns the first matching record number, or -1. The number is good only until the next
  // re-index, which may move records.
  int64_t find(const std::string &path) const {
    for (uint32_t i = 0; i < vtl_index_count(b.idx); ++i)
      if (path == vtl_index_path(b.idx, i)) return i;
    return -1;
  }
  // The pools hold exactly the live names, in record order, folded in the
  // twin, and the frequency table counts them.
  void expect_compact() const {
    const vtl_index *idx = b.idx;
    uint64_t sum = 0;
    for (uint64_t i = 0; i < idx->nrec; ++i) {
      // Each name takes its length plus a terminator: if record 0 is "a.txt", record 1 must start
      // at offset 6. A gap or a leftover name breaks the running sum, and stopping here keeps
      // `strlen` from going on at a wrong offset.
      ASSERT_EQ(idx->recs[i].name_off, sum) << "record " << i;
      sum += strlen(idx->names + sum) + 1;
    }
    EXPECT_EQ(idx->names_len, sum);
    // Both strings are built with an explicit length, so the terminators between names are
    // compared too.
    EXPECT_EQ(ref_fold(idx->names, sum), std::string(idx->names_lc, sum));
    uint32_t freq[256] = {};
    // The terminators are counted as well, so byte 0 must occur once for each record.
    for (uint64_t k = 0; k < sum; ++k) ++freq[static_cast<unsigned char>(idx->names_lc[k])];
    EXPECT_EQ(memcmp(freq, idx->byte_freq, sizeof freq), 0);
  }
  // Folds ASCII capitals only ('A' 65 becomes 97); bytes of multi-byte characters pass unchanged.
  static std::string ref_fold(const char *p, size_t n) {
    std::string s(p, n);
    for (char &c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
  }
};

TEST_F(Reindex, AnUnchangedFolderCountsEachChildTwiceAndMovesThemToTheEnd) {
  t.dir("docs");
  t.dir("other");
  t.file("docs/a.txt", 1);
  t.file("docs/b.txt", 2);
  t.file("docs/c.txt", 3);
  t.file("other/z.txt");
  scan(t.root());
  const uint64_t n = vtl_index_count(b.idx);
  // Three children removed and three added give 6, although the record count stays the same.
  EXPECT_EQ(reindex({t.path("docs")}), 6);
  ASSERT_EQ(vtl_index_count(b.idx), n);
  Strings p = paths();
  Strings last(p.end() - 3, p.end());
  // The folder listing has no guaranteed order, so only the set of the last three is compared.
  std::sort(last.begin(), last.end());
  EXPECT_EQ(last, (Strings{t.path("docs/a.txt"), t.path("docs/b.txt"), t.path("docs/c.txt")}));
  EXPECT_EQ(vtl_index_size(b.idx, static_cast<uint32_t>(find(t.path("docs/c.txt")))), 3u);
  expect_compact();
}

TEST_F(Reindex, ATrailingSlashFindsTheFolderButOtherLetterCaseDoesNot) {
  t.dir("Docs");
  t.file("Docs/a.txt");
  scan(t.root());
  EXPECT_EQ(reindex({t.path("Docs/")}), 2);
  EXPECT_EQ(reindex({t.path("Docs///")}), 2);
  const Strings before = paths();
  EXPECT_EQ(reindex({t.path("docs")}), 0);
  EXPECT_EQ(reindex({t.path("DOCS/")}), 0);
  EXPECT_EQ(paths(), before);
}

TEST_F(Reindex, TheRootItselfCanBeReindexedWithOrWithoutItsSlash) {
  t.file("top.txt");
  t.dir("sub");
  scan(t.root() + "/");
  EXPECT_EQ(reindex({t.root() + "/"}), 4);  // top.txt and sub, removed and added
  EXPECT_EQ(reindex({t.root()}), 4);
  EXPECT_NE(find(t.path("sub")), -1);
}

TEST_F(Reindex, ADeletedFolderLosesItsRecordsButItsSubfoldersKeepTheirs) {
  t.dir("gone/inner");
  t.file("gone/a");
  t.file("gone/b");
  t.file("gone/inner/deep.txt");
  scan(t.root());
  const uint64_t n = vtl_index_count(b.idx);
  ASSERT_EQ(system(("rm -rf '" + t.path("gone") + "'").c_str()), 0);
  EXPECT_EQ(reindex({t.path("gone")}), 3);  // a, b and inner
  EXPECT_EQ(vtl_index_count(b.idx), n - 3);
  EXPECT_EQ(find(t.path("gone/a")), -1);
  EXPECT_EQ(find(t.path("gone/inner")), -1);
  EXPECT_NE(find(t.path("gone/inner/deep.txt")), -1);  // hangs on inner's own entry
  EXPECT_NE(find(t.path("gone")), -1);                  // the folder's record is its parent's
  expect_compact();
}

TEST_F(Reindex, ANewSubfolderIsRecordedButNotEntered) {
  t.dir("p");
  scan(t.root());
  t.dir("p/fresh");
  t.file("p/fresh/inside.txt");
  const uint64_t ndir = b.idx->ndir;
  // The folder was empty when scanned, so nothing is removed and the one new subfolder is added.
  EXPECT_EQ(reindex({t.path("p")}), 1);
  int64_t fresh = find(t.path("p/fresh"));
  ASSERT_NE(fresh, -1);
  EXPECT_EQ(vtl_index_isdir(b.idx, static_cast<uint32_t>(fresh)), 1);
  EXPECT_EQ(vtl_index_size(b.idx, static_cast<uint32_t>(fresh)), 0u);
  EXPECT_EQ(find(t.path("p/fresh/inside.txt")), -1);
  EXPECT_EQ(b.idx->ndir, ndir);  // no folder entry is created
  const Strings before = paths();
  EXPECT_EQ(reindex({t.path("p/fresh")}), 0);  // unknown folder: nothing happens
  EXPECT_EQ(paths(), before);
}

TEST_F(Reindex, AnExistingSubfolderIsReplacedWhileItsChildrenStay) {
  t.dir("p/sub");
  t.file("p/sub/kid.txt");
  scan(t.root());
  // `parent` is a number in the folder table, not a record number. It can therefore stay valid
  // while the record of "p/sub" is removed and added again.
  const uint32_t sub_dir = b.idx->recs[find(t.path("p/sub/kid.txt"))].parent;
  EXPECT_EQ(reindex({t.path("p")}), 2);
  EXPECT_NE(find(t.path("p/sub")), -1);
  int64_t kid = find(t.path("p/sub/kid.txt"));
  ASSERT_NE(kid, -1);
  EXPECT_EQ(b.idx->recs[kid].parent, sub_dir);
}

TEST_F(Reindex, EntriesKeepTheirKindSizeAndTimeAndLinksAreNotFollowed) {
  t.dir("k/folder");
  scan(t.root());
  t.file("k/file.bin", 1234, 1500000000);
  t.link("k/to_folder", t.path("k/folder"));
  t.link("k/dangling", t.path("nowhere"));
  // "folder" was known and counts twice; the file and the two links are new and count once each.
  EXPECT_EQ(reindex({t.path("k")}), 2 + 3);
  struct stat st;
  // `lstat` describes the link itself, so the expected size is that of the link and not of its
  // target.
  ASSERT_EQ(lstat(t.path("k/to_folder").c_str(), &st), 0);
  int64_t f = find(t.path("k/file.bin")), l = find(t.path("k/to_folder")),
          d = find(t.path("k/dangling")), fo = find(t.path("k/folder"));
  ASSERT_TRUE(f >= 0 && l >= 0 && d >= 0 && fo >= 0);
  EXPECT_EQ(b.idx->recs[f].kind, vtl::kFile);
  EXPECT_EQ(vtl_index_size(b.idx, f), 1234u);
  EXPECT_EQ(vtl_index_mtime(b.idx, f), 1500000000);
  EXPECT_EQ(b.idx->recs[l].kind, vtl::kLink);
  EXPECT_EQ(vtl_index_size(b.idx, l), static_cast<uint64_t>(st.st_size));
  EXPECT_EQ(vtl_index_isdir(b.idx, l), 0);
  EXPECT_EQ(b.idx->recs[d].kind, vtl::kLink);
  EXPECT_EQ(b.idx->recs[fo].kind, vtl::kFolder);
}

TEST_F(Reindex, SkipRulesAreNotApplied) {
  // With a trailing slash the root exempts nothing, so the scan leaves out
  // the folders below a .venv folder; a re-index of .venv records them.
  t.dir(".venv/lib");
  t.file(".venv/pyvenv.cfg");
  scan(t.root() + "/");
  ASSERT_NE(find(t.path(".venv/pyvenv.cfg")), -1);
  ASSERT_EQ(find(t.path(".venv/lib")), -1);
  // The scan recorded only pyvenv.cfg here: one removed, then it and "lib" added, makes 3.
  EXPECT_EQ(reindex({t.path(".venv")}), 3);
  EXPECT_NE(find(t.path(".venv/lib")), -1);
}

TEST_F(Reindex, NothingKnownOrNothingGivenChangesNothing) {
  t.dir("a");
  t.file("a/x");
  scan(t.root());
  const Strings before = paths();
  const char *one[] = {"/definitely/not/indexed"};
  EXPECT_EQ(vtl_index_reindex_dirs(b.idx, one, 1), 0);
  EXPECT_EQ(vtl_index_reindex_dirs(b.idx, one, 0), 0);
  EXPECT_EQ(vtl_index_reindex_dirs(b.idx, nullptr, 1), 0);
  EXPECT_EQ(vtl_index_reindex_dirs(nullptr, one, 1), 0);
  const char *none[] = {nullptr};
  EXPECT_EQ(vtl_index_reindex_dirs(b.idx, none, 1), 0);
  EXPECT_EQ(reindex({}), 0);
  EXPECT_EQ(paths(), before);

  // An index without folder entries: nothing can be found.
  BuiltIndex bare;
  bare.rec("loose", vtl::kNone);
  const char *root[] = {t.root().c_str()};
  EXPECT_EQ(vtl_index_reindex_dirs(bare.idx, root, 1), 0);
  EXPECT_EQ(vtl_index_count(bare.idx), 1u);
}

TEST_F(Reindex, AFolderThatCannotBeOpenedOnlyLosesItsRecords) {
  t.dir("locked");
  t.file("locked/a");
  t.file("locked/b");
  t.file("free.txt");
  scan(t.root());
  // The hook is set after the scan, so only the re-index meets the refusal. The old records are
  // dropped and none can be read in their place: 2 removed, 0 added.
  vtl::test_hooks().open_dir = [](const char *) {
    errno = EACCES;
    return -1;
  };
  EXPECT_EQ(reindex({t.path("locked")}), 2);
  EXPECT_EQ(find(t.path("locked/a")), -1);
  EXPECT_NE(find(t.path("free.txt")), -1);
  EXPECT_EQ(vtl_index_denied(b.idx), 0u);  // the counters are not touched
  expect_compact();
}

TEST_F(Reindex, SeveralFoldersAreCountedTogetherAndCompactedOnce) {
  t.dir("a");
  t.dir("b");
  t.file("a/1");
  t.file("a/2");
  t.file("b/3");
  t.file("keep");
  scan(t.root());
  t.file("b/4");
  // Repeated folders are not merged. "a" gives 2 removed and 2 added, "b" gives 1 and 2 because of
  // the new file, and the second "a" replaces its fresh records again, 11 in all.
  EXPECT_EQ(reindex({t.path("a"), t.path("b"), t.path("a")}), 4 + 3 + 4);
  EXPECT_EQ(vtl_index_count(b.idx), 7u);  // a, b, keep, 1, 2, 3, 4
  expect_compact();
}

// Stands in for the pool allocator and fails each request, which makes compaction impossible.
void *no_memory(size_t) { return nullptr; }

TEST_F(Reindex, AFailedCompactionLeavesMarkedRecordsAndStillCounts) {
  t.dir("d");
  t.file("d/one");
  t.file("d/two");
  t.file("other");
  scan(t.root());
  const uint64_t n = vtl_index_count(b.idx);
  vtl::reindex_hooks().pool_alloc = no_memory;
  EXPECT_EQ(reindex({t.path("d")}), 4);
  // The two old records keep their slots and the two new ones are appended: 4 records become 6.
  EXPECT_EQ(vtl_index_count(b.idx), n + 2);
  int marked = 0;
  for (uint32_t i = 0; i < n + 2; ++i) {
    // A removed record is recognised by its name offset being `kNone`; its name and path then read
    // as empty strings.
    if (b.idx->recs[i].name_off != vtl::kNone) continue;
    ++marked;
    EXPECT_STREQ(vtl_index_name(b.idx, i), "");
    EXPECT_STREQ(vtl_index_path(b.idx, i), "");
  }
  EXPECT_EQ(marked, 2);
  // The next successful re-index compacts the leftovers away too.
  vtl::reindex_hooks().pool_alloc = nullptr;
  // Only the two live children are removed and added. The two leftovers from before are not
  // counted again, yet they vanish, which brings the count back to `n`.
  EXPECT_EQ(reindex({t.path("d")}), 4);
  EXPECT_EQ(vtl_index_count(b.idx), n);
  expect_compact();
  vtl_query q = make_query("one");
  // A single hit shows that the replaced copies of "one" can no longer be found by a search.
  EXPECT_EQ(paths_of(b.idx, run(b.idx, q)), (Strings{t.path("d/one")}));
}

}  // namespace
