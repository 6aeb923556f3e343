// The search: arguments, modes end to end, filters, every sort column, the
// folder-path pass, the best rows of every match, indexes holding deleted records,
// concurrent searches, and differential checks against find(1).
#include "index_builder.h"
#include "reference_search.h"
#include "tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// ---- Arguments -----------------------------------------------------------------------

TEST(Search, BadArgumentsReturnZeroAndKeepTheLastTime) {
  BuiltIndex b;
  uint32_t d = b.dir("/x");
  for (int k = 0; k < 2000; ++k) b.rec("file" + std::to_string(k), d);
  vtl_query q = make_query("file");
  uint32_t out[8];
  // All 2000 names hold "file", so the return value is the number of rows written, capped by the
  // limit of 8, not the number of matches.
  ASSERT_EQ(vtl_index_search(b.idx, &q, out, 8), 8u);
  // The time of the one valid search is kept so that the exact comparison at the end fails if a
  // rejected call overwrites it.
  const double before = vtl_last_search_ms();
  EXPECT_GE(before, 0.0);
  EXPECT_EQ(vtl_index_search(nullptr, &q, out, 8), 0u);
  EXPECT_EQ(vtl_index_search(b.idx, nullptr, out, 8), 0u);
  EXPECT_EQ(vtl_index_search(b.idx, &q, nullptr, 8), 0u);
  EXPECT_EQ(vtl_index_search(b.idx, &q, out, 0), 0u);
  EXPECT_EQ(vtl_index_search(b.idx, &q, out, -5), 0u);
  EXPECT_EQ(vtl_last_search_ms(), before);
}

TEST(Search, AnEmptyIndexFindsNothing) {
  BuiltIndex b;
  vtl_query q = make_query("");
  EXPECT_TRUE(run(b.idx, q).empty());
  q = make_query("a", VTL_MODE_WILDCARD);
  EXPECT_TRUE(run(b.idx, q).empty());
  EXPECT_GE(vtl_last_search_ms(), 0.0);
}

TEST(Search, ANullOrSpacesOnlyQueryMatchesEveryRecordWithClassZero) {
  BuiltIndex b;
  uint32_t d = b.dir("/x");
  // "b" is added before "a", so a result left in record order would come out as b, a, c and fail.
  b.rec("b", d);
  b.rec("a", d);
  b.folder("c", d);
  // The cast gives the list one element type; a bare nullptr beside string literals could not be
  // deduced.
  for (const char *text : {static_cast<const char *>(nullptr), "", "    "}) {
    for (int mode : {0, 1, 2, 7}) {
      vtl_query q = make_query(text, mode);
      // All class 0, so the name decides the order.
      EXPECT_EQ(names_of(b.idx, run(b.idx, q)), (Strings{"a", "b", "c"}));
    }
  }
}

// ---- Modes end to end -------------------------------------------------------------

TEST(Search, SubstringRanksTheNameThenItsStartThenAnywhere) {
  BuiltIndex b;
  uint32_t d = b.dir("/home/me/Docs");
  // The records go in worst match first, so the expected order is the exact reverse of the record
  // order and cannot come about without ranking.
  b.rec("old_readme.txt", d);
  b.rec("Readme.md", d);
  b.rec("README", d);
  b.rec("unrelated", d);
  vtl_query q = make_query("readme");
  EXPECT_EQ(names_of(b.idx, run(b.idx, q)),
            (Strings{"README", "Readme.md", "old_readme.txt"}));
  q.keep_case = 1;  // names are compared folded, so a capital matches nothing
  q.text = "README";
  EXPECT_TRUE(run(b.idx, q).empty());
  // With keep_case set, a lower-case term still finds "README" and "Readme.md", which shows that
  // the flag stops the folding of the term and not that of the names.
  q.text = "readme";
  EXPECT_EQ(run(b.idx, q).size(), 3u);
}

TEST(Search, AFurtherTermMayMatchTheFolderPathButTheFirstOnlyInAShortResult) {
  BuiltIndex b;
  uint32_t y2023 = b.dir("/docs/2023");
  uint32_t report = b.dir("/docs/report");
  // This record has "report" in its name and "2023" in its folder path; the next one is the other
  // way round. Only the first therefore counts as a name match for "report 2023", since the first
  // term must be in the name for that.
  b.rec("report.pdf", y2023);
  b.rec("2023.txt", report);
  vtl_query q = make_query("report 2023");
  // Limit 1: one name hit is not short, so only the name matches count.
  EXPECT_EQ(paths_of(b.idx, run(b.idx, q, 1)), (Strings{"/docs/2023/report.pdf"}));
  // A larger limit adds the folder-path match after it, with class 3.
  EXPECT_EQ(paths_of(b.idx, run(b.idx, q, 10)),
            (Strings{"/docs/2023/report.pdf", "/docs/report/2023.txt"}));
}

