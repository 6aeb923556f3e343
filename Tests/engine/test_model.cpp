// The in-memory index: appending, folding, path rebuilding and accessors.
#include "internal.h"
#include "vtl_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Owns one index for the length of a test. The destructor frees it even when a failed ASSERT
// leaves the test body early.
struct Handle {
  vtl_index *idx = vtl_index_new();
  ~Handle() { vtl_index_free(idx); }
};

// Appends one record. Records are numbered from 0 in call order, and the tests use those numbers
// as literals, so inserting a call in the middle of a test shifts every number after it.
void rec(vtl_index *idx, const char *name, uint32_t parent, uint64_t size = 0,
         int64_t mtime = 0, uint8_t kind = vtl::kFile) {
  vtl::add_rec(idx, name, strlen(name), parent, size, mtime, kind);
}

// Appends one folder entry, numbered from 0 in call order like the records. A parent of kNone
// makes the entry a root.
int64_t dir(vtl_index *idx, const char *path, uint32_t parent = vtl::kNone) {
  return vtl::add_dir(idx, path, strlen(path), parent);
}

TEST(Model, FreshHandleIsEmptyAndNullHandleIsNeutral) {
  Handle h;
  ASSERT_NE(h.idx, nullptr);
  // The same expectations run on an empty index and on a null pointer. EXPECT_STREQ tells "" from
  // null, so the text accessors must return a real empty string in both cases.
  for (const vtl_index *idx : {static_cast<const vtl_index *>(h.idx),
                               static_cast<const vtl_index *>(nullptr)}) {
    EXPECT_EQ(vtl_index_count(idx), 0u);
    EXPECT_EQ(vtl_index_bytes(idx), 0u);
    EXPECT_EQ(vtl_index_denied(idx), 0u);
    EXPECT_EQ(vtl_index_blocked(idx), 0u);
    EXPECT_STREQ(vtl_index_denied_path(idx), "");
    EXPECT_STREQ(vtl_index_blocked_path(idx), "");
    EXPECT_STREQ(vtl_index_name(idx, 0), "");
    EXPECT_STREQ(vtl_index_path(idx, 0), "");
    EXPECT_EQ(vtl_index_size(idx, 0), 0u);
    EXPECT_EQ(vtl_index_mtime(idx, 0), 0);
    EXPECT_EQ(vtl_index_isdir(idx, 0), 0);
  }
  vtl_index_free(nullptr);
}

TEST(Model, NamesKeepTheirCaseWhileTheTwinFoldsAsciiOnly) {
  Handle h;
  dir(h.idx, "/Data");
  rec(h.idx, "\xC3\x84pfel README.Md", 0);  // "Äpfel README.Md"
  EXPECT_STREQ(vtl_index_name(h.idx, 0), "\xC3\x84pfel README.Md");
  // The stored name and its folded twin are read at the same name_off, so folding must never
  // change a name's length in bytes. The two bytes of "Ä" stay as they are, since only ASCII
  // capitals fold.
  EXPECT_STREQ(h.idx->names_lc + h.idx->recs[0].name_off, "\xC3\x84pfel readme.md");
  EXPECT_STREQ(h.idx->dpaths_lc, "/data");
  // One name of 16 bytes plus its NUL: the frequency table counts every byte.
  vtl::rebuild_byte_freq(h.idx);
  uint64_t total = 0;
  for (uint32_t c : h.idx->byte_freq) total += c;
  EXPECT_EQ(total, h.idx->names_len);
  EXPECT_EQ(h.idx->byte_freq[0], 1u);
  // One 'e' comes from "pfel" and two from the folded "README". The name as stored holds just one,
  // so the table is counted over the folded twin.
  EXPECT_EQ(h.idx->byte_freq[static_cast<unsigned char>('e')], 3u);
}

TEST(Model, FullPathsJoinWithOneSeparator) {
  Handle h;
  dir(h.idx, "/");            // 0: a root of "/"
  dir(h.idx, "/home/u", 0);   // 1
  dir(h.idx, "/srv/a\\");     // 2: ends in a backslash, an ordinary byte
  dir(h.idx, "");             // 3: empty path
  rec(h.idx, "etc", 0, 0, 0, vtl::kFolder);
  rec(h.idx, "notes.txt", 1);
  rec(h.idx, "x.doc", 2);
  rec(h.idx, "loose", vtl::kNone);
  rec(h.idx, "odd", 3);
  rec(h.idx, "bad-parent", 99);
  EXPECT_STREQ(vtl_index_path(h.idx, 0), "/etc");
  EXPECT_STREQ(vtl_index_path(h.idx, 1), "/home/u/notes.txt");
  // Only a folder path that ends in "/" goes without an added separator, as in "/etc" above. A
  // backslash does not count as one.
  EXPECT_STREQ(vtl_index_path(h.idx, 2), "/srv/a\\/x.doc");
  EXPECT_STREQ(vtl_index_path(h.idx, 3), "loose");
  // An empty folder path still gets the separator, unlike a record without a parent, whose path is
  // its bare name.
  EXPECT_STREQ(vtl_index_path(h.idx, 4), "/odd");
  // Parent 99 lies past the four entries here and is treated like no parent at all.
  EXPECT_STREQ(vtl_index_path(h.idx, 5), "bad-parent");
  EXPECT_EQ(vtl_index_isdir(h.idx, 0), 1);
  EXPECT_EQ(vtl_index_isdir(h.idx, 1), 0);
  EXPECT_STREQ(vtl_index_path(h.idx, 6), "");  // out of range
}