TEST(Search, WildcardPatternsMatchWholeNamesOrFolderPaths) {
  BuiltIndex b;
  uint32_t p = b.dir("/p");
  uint32_t src = b.dir("/p/src", p);
  uint32_t lib = b.dir("/p/src/lib", src);
  b.rec("notes.MD", p);
  b.rec("notes.md.txt", p);
  b.rec("abc", p);
  b.rec("ac", p);
  b.rec("abbc", p);
  b.rec("main.c", src);
  b.rec("util.c", lib);
  b.folder("deep", lib);
  // This name and "a*b" below hold a literal '*', to check that such a byte in a name is treated
  // as an ordinary character.
  b.rec("*notes.md", src);
  b.rec("a*b", src);
  auto names = [&](const char *text, int32_t sort = VTL_SORT_NAME) {
    vtl_query q = make_query(text, VTL_MODE_WILDCARD);
    q.sort = sort;
    return names_of(b.idx, run(b.idx, q));
  };
  EXPECT_EQ(names("*.md"), (Strings{"*notes.md", "notes.MD"}));
  EXPECT_EQ(names("a?c"), (Strings{"abc"}));
  // Ten records were added with rec and folder. The three folders made with dir are there to be
  // pointed at and are not hits themselves.
  EXPECT_EQ(names("*").size(), 10u);
  // A '*' in the pattern stays a wildcard where the name holds a '*'.
  EXPECT_EQ(names("a*"), (Strings{"a*b", "abbc", "abc", "ac"}));
  // A pattern has to cover the whole name: "abc" and "abbc" also hold an a followed by a b, but
  // they end in c.
  EXPECT_EQ(names("a*b"), (Strings{"a*b"}));
  EXPECT_EQ(names("?notes*"), (Strings{"*notes.md"}));
  // Folder paths carry no trailing slash, so "/p/src" has nothing to match the "/" after "src",
  // while "/p/src/lib" does.
  EXPECT_EQ(names("*/src/*"), (Strings{"deep", "util.c"}));  // not main.c in src itself
  EXPECT_EQ(names("*.c"), (Strings{"main.c", "util.c"}));
  // A term with a "/" can only match a folder path; one without, only a name.
  EXPECT_EQ(names("*/p* *.c", VTL_SORT_RELEVANCE), (Strings{"main.c", "util.c"}));
  EXPECT_EQ(names("*/lib *", VTL_SORT_RELEVANCE), (Strings{"deep", "util.c"}));
  // Without a "/" the pattern is compared with names alone, and "lib" occurs just in a folder
  // path.
  EXPECT_TRUE(names("*lib*").empty());
}

TEST(Search, FuzzyFindsLettersInOrder) {
  BuiltIndex b;
  uint32_t d = b.dir("/Music");
  b.rec("readme.md", d);
  b.rec("mdr", d);
  b.rec("song.mp3", d);
  // In "readme.md" the letters r, d, m appear in that order. "mdr" has the same letters in the
  // wrong order, and "song.mp3" has no r.
  vtl_query q = make_query("rdm", VTL_MODE_FUZZY);
  EXPECT_EQ(names_of(b.idx, run(b.idx, q)), (Strings{"readme.md"}));
  q.text = "msc";  // only the folder path /music has m, s, c in order
  EXPECT_EQ(run(b.idx, q).size(), 3u);
  // Every term has to be met. "msc" is met by the folder path all three records share, but s, n, g
  // in order are found in "song.mp3" alone, which leaves one hit.
  q.text = "sng msc";  // song.mp3 on its name, so class 2 ahead of the others
  EXPECT_EQ(names_of(b.idx, run(b.idx, q)), (Strings{"song.mp3"}));
  q.text = "rdm";
  q.mode = 42;  // any mode other than 0 and 1 is fuzzy
  EXPECT_EQ(names_of(b.idx, run(b.idx, q)), (Strings{"readme.md"}));
}

// ---- Filters ------------------------------------------------------------------------

struct FilterRow {
  const char *what;
  // A plain function pointer, so just lambdas without captures fit here.
  void (*set)(vtl_query &);
  // The order is that of folded names: "report.pdf" comes before "REPORT2.PDF" because '.' sorts
  // before '2', and before "report.pdf." because a prefix sorts first.
  Strings names;  // sorted by name
};

TEST(Search, FiltersLeaveOutWhatTheRequestExcludes) {
  BuiltIndex b;
  uint32_t d = b.dir("/f");
  // The week filters cut at now minus 7 days: the record 3 days old falls inside, those 10 and 30
  // days old fall outside.
  const int64_t day = 86400, now = 1700000000;
  b.rec("report.pdf", d, 100, now);
  b.rec("REPORT2.PDF", d, 5000, now - 3 * day);
  // This name starts with its one dot and the next ends in a dot. The "pdf" row expects neither,
  // so neither counts as having the extension pdf.
  b.rec(".pdf", d, 10, now);
  b.rec("report.pdf.", d, 10, now);
  b.rec("archive.tar.gz", d, 1000000, now - 30 * day);
  b.rec("photo.jpg", d, 2000, now - 10 * day);
  b.rec("old.txt", d, 1, -100);  // before 1970: stored as 0
  // The name ends in ".pdf", yet the "pdf" row leaves it out, because an extension filter passes
  // no folders. In the size rows the folder behaves like a tiny file: it passes a maximum of 10
  // and fails a minimum of 100.
  b.folder("folder.pdf", d, now);
  b.rec("link", d, 7, now, vtl::kLink);  // a link to a folder is no folder
  const FilterRow rows[] = {
      {"all", [](vtl_query &) {},
       {".pdf", "archive.tar.gz", "folder.pdf", "link", "old.txt", "photo.jpg", "report.pdf",
        "report.pdf.", "REPORT2.PDF"}},
      {"files only", [](vtl_query &q) { q.kind = VTL_KIND_FILES; },
       {".pdf", "archive.tar.gz", "link", "old.txt", "photo.jpg", "report.pdf", "report.pdf.",
        "REPORT2.PDF"}},
      {"folders only", [](vtl_query &q) { q.kind = VTL_KIND_DIRS; }, {"folder.pdf"}},
      {"unknown kind is all", [](vtl_query &q) { q.kind = 9; },
       {".pdf", "archive.tar.gz", "folder.pdf", "link", "old.txt", "photo.jpg", "report.pdf",
        "report.pdf.", "REPORT2.PDF"}},
      {"pdf", [](vtl_query &q) { q.exts = "pdf"; }, {"report.pdf", "REPORT2.PDF"}},
      {"pdf;jpg", [](vtl_query &q) { q.exts = "pdf;jpg"; },
       {"photo.jpg", "report.pdf", "REPORT2.PDF"}},
      {"tar.gz", [](vtl_query &q) { q.exts = "tar.gz"; }, {"archive.tar.gz"}},
      {"empty exts", [](vtl_query &q) { q.exts = ""; },
       {".pdf", "archive.tar.gz", "folder.pdf", "link", "old.txt", "photo.jpg", "report.pdf",
        "report.pdf.", "REPORT2.PDF"}},
      {"min size 2000", [](vtl_query &q) { q.min_size = 2000; },
       {"archive.tar.gz", "photo.jpg", "REPORT2.PDF"}},
      {"max size 10", [](vtl_query &q) { q.max_size = 10; },
       {".pdf", "folder.pdf", "link", "old.txt", "report.pdf."}},
      {"size 100..5000", [](vtl_query &q) { q.min_size = 100; q.max_size = 5000; },
       {"photo.jpg", "report.pdf", "REPORT2.PDF"}},
      {"last week", [](vtl_query &q) { q.mtime_min = 1700000000 - 7 * 86400; },
       {".pdf", "folder.pdf", "link", "report.pdf", "report.pdf.", "REPORT2.PDF"}},
      {"older than a week", [](vtl_query &q) { q.mtime_max = 1700000000 - 7 * 86400; },
       {"archive.tar.gz", "old.txt", "photo.jpg"}},
      {"files of the last week over 50 bytes",
       [](vtl_query &q) {
         // The filters must hold together. ".pdf" (10 bytes) and "link" (7 bytes) fail on size,
         // "folder.pdf" fails on kind, and "archive.tar.gz" is large enough but 30 days old.
         q.kind = VTL_KIND_FILES;
         q.min_size = 50;
         q.mtime_min = 1700000000 - 7 * 86400;
       },
       {"report.pdf", "REPORT2.PDF"}},
  };
  for (const FilterRow &r : rows) {
    for (const char *text : {"", "r"}) {  // the filters apply the same in every path
      vtl_query q = make_query(text);
      q.sort = VTL_SORT_NAME;
      r.set(q);
      Strings want;
      // For "r" the expected list is narrowed to names holding that letter. This is enough because
      // the one folder path, "/f", has no r, so the folder-path pass can add nothing.
      for (const std::string &n : r.names)
        if (!text[0] || ref::fold(n).find(text) != std::string::npos) want.push_back(n);
      EXPECT_EQ(names_of(b.idx, run(b.idx, q)), want) << r.what << ", query '" << text << "'";
    }
  }
}

// ---- Ordering --------------------------------------------------------------------------

TEST(Search, EveryColumnSortsBothWaysWithTheRecordIndexAsLastTieBreak) {
  BuiltIndex b;
  uint32_t a = b.dir("/a");
  // The capital matters: as raw bytes 'Z' sorts before 'a', but the path order below expects "/a"
  // first, so folder paths are compared folded.
  uint32_t z = b.dir("/Z");
  uint32_t r0 = b.rec("same", z, 10, 300);
  uint32_t r1 = b.rec("same", a, 10, 100);
  uint32_t r2 = b.rec("Same", a, 20, 100);
  uint32_t r3 = b.rec("other", z, 5, 200);
  uint32_t r4 = b.rec("same", vtl::kNone, 20, 300);  // no folder: the empty path
  uint32_t r5 = b.rec("samesame", a, 10, 0);
  struct Row {
    int32_t sort;
    // Expected record numbers in ascending order. By path, for instance, r4 comes first with its
    // empty path, then the three in "/a" by name, then "other" and "same" in "/Z".
    std::vector<uint32_t> asc;
  };
  // Relevance for "same": names equal to the term (class 0) come first, then
  // the one that starts with it (class 1); "other" does not match.
  const Row rows[] = {
      {VTL_SORT_NAME, {r3, r0, r1, r2, r4, r5}},
      {VTL_SORT_PATH, {r4, r1, r2, r5, r3, r0}},
      {VTL_SORT_SIZE, {r3, r0, r1, r5, r2, r4}},
      {VTL_SORT_MTIME, {r5, r1, r2, r3, r0, r4}},
      {VTL_SORT_RELEVANCE, {r0, r1, r2, r4, r5}},
      {-3, {r0, r1, r2, r4, r5}},  // unknown columns rank by relevance
  };
  for (const Row &row : rows) {
    // Relevance needs a term, since an empty query puts every record in class 0. The other columns
    // use the empty query so that "other" takes part as well.
    vtl_query q = make_query(row.sort == VTL_SORT_RELEVANCE || row.sort == -3 ? "same" : "");
    q.sort = row.sort;
    EXPECT_EQ(run(b.idx, q), row.asc) << "sort " << row.sort << " ascending";
    q.ascending = 0;
    // Descending order is the exact reverse, ties included: the record index is reversed along
    // with the column. By time that gives r4, r0, r3, r2, r1, r5.
    std::vector<uint32_t> desc(row.asc.rbegin(), row.asc.rend());
    EXPECT_EQ(run(b.idx, q), desc) << "sort " << row.sort << " descending";
  }
}