TEST(Model, FolderEntryPathsAreReadBackAsStoredAndSurviveAReindex) {
  Handle h;
  dir(h.idx, "/");               // a root of "/"
  dir(h.idx, "/vtl-missing/u", 0);
  dir(h.idx, "/tmp/Caf\xC3\xA9 X/"); // kept byte for byte, trailing "/" included
  EXPECT_EQ(vtl_index_dir_count(h.idx), 3u);
  EXPECT_STREQ(vtl_index_dir_path(h.idx, 0), "/");
  EXPECT_STREQ(vtl_index_dir_path(h.idx, 1), "/vtl-missing/u");
  EXPECT_STREQ(vtl_index_dir_path(h.idx, 2), "/tmp/Caf\xC3\xA9 X/");
  EXPECT_STREQ(vtl_index_dir_path(h.idx, 3), "");  // out of range
  EXPECT_STREQ(vtl_index_dir_path(h.idx, UINT64_MAX), "");
  EXPECT_STREQ(vtl_index_dir_path(nullptr, 0), "");
  // Roots are the entries without a parent.
  EXPECT_EQ(vtl_index_dir_is_root(h.idx, 0), 1);
  EXPECT_EQ(vtl_index_dir_is_root(h.idx, 1), 0);
  EXPECT_EQ(vtl_index_dir_is_root(h.idx, 2), 1);
  // Out of range answers 0, so a caller can't take a 0 to mean that the entry exists and has a
  // parent.
  EXPECT_EQ(vtl_index_dir_is_root(h.idx, 3), 0);  // out of range
  EXPECT_EQ(vtl_index_dir_is_root(nullptr, 0), 0);

  // A re-index leaves the folder entries (and so the borrowed paths) alone.
  const char *before = vtl_index_dir_path(h.idx, 1);
  const char *paths[] = {"/vtl-missing/u"};
  vtl_index_reindex_dirs(h.idx, paths, 1);
  // Compares addresses, not text: a caller may keep the pointer it got before the re-index.
  EXPECT_EQ(vtl_index_dir_path(h.idx, 1), before);
  EXPECT_STREQ(before, "/vtl-missing/u");
}

TEST(Model, PathBuffersAreARingOfFourPerThread) {
  Handle h;
  dir(h.idx, "/r");
  for (const char *n : {"a", "b", "c", "d", "e"}) rec(h.idx, n, 0);
  const char *first = vtl_index_path(h.idx, 0);
  const char *second = vtl_index_path(h.idx, 1);
  // These two results are dropped; the calls only use up the third and fourth buffers, so that the
  // next one wraps around.
  vtl_index_path(h.idx, 2);
  vtl_index_path(h.idx, 3);
  EXPECT_STREQ(first, "/r/a");
  const char *fifth = vtl_index_path(h.idx, 4);
  // The fifth call writes over the first buffer, so the old pointer now reads "/r/e" while the
  // second still holds its own path. A caller that needs more than four paths at once must copy
  // them.
  EXPECT_EQ(first, fifth);
  EXPECT_STREQ(first, "/r/e");
  EXPECT_STREQ(second, "/r/b");
}

// Negative times become 0 and large ones stop at 4294967294, one below the largest 32-bit value,
// so 4294967295 itself comes back one lower.
TEST(Model, ModificationTimesAreClampedIntoTheStoredRange) {
  struct Case { int64_t in; int64_t out; };
  const Case cases[] = {
      {-1, 0}, {-5000000000LL, 0}, {0, 0}, {1700000000, 1700000000},
      {4294967294LL, 4294967294LL}, {4294967295LL, 4294967294LL}, {1LL << 40, 4294967294LL},
  };
  Handle h;
  uint32_t i = 0;
  for (const Case &c : cases) {
    rec(h.idx, "f", vtl::kNone, 0, c.in);
    EXPECT_EQ(vtl_index_mtime(h.idx, i++), c.out) << c.in;
  }
}

TEST(Model, DeletedRecordsHaveNoNameOrPathButKeepTheirFields) {
  Handle h;
  dir(h.idx, "/r");
  rec(h.idx, "gone", 0, 42, 7, vtl::kFolder);
  // Setting name_off to kNone is all it takes to delete a record here. The slot stays, so the
  // other fields can still be read under the same number.
  h.idx->recs[0].name_off = vtl::kNone;
  EXPECT_STREQ(vtl_index_name(h.idx, 0), "");
  EXPECT_STREQ(vtl_index_path(h.idx, 0), "");
  EXPECT_EQ(vtl_index_size(h.idx, 0), 42u);
  EXPECT_EQ(vtl_index_mtime(h.idx, 0), 7);
  EXPECT_EQ(vtl_index_isdir(h.idx, 0), 1);
}

TEST(Model, MemoryEstimateAndGrowth) {
  Handle h;
  dir(h.idx, "/abc");
  // The names are all alike, yet each record stores its own 5 bytes ("name" and a NUL). The byte
  // total and the growing offsets below depend on this.
  for (int k = 0; k < 5000; ++k) rec(h.idx, "name", 0);
  EXPECT_EQ(vtl_index_count(h.idx), 5000u);
  EXPECT_EQ(h.idx->cap_rec, 8192u);
  EXPECT_EQ(h.idx->names_cap, 1u << 20);
  EXPECT_EQ(h.idx->cap_dir, 1024u);
  // The estimate goes by what is used, not by the capacities above: 24 bytes a record, 16 for the
  // folder, and names and folder path counted twice for their folded twins. That is 120000 + 16 +
  // 2 * 25005 = 170026.
  EXPECT_EQ(vtl_index_bytes(h.idx), 5000u * 24 + 16 + 2 * (5000u * 5 + 5));
  EXPECT_EQ(h.idx->dirs[0].mark, 1);
  // Record name offsets grow strictly with the record index.
  for (uint32_t k = 1; k < 5000; ++k) ASSERT_LT(h.idx->recs[k - 1].name_off, h.idx->recs[k].name_off);
}

}  // namespace