TEST(Search, AnEmptyNameSortsFirstByName) {
  // Scans never record one, but a damaged file may hold one.
  BuiltIndex b;
  uint32_t a = b.dir("/a");
  uint32_t r0 = b.rec("bee", a, 1, 1);
  uint32_t r1 = b.rec("", a, 1, 1);
  uint32_t r2 = b.rec("Abe", a, 1, 1);
  // The same order is expected before and after vtl_index_prepare. The unprepared round has to
  // come first, because nothing in the loop undoes the preparation.
  for (bool aids : {false, true}) {
    if (aids) {
      ASSERT_EQ(vtl_index_prepare(b.idx, nullptr), 0);
    }
    vtl_query q = make_query("");
    q.sort = VTL_SORT_NAME;
    EXPECT_EQ(run(b.idx, q), (std::vector<uint32_t>{r1, r2, r0})) << "aids " << aids;
  }
}

TEST(Search, OnlyTheLimitBestAreReturnedInOrder) {
  BuiltIndex b;
  uint32_t d = b.dir("/many");
  std::mt19937 rng(3);
  // 3000 records share at most 500 names, 50 sizes and 20 times, so every column has long runs of
  // equal keys and the cut at the limit often falls inside one.
  for (int k = 0; k < 3000; ++k)
    b.rec("n" + std::to_string(rng() % 500), d, rng() % 50, rng() % 20);
  SeamGuard g;
  vtl::search_hooks().threads = 3;
  for (int32_t sort : {0, 1, 2, 3, 4}) {
    for (int asc : {0, 1}) {
      // The limits run from a single row to 4000, which is more than the 3000 records, so the last
      // one returns every match in full order.
      for (int32_t limit : {1, 7, 100, 1400, 1500, 1600, 4000}) {
        // With sort 0 the term "n1" yields different classes, since it equals the name "n1" but is
        // just the start of "n10". The other sorts use the empty query, so all 3000 records
        // compete.
        vtl_query q = make_query(sort ? "" : "n1");
        q.sort = sort;
        q.ascending = asc;
        EXPECT_EQ(run(b.idx, q, limit), ref::search(b.idx, q, limit))
            << "sort " << sort << " asc " << asc << " limit " << limit;
      }
    }
  }
}

// ---- Short results ------------------------------------------------------------------

TEST(Search, AShortSubstringResultIsCompletedFromFolderPaths) {
  BuiltIndex b;
  uint32_t home = b.dir("/home");
  uint32_t photos = b.dir("/home/Photos", home);
  uint32_t trip = b.dir("/home/Photos/Trip", photos);
  for (int k = 0; k < 20; ++k) b.rec("photo" + std::to_string(100 + k) + ".jpg", home);
  b.rec("img_1.jpg", photos);
  b.rec("img_2.jpg", trip);
  b.rec("photo_in_photos.jpg", photos);  // judged by its name, not twice
  b.rec("notes.txt", home);
  vtl_query q = make_query("photo");
  std::vector<uint32_t> hits = run(b.idx, q, 100);
  // 23 is the 20 numbered photos, "photo_in_photos.jpg" by its name, and the two images found
  // through their folder path. Counting that photo a second time through its folder would give 24.
  ASSERT_EQ(hits.size(), 23u);
  // Matches by folder path have a worse class than any name match, so under relevance they are the
  // last two rows.
  Strings tail = names_of(b.idx, {hits.end() - 2, hits.end()});
  EXPECT_EQ(tail, (Strings{"img_1.jpg", "img_2.jpg"}));
  // The pass adds only records whose further terms match too.
  q.text = "photo trip";
  // "img_2.jpg" meets both terms through "/home/Photos/Trip". The records with "photo" in their
  // names have "trip" neither in the name nor in the folder path.
  EXPECT_EQ(names_of(b.idx, run(b.idx, q, 100)), (Strings{"img_2.jpg"}));
  // Not in wildcard or fuzzy mode, nor for a query without terms.
  q = make_query("photo", VTL_MODE_FUZZY);
  EXPECT_EQ(run(b.idx, q, 100).size(), 23u);  // fuzzy finds the path itself
  q = make_query("*photo*", VTL_MODE_WILDCARD);
  // 21 is the 20 numbered photos and "photo_in_photos.jpg"; the two images are missing because a
  // pattern without "/" never looks at folder paths.
  EXPECT_EQ(run(b.idx, q, 100).size(), 21u);
}

TEST(Search, EnoughNameHitsSkipTheFolderPathPass) {
  BuiltIndex b;
  uint32_t home = b.dir("/home");
  uint32_t photos = b.dir("/home/photos", home);
  for (int k = 0; k < 500; ++k) b.rec("photo" + std::to_string(k), home);
  // This record matches through its folder path alone and would sort ahead of every "photo" name,
  // so the first row tells whether the folder-path pass ran.
  b.rec("aaa_first_by_name", photos);
  vtl_query q = make_query("photo");
  q.sort = VTL_SORT_NAME;
  std::vector<uint32_t> hits = run(b.idx, q, 100);
  ASSERT_EQ(hits.size(), 100u);
  EXPECT_EQ(vtl_index_name(b.idx, hits[0]), std::string("photo0"));
  // Just below the limit the pass runs, and that name sorts first.
  hits = run(b.idx, q, 501);
  ASSERT_EQ(hits.size(), 501u);
  EXPECT_EQ(vtl_index_name(b.idx, hits[0]), std::string("aaa_first_by_name"));
}

// ---- The best rows of every match ------------------------------------------------------

TEST(Search, TheBestRowsComeFromEveryMatchWhateverTheSlices) {
  BuiltIndex b;
  uint32_t d = b.dir("/cap");
  // Four slices of 1000; names fall and sizes grow as records go on, so the
  // best rows lie at the end of every slice, behind thousands of matches.
  for (int k = 0; k < 4000; ++k) {
    char name[16];
    // The zero padding makes the text order equal to the number order. Record 0 is "f09999" and
    // record 3999 is "f06000", so the last record has the smallest name.
    snprintf(name, sizeof name, "f%05d", 9999 - k);
    b.rec(name, d, static_cast<uint64_t>(k));
  }
  SeamGuard g;
  vtl::search_hooks().threads = 4;
  vtl_query q = make_query("f");
  q.sort = VTL_SORT_NAME;
  std::vector<uint32_t> hits = run(b.idx, q, 10);
  ASSERT_EQ(hits.size(), 10u);
  for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(hits[k], 3999 - k);
  // Wildcard and fuzzy visits keep the best the same way.
  for (int mode : {1, 2}) {
    q.mode = mode;
    // Every name starts with "f0", so both patterns match all 4000 records and the same ten rows
    // are expected as for the substring search.
    q.text = mode == 1 ? "f*" : "f0";
    EXPECT_EQ(run(b.idx, q, 10), hits) << "mode " << mode;
  }
  // The largest files, whichever slice holds them.
  q = make_query("");
  q.sort = VTL_SORT_SIZE;
  q.ascending = 0;
  // Sizes equal the record numbers here, so the three largest files are the last three records.
  EXPECT_EQ(run(b.idx, q, 3), (std::vector<uint32_t>{3999, 3998, 3997}));
  // More threads than records: one record each.
  vtl::search_hooks().threads = 64;
  EXPECT_EQ(run(b.idx, q, 4000).size(), 4000u);
}

// Names, folders, sizes and times drawn so that every sort has long runs of
// equal keys (tie-breaks) and many more matches than the largest limit.
void fill_mixed(BuiltIndex &b) {
  std::mt19937 rng(41);
  const char *parts[] = {"report", "Photo", "a", "e", "con", "fig", ".png", ".PDF", "_", "-",
                         "2023", "x", "read", "me", "q", "z"};
  std::vector<uint32_t> dirs{b.dir("/")};
  for (const char *p : {"/home", "/home/Photos", "/home/Photos/Trip", "/srv/data", "/srv/e",
                        "/usr/lib/report", "/a", "/zz/config"})
    dirs.push_back(b.dir(p));
  std::string name;
  for (int k = 0; k < 9000; ++k) {
    name.clear();
    // A name is one to three parts joined without a separator, so a term can also match across the
    // seam between two parts.
    const int n = 1 + static_cast<int>(rng() % 3);
    for (int j = 0; j < n; ++j) name += parts[rng() % 16];
    if (k % 97 == 0) name = "e";  // exact matches of a one-letter term
    // About one size in four and one time in three is 0, which makes the long runs of ties; every
    // eleventh record, starting with the first, is a folder.
    vtl::add_rec(b.idx, name.data(), name.size(), dirs[rng() % dirs.size()], rng() % 4 ? rng() % 5000 : 0,
                 rng() % 3 ? 1500000000 + rng() % 1000 : 0, k % 11 ? vtl::kFile : vtl::kFolder);
  }
  // The names went in directly through add_rec, so the byte frequencies are rebuilt once after the
  // loop, before any search uses the index.
  vtl::rebuild_byte_freq(b.idx);
}

TEST(Search, RowsEqualTheHeadOfAFullSortOfEveryMatch) {
  BuiltIndex b;
  fill_mixed(b);
  struct Query {
    const char *text;
    int mode;
    int kind;
  };
  const Query queries[] = {
      {"", 0, 1},       {"e", 0, 0},        {"e", 0, 2},     {"report", 0, 0},
      {"photo trip", 0, 0}, {"config", 0, 0}, {"png", 0, 1},   {"a con", 0, 0},
      {"*.png", 1, 0},  {"*e*", 1, 0},      {"rdm", 2, 0},   {"qz", 2, 0},
      // Path matches (class 3) rank first when descending: a record is
      // judged unless even its best class could not enter.
      {"*/trip", 1, 0}, {"e", 2, 0},
  };
  // The records for the reference search are read once, up front; nothing in the loops changes the
  // index.
  const std::vector<ref::Rec> recs = ref::records(b.idx);
  SeamGuard g;
  for (const Query &qq : queries) {
    for (int32_t sort : {0, 1, 2, 3, 4}) {
      for (int asc : {1, 0}) {
        for (int32_t limit : {1, 5, 600, 4000}) {
          vtl_query q = make_query(qq.text, qq.mode);
          q.kind = qq.kind;
          q.sort = sort;
          q.ascending = asc;
          // One expected list serves all four thread counts, since the way the records are split
          // among threads must not change a single row, ties included.
          const std::vector<uint32_t> want = ref::search(recs, q, limit);
          for (int threads : {1, 2, 3, 16}) {
            vtl::search_hooks().threads = threads;
            ASSERT_EQ(run(b.idx, q, limit), want)
                << "'" << qq.text << "' mode " << qq.mode << " kind " << qq.kind << " sort "
                << sort << " asc " << asc << " limit " << limit << " threads " << threads;
          }
        }
      }
    }
  }
}

// ---- Deleted records --------------------------------------------------------------------

void *no_memory(size_t) { return nullptr; }

TEST(Search, StaysSoundWhileDeletedRecordsRemainAfterAFailedCompaction) {
  TempTree t;
  std::mt19937 rng(5);
  const char *words[] = {"alpha", "Beta", "gamma", "delta", "photo", "report", "x"};
  for (const char *sub : {"one", "two", "three"}) {
    t.dir(sub);
    for (int k = 0; k < 150; ++k)
      t.file(std::string(sub) + "/" + words[rng() % 7] + "_" + std::to_string(k) + "." +
                 (k % 3 ? "txt" : "pdf"),
             k, 1600000000 + k);
  }
  t.dir("photos/deep");
  // This file's name has no "photo" in it, so a search for that term can reach it through its
  // folder path alone.
  t.file("photos/deep/img.jpg");
  BuiltIndex b;
  const char *root = t.root().c_str();
  ASSERT_EQ(vtl_index_scan(b.idx, &root, 1, nullptr, nullptr, nullptr), 0);
  const uint64_t before = vtl_index_count(b.idx);

  // Re-index two folders (one changed on disk) while compaction cannot
  // allocate: their old records stay, marked deleted, between the others.
  for (uint32_t i = 0; i < before; ++i) {
    std::string p = vtl_index_path(b.idx, i);
    // rfind with position 0 tests whether the path starts with the prefix. The trailing slash
    // keeps the folder "two" itself from being unlinked, and the break stops after one file.
    if (p.rfind(t.path("two/"), 0) == 0) {
      ASSERT_EQ(unlink(p.c_str()), 0);
      break;
    }
  }
  // With one file removed and one added, "two" again holds 150 files.
  t.file("two/new_photo_report.txt");
  SeamGuard g;
  // The allocator always returns null, so compaction fails and the replaced records stay in the
  // array with name_off set to kNone.
  vtl::reindex_hooks().pool_alloc = no_memory;
  std::string one = t.path("one"), two = t.path("two");
  const char *dirs[] = {one.c_str(), two.c_str()};
  ASSERT_GT(vtl_index_reindex_dirs(b.idx, dirs, 2), 0);
  // One file went and one came, so a compacted index would have the same count as before. A larger
  // count proves that the old records are still there.
  ASSERT_GT(vtl_index_count(b.idx), before);
  uint64_t deleted = 0;
  for (uint64_t i = 0; i < b.idx->nrec; ++i) deleted += b.idx->recs[i].name_off == vtl::kNone;
  // The 150 old file records of "one" and the 150 of "two" are marked; "three" and "photos" were
  // not re-indexed.
  ASSERT_EQ(deleted, 300u);

  const char *texts[] = {"",      "photo",       "a",        "x",     "report txt", "PHOTO one",
                         "_1",    "new_photo",   "one",      "three", "zzz",        "pdf a",
                         "alpha", "delta_14.pdf"};
  for (uint64_t threads : {1, 2, 3, 4, 7, 16}) {
    vtl::search_hooks().threads = static_cast<int>(threads);
    for (const char *text : texts) {
      for (int mode : {0, 1, 2}) {
        for (int32_t limit : {5, 50, 4000}) {
          // The stars go around the whole text, so a text with a space becomes two patterns:
          // "report txt" turns into "*report" and "txt*".
          std::string pattern = mode == 1 ? std::string("*") + text + "*" : text;
          vtl_query q = make_query(pattern.c_str(), mode);
          // One sort column is drawn per combination instead of trying all five; the fixed seed
          // makes a failing draw repeatable.
          q.sort = static_cast<int32_t>(rng() % 5);
          std::vector<uint32_t> hits = run(b.idx, q, limit);
          ASSERT_EQ(hits, ref::search(b.idx, q, limit))
              << "threads " << threads << " text '" << pattern << "' mode " << mode
              << " limit " << limit;
          std::set<uint32_t> seen(hits.begin(), hits.end());
          // The set drops duplicates, so equal sizes mean that no record was returned twice.
          ASSERT_EQ(seen.size(), hits.size());
          for (uint32_t i : hits) ASSERT_NE(b.idx->recs[i].name_off, vtl::kNone);
        }
      }
    }
  }
}

TEST(Search, NamesSharingPoolBytesAreEachFound) {
  // A file may point a name into the tail of another one ("abcdef" and
  // "def" sharing bytes); offsets still increase, so it loads. Both names
  // hold "de" and both are hits.
  BuiltIndex b;
  uint32_t d = b.dir("/odd");
  b.rec("abcdef", d);
  b.rec("xyz", d);
  b.rec("defx", d);
  // Offset 3 skips "abc" in the first name. One occurrence of "de" in the pool now belongs to
  // records 0 and 1, and both must be reported even when a slice boundary falls between them.
  b.idx->recs[1].name_off = 3;  // now "def", inside "abcdef"
  for (int threads : {1, 2, 3}) {
    SeamGuard g;
    vtl::search_hooks().threads = threads;
    vtl_query q = make_query("de");
    q.sort = VTL_SORT_NAME;
    EXPECT_EQ(run(b.idx, q), (std::vector<uint32_t>{0, 1, 2})) << threads << " threads";
  }
  // Folder paths sharing bytes: "/odd/in" and, pointing at its tail, "/in".
  uint32_t in = b.dir("/odd/in", d);
  uint32_t tail = b.dir("/zz", d);
  // Adding 4 skips "/odd", so this folder's path reads "/in" from the tail of the other one. No
  // name holds "in", so both hits below must come through the folder paths.
  b.idx->dirs[tail].path_off = b.idx->dirs[in].path_off + 4;
  b.rec("kid", in);
  b.rec("kid2", tail);
  vtl_query q = make_query("in");
  EXPECT_EQ(paths_of(b.idx, run(b.idx, q)), (Strings{"/odd/in/kid", "/in/kid2"}));
}

TEST(Search, OffsetsOutOfOrderNeverReadOutsideThePoolOrRepeatAHit) {
  BuiltIndex b;
  uint32_t d = b.dir("/mixed");
  std::mt19937 rng(13);
  for (int k = 0; k < 400; ++k) b.rec("item" + std::to_string(k % 37) + "x", d);
  // Swapping offsets between random records breaks the rule that offsets rise with the record
  // number, so a position in the pool no longer tells which record it belongs to by order.
  for (int k = 0; k < 60; ++k) std::swap(b.idx->recs[rng() % 400].name_off,
                                         b.idx->recs[rng() % 400].name_off);
  b.idx->recs[7].name_off = static_cast<uint32_t>(b.idx->names_len + 10);  // beyond the pool
  b.idx->recs[9].name_off = vtl::kNone;
  SeamGuard g;
  for (int threads : {1, 2, 5}) {
    vtl::search_hooks().threads = threads;
    for (const char *text : {"item1", "x", "item", "m3"}) {
      vtl_query q = make_query(text);
      std::vector<uint32_t> hits = run(b.idx, q);
      std::set<uint32_t> seen(hits.begin(), hits.end());
      EXPECT_EQ(seen.size(), hits.size()) << text;
      // Record 7 points beyond the pool and record 9 is marked deleted. The term "x" also occurs
      // in the folder path "/mixed", so they must not come in that way either.
      EXPECT_EQ(seen.count(7) + seen.count(9), 0u) << text;
      for (uint32_t i : hits)
        EXPECT_NE(std::string(vtl_index_name(b.idx, i)).find(text), std::string::npos) << text;
    }
  }
}

// ---- Concurrency ------------------------------------------------------------------------

TEST(Search, ConcurrentSearchesOnOneHandleAgree) {
  BuiltIndex b;
  uint32_t d = b.dir("/c");
  uint32_t e = b.dir("/c/Sub", d);
  std::mt19937 rng(9);
  for (int k = 0; k < 20000; ++k)
    b.rec("name" + std::to_string(rng() % 10000) + (k % 2 ? ".txt" : ".md"), k % 3 ? d : e,
          rng() % 1000, rng() % 1000);
  struct Case {
    const char *text;
    int mode;
    int32_t sort;
  };
  const Case cases[] = {{"name1", 0, 0}, {"*.md", 1, 3}, {"n9t", 2, 1}, {"sub 12", 0, 2},
                        {"", 0, 4}};
  std::vector<std::vector<uint32_t>> want;
  for (const Case &c : cases) {
    vtl_query q = make_query(c.text, c.mode);
    q.sort = c.sort;
    want.push_back(run(b.idx, q, 300));
    // An empty expected list would let the comparison in the threads pass without proving
    // anything.
    ASSERT_FALSE(want.back().empty()) << c.text;
  }
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int th = 0; th < 6; ++th) {
    // th is captured by value because the loop goes on changing it. The rest is captured by
    // reference and stays alive until the joins below.
    threads.emplace_back([&, th] {
      for (int round = 0; round < 20; ++round) {
        // Neighbouring threads run different cases at the same round number, so searches of
        // different modes and sorts overlap on the one handle. In 20 rounds each thread runs each
        // of the five cases four times.
        size_t k = static_cast<size_t>(th + round) % (sizeof cases / sizeof cases[0]);
        vtl_query q = make_query(cases[k].text, cases[k].mode);
        q.sort = cases[k].sort;
        if (run(b.idx, q, 300) != want[k]) ++bad;
        (void)vtl_last_search_ms();
      }
    });
  }
  for (auto &th : threads) th.join();
  // Threads just count mismatches in the atomic; the check itself is made here, after all of them
  // have been joined.
  EXPECT_EQ(bad.load(), 0);
}

// ---- Differential checks on a generated tree ----------------------------------------------

// Runs a command and returns its NUL-separated output lines.
std::set<std::string> lines_of(const std::string &cmd) {
  std::set<std::string> out;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return out;
  std::string cur;
  // An int and not a char, so that EOF stays distinct from a byte of value 0xFF.
  int c;
  while ((c = fgetc(p)) != EOF) {
    // A file name may hold a newline but never a NUL, so NUL is the one separator that cannot
    // split a name. Bytes after the last NUL are dropped.
    if (c == '\0') {
      out.insert(cur);
      cur.clear();
    } else {
      cur += static_cast<char>(c);
    }
  }
  pclose(p);
  return out;
}

// Builds a random tree on disk, scans it into an index and lists it a second time with nftw. The
// constructor checks that both agree, so the tests can take entries as the truth about what the
// index holds.
struct GeneratedTree {
  TempTree t;
  BuiltIndex b;
  std::vector<std::pair<std::string, std::string>> entries;  // folder path, name

  GeneratedTree() {
    std::mt19937 rng(2024);
    const char *parts[] = {"Report", "photo", "a", "b", "ab", "ABC", "read", "me",
                           "x",      "\xC3\xA9t\xC3\xA9", "_", "-", " ", "2023", "src"};
    const char *exts[] = {".txt", ".md", ".MD", ".pdf", ".tar.gz", "", ".c", "."};
    auto word = [&](int n) {
      std::string w;
      for (int k = 0; k < n; ++k) w += parts[rng() % 15];
      return w;
    };
    std::vector<std::string> folders{""};
    for (int k = 0; k < 3000; ++k) {
      // This reference points into folders, and the push_back below may move the elements, so
      // parent must not be used after it. That is why rel is built first.
      const std::string &parent = folders[rng() % folders.size()];
      std::string name = word(1 + static_cast<int>(rng() % 3));
      if (k % 7 == 0) {
        std::string rel = parent.empty() ? name : parent + "/" + name;
        // mkdir fails when the name is already taken; such a folder is then not offered as a
        // parent a second time.
        if (mkdir(t.path(rel).c_str(), 0755) == 0) folders.push_back(rel);
      } else {
        name += exts[rng() % 8];
        t.file(parent.empty() ? name : parent + "/" + name);
      }
    }
    const char *root = t.root().c_str();
    EXPECT_EQ(vtl_index_scan(b.idx, &root, 1, nullptr, nullptr, nullptr), 0);
    // The tree as the file system lists it, independently of the scan.
    static std::vector<std::string> walked;
    walked.clear();
    nftw(root, [](const char *p, const struct stat *, int, FTW *f) {
      // Level 0 is the root itself, which the index does not list. FTW_PHYS keeps the walk from
      // following symbolic links.
      if (f->level > 0) walked.push_back(p);
      return 0;
    }, 32, FTW_PHYS);
    for (const std::string &p : walked) {
      size_t slash = p.rfind('/');
      entries.emplace_back(p.substr(0, slash), p.substr(slash + 1));
    }
    std::set<std::string> indexed;
    for (uint32_t i = 0; i < vtl_index_count(b.idx); ++i) indexed.insert(vtl_index_path(b.idx, i));
    EXPECT_EQ(indexed, std::set<std::string>(walked.begin(), walked.end()));
  }
  std::set<std::string> hits(const char *text, int mode) {
    vtl_query q = make_query(text, mode);
    // The limit is far above the 3000 entries the tree can have, so no hit is cut off and whole
    // sets can be compared.
    std::vector<uint32_t> idx = run(b.idx, q, 60000);
    Strings p = paths_of(b.idx, idx);
    return std::set<std::string>(p.begin(), p.end());
  }
};

// A space separates terms, so the patterns and terms below hold none (the
// tree's names do).
TEST(Differential, WildcardHitsEqualFindInameUnderTheCLocale) {
  GeneratedTree g;
  ASSERT_GT(g.entries.size(), 2500u);
  const char *patterns[] = {"*",         "*.md",   "*.MD",    "a?c*",  "*report*",
                            "*photo*.pdf", "?",      "??",      "*a*b*", "*.tar.gz",
                            "*\xC3\xA9*",  "*?.",    "*2023?*", "ab*",   "*_*-*",
                            "*.",     "?????",   "*e*e*", "read*me*"};
  for (const char *pat : patterns) {
    // The single quotes keep the shell from expanding the pattern. In the C locale find folds
    // ASCII letters only and counts bytes, so the two-byte é takes two '?'. The option -mindepth 1
    // leaves out the root, and -print0 gives the separator lines_of expects.
    std::string cmd = "LC_ALL=C find '" + g.t.root() + "' -mindepth 1 -iname '" + pat +
                      "' -print0";
    std::set<std::string> want = lines_of(cmd);
    EXPECT_EQ(g.hits(pat, VTL_MODE_WILDCARD), want) << "pattern " << pat;
  }
}

TEST(Differential, ALoadedIndexAnswersLikeTheOneThatWasSaved) {
  GeneratedTree g;
  // The file is written into the tree after the scan, so it is not itself in the index.
  std::string file = g.t.path("saved.vtl");
  ASSERT_EQ(vtl_index_save(g.b.idx, file.c_str()), 0);
  vtl_index *loaded = vtl_index_load(file.c_str());
  ASSERT_NE(loaded, nullptr);
  for (const char *text : {"a", "report 2023", "", "*.md", "rdm"}) {
    for (int mode : {0, 1, 2}) {
      vtl_query q = make_query(text, mode);
      // Record numbers are compared and not just paths, so loading must also keep the order of the
      // records.
      EXPECT_EQ(run(loaded, q), run(g.b.idx, q)) << text << " mode " << mode;
    }
  }
  vtl_index_free(loaded);
}

TEST(Differential, SubstringHitsEqualAPlainByteSearchOverFoldedNames) {
  GeneratedTree g;
  const char *terms[] = {"a", "report", "PHOTO", "\xC3\xA9t", "2023", ".md", "b-", "zz",
                         "abc"};
  for (const char *term : terms) {
    std::string lt = ref::fold(term);
    std::set<std::string> names, via_path;
    for (const auto &[dir, name] : g.entries) {
      // An entry goes into one of the two sets, the name being tried first. The folder is the full
      // absolute path, so a term that occurs in the path of the temporary root puts all the
      // remaining entries into via_path.
      if (ref::fold(name).find(lt) != std::string::npos) names.insert(dir + "/" + name);
      else if (ref::fold(dir).find(lt) != std::string::npos) via_path.insert(dir + "/" + name);
    }
    // Below the limit the folder-path pass adds the records under matching
    // folders; the name hits come first under relevance.
    vtl_query q = make_query(term);
    Strings got = paths_of(g.b.idx, run(g.b.idx, q, 60000));
    // The rows are split after as many as there are name matches. The min keeps the iterator
    // inside the result when fewer rows came back, so the test fails on the comparison and does
    // not read past the end.
    std::set<std::string> head(got.begin(), got.begin() + std::min(got.size(), names.size()));
    std::set<std::string> tail(got.begin() + std::min(got.size(), names.size()), got.end());
    EXPECT_EQ(head, names) << "term " << term;
    EXPECT_EQ(tail, via_path) << "term " << term;
  }
}

}  // namespace
