// Search aids (vtl_index_prepare): searches with current aids, with aids a
// change made stale, and without any answer exactly as the reference that
// sorts every match, whichever way the search goes (rank keys over the
// slices, or the walk in the sort order).
#include "index_builder.h"
#include "reference_search.h"
#include "tree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/time.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// 12,000 names built from a few parts, so one-letter terms match most of
// them, some terms match names equal to them (class 0), many begin with
// them (class 1), more hold them inside (class 2), and folder paths hold
// them too (class 3 in a short result, wildcard and fuzzy path matches).
// Sizes and times repeat a lot (ties broken by the record index).
void fill(BuiltIndex &b, uint32_t seed, int count) {
  std::mt19937 rng(seed);
  const char *parts[] = {"e", "a", "con", "Config", "s", "report", "Photo", ".png", ".PDF",
                         "_", "2023", "x", "read", "me", "quiz", "z"};
  std::vector<uint32_t> dirs{b.dir("/")};
  for (const char *p : {"/home", "/home/Photos", "/home/Photos/Trip", "/srv/e", "/srv/Con",
                        "/usr/lib/report", "/a", "/zz/config", "/q/u/i/z"})
    dirs.push_back(b.dir(p));
  std::string name;
  for (int k = 0; k < count; ++k) {
    name.clear();
    const int n = 1 + static_cast<int>(rng() % 3);
    for (int j = 0; j < n; ++j) name += parts[rng() % 16];
    if (k % 89 == 0) name = k % 2 ? "e" : "con";  // exact names
    vtl::add_rec(b.idx, name.data(), name.size(), dirs[rng() % dirs.size()],
                 rng() % 4 ? rng() % 3000 : 0, rng() % 3 ? 1500000000 + rng() % 500 : 0,
                 k % 13 ? vtl::kFile : vtl::kFolder);
  }
  vtl::rebuild_byte_freq(b.idx);
}

struct Query {
  const char *text;
  int mode;
  int kind;
};

// Common one-letter terms, terms with every class, several terms, filters,
// wildcard and fuzzy terms, rare terms (the walk gives up on them) and an
// empty text.
const Query kQueries[] = {
    {"e", 0, 0},       {"a", 0, 1},       {"s", 0, 2},     {"con", 0, 0},
    {"config", 0, 0},  {"photo trip", 0, 0}, {"e png", 0, 0}, {"quiz", 0, 0},
    {"", 0, 1},        {"*e*", 1, 0},     {"*.png", 1, 0}, {"c*", 1, 2},
    {"*/trip", 1, 0},  {"rme", 2, 0},     {"qz", 2, 0},    {"e", 2, 0},
    {"srve", 2, 1},    {"hme", 2, 2},     // matched mostly by folder paths, filtered
    {"c?n* *.png", 1, 0},                 // every wildcard term must match the name
};

// Every query, sort, direction and limit against the reference, with the
// given walk setting and thread counts.
void expect_reference_rows(const vtl_index *idx, int walk, std::initializer_list<int> threads) {
  const std::vector<ref::Rec> recs = ref::records(idx);
  SeamGuard g;
  vtl::search_hooks().walk = walk;
  for (const Query &qq : kQueries) {
    for (int32_t sort : {0, 1, 2, 3, 4}) {
      for (int asc : {1, 0}) {
        for (int32_t limit : {1, 5, 600, 4000}) {
          vtl_query q = make_query(qq.text, qq.mode);
          q.kind = qq.kind;
          q.sort = sort;
          q.ascending = asc;
          const std::vector<uint32_t> want = ref::search(recs, q, limit);
          for (int t : threads) {
            vtl::search_hooks().threads = t;
            ASSERT_EQ(run(idx, q, limit), want)
                << "'" << qq.text << "' mode " << qq.mode << " kind " << qq.kind << " sort " << sort
                << " asc " << asc << " limit " << limit << " threads " << t << " walk " << walk;
          }
        }
      }
    }
  }
}

TEST(Aids, PrepareAnswersForItsArgumentsAndOnlyOnce) {
  EXPECT_EQ(vtl_index_prepare(nullptr, nullptr), -1);
  BuiltIndex empty;
  EXPECT_EQ(vtl_index_prepare(empty.idx, nullptr), 0);
  EXPECT_TRUE(run(empty.idx, make_query("a")).empty());

  BuiltIndex b;
  fill(b, 1, 2000);
  const int32_t raised = 1;
  EXPECT_EQ(vtl_index_prepare(b.idx, &raised), 1);
  EXPECT_EQ(vtl::current_aids(b.idx), nullptr);
  EXPECT_EQ(vtl_index_prepare(b.idx, nullptr), 0);
  const vtl::Aids *a = vtl::current_aids(b.idx);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(vtl_index_prepare(b.idx, nullptr), 0);
  EXPECT_EQ(vtl::current_aids(b.idx), a);  // current: not built again
}

// The memory estimate counts the aids: at least their eight words a record
// once built, also when a change has made them stale (they are still
// held), and nothing once they are dropped.
TEST(Aids, TheMemoryEstimateCountsThem) {
  BuiltIndex b;
  fill(b, 3, 3000);
  const uint64_t bare = vtl_index_bytes(b.idx);
  ASSERT_EQ(vtl_index_prepare(b.idx, nullptr), 0);
  const uint64_t aids = vtl_index_bytes(b.idx) - bare;
  EXPECT_GE(aids, 3000u * 8 * sizeof(uint32_t));
  b.rec("late", 0, 1, 1);
  ASSERT_EQ(vtl::current_aids(b.idx), nullptr);
  const uint64_t one_more = vtl_index_bytes(b.idx);
  EXPECT_EQ(one_more, bare + 24 + 2 * 5 + aids);
  vtl::drop_aids(b.idx);
  EXPECT_EQ(vtl_index_bytes(b.idx), one_more - aids);
}

TEST(Aids, RanksAndOrdersFollowTheSortKeys) {
  BuiltIndex b;
  uint32_t z = b.dir("/Z"), a = b.dir("/a"), a2 = b.dir("/A");  // "/a" and "/A" fold alike
  b.rec("same", z, 10, 300);
  b.rec("same", a, 10, 100);
  b.rec("Same", a2, 20, 100);
  b.rec("other", z, 5, 200);
  b.rec("same", vtl::kNone, 20, 300);
  b.rec("b", a2, 0, 0);
  b.rec("samesame", a, 10, 0);
  ASSERT_EQ(vtl_index_prepare(b.idx, nullptr), 0);
  const vtl::Aids &x = *vtl::current_aids(b.idx);
  ASSERT_EQ(x.nlive, 7u);
  auto order = [](const uint32_t *p) { return std::vector<uint32_t>(p, p + 7); };
  EXPECT_EQ(order(x.by_name), (std::vector<uint32_t>{5, 3, 0, 1, 2, 4, 6}));
  // The empty path first; "/a" and "/A" are one folder path, ordered by name.
  EXPECT_EQ(order(x.by_path), (std::vector<uint32_t>{4, 5, 1, 2, 6, 3, 0}));
  EXPECT_EQ(order(x.by_size), (std::vector<uint32_t>{5, 3, 0, 1, 6, 2, 4}));
  EXPECT_EQ(order(x.by_mtime), (std::vector<uint32_t>{5, 6, 1, 2, 3, 0, 4}));
  for (uint32_t p = 0; p < 7; ++p) {
    EXPECT_EQ(x.name_rank[x.by_name[p]], p);
    EXPECT_EQ(x.path_rank[x.by_path[p]], p);
  }
  // The shelf: the folded names in name order, each behind a NUL.
  const char shelf[] = "\0b\0other\0same\0same\0same\0same\0samesame";
  ASSERT_NE(x.shelf.bytes, nullptr);
  EXPECT_EQ(std::string(x.shelf.bytes, x.shelf.len), std::string(shelf, sizeof shelf));
  const uint64_t at[] = {1, 3, 9, 14, 19, 24, 29, sizeof shelf};
  for (uint64_t r = 0; r <= 7; ++r) EXPECT_EQ(vtl::shelf_at(x.shelf, 7, r), at[r]) << r;
}

// Walks in the name order seek on the shelf: names of many lengths (ranks
// far from the shelf's marks), bytes of 0x80 and above, terms whose first
// place is at a name's start or end, probes with and without the NULs
// around a name, and fuzzy terms; the walk always tried, forwards and
// backwards, against the reference.
TEST(Aids, WalksOnTheShelfGiveTheReferenceRows) {
  BuiltIndex b;
  std::mt19937 rng(17);
  const char *parts[] = {"\xc3\xa9t\xc3\xa9", "a", "c", "Con", "png", ".", "x", "\xe2\x82\xac", "zz",
                         "readme", "q"};
  const uint32_t d = b.dir("/d"), c = b.dir("/con");
  std::string name;
  for (int k = 0; k < 9000; ++k) {
    name.clear();
    const int n = 1 + static_cast<int>(rng() % 5);
    for (int j = 0; j < n; ++j) name += parts[rng() % 11];
    vtl::add_rec(b.idx, name.data(), name.size(), k % 3 ? d : c, rng() % 100, rng() % 50,
                 k % 7 ? vtl::kFile : vtl::kFolder);
  }
  vtl::rebuild_byte_freq(b.idx);
  ASSERT_EQ(vtl_index_prepare(b.idx, nullptr), 0);
  ASSERT_NE(vtl::current_aids(b.idx)->shelf.bytes, nullptr);
  const std::vector<ref::Rec> recs = ref::records(b.idx);
  SeamGuard g;
  vtl::search_hooks().walk = 1;
  const Query queries[] = {{"\xc3\xa9", 0, 0}, {"con", 0, 1},     {"png x", 0, 0},
                           {"a?c*", 1, 0},       {"*.png", 1, 0},   {"c*g", 1, 2},
                           {"*\xe2\x82\xac*", 1, 0}, {"rdme", 2, 0}, {"\xa9q", 2, 0}};
  for (const Query &qq : queries) {
    for (int32_t sort : {0, 1}) {
      for (int asc : {1, 0}) {
        for (int32_t limit : {1, 5, 600}) {
          vtl_query q = make_query(qq.text, qq.mode);
          q.kind = qq.kind;
          q.sort = sort;
          q.ascending = asc;
          const std::vector<uint32_t> want = ref::search(recs, q, limit);
          for (int t : {1, 3}) {
            vtl::search_hooks().threads = t;
            ASSERT_EQ(run(b.idx, q, limit), want) << "'" << qq.text << "' sort " << sort << " asc "
                                                  << asc << " limit " << limit << " threads " << t;
          }
        }
      }
    }
  }
}

// Aids current: the rank keys over the slices (no walk) at 1 to 16
// threads, the walk as the estimate chooses it, and the walk always tried,
// on one thread and with its blocks shared out among several.
TEST(Aids, CurrentAidsGiveTheReferenceRowsEveryWay) {
  BuiltIndex b;
  fill(b, 7, 12000);
  ASSERT_EQ(vtl_index_prepare(b.idx, nullptr), 0);
  ASSERT_NE(vtl::current_aids(b.idx), nullptr);
  expect_reference_rows(b.idx, -1, {1, 2, 3, 16});
  expect_reference_rows(b.idx, 0, {1, 2});
  expect_reference_rows(b.idx, 1, {1, 2, 3, 16});
}

// Deleted records stay behind a compaction that could not allocate: the
// orders keep them at the end, and no walk hands one out.
TEST(Aids, DeletedRecordsAreNeverWalkedOrRanked) {
  BuiltIndex b;
  fill(b, 11, 6000);
  for (uint64_t i = 0; i < b.idx->nrec; i += 3) b.idx->recs[i].name_off = vtl::kNone;
  ASSERT_EQ(vtl_index_prepare(b.idx, nullptr), 0);
  EXPECT_EQ(vtl::current_aids(b.idx)->nlive, 4000u);
  expect_reference_rows(b.idx, 1, {1});
  expect_reference_rows(b.idx, 0, {2});
}

// Records added after the aids were built make them stale: searches go on
// without them and answer for the records as they are now.
TEST(Aids, StaleAidsAreNotUsed) {
  BuiltIndex b;
  fill(b, 5, 6000);
  ASSERT_EQ(vtl_index_prepare(b.idx, nullptr), 0);
  uint32_t d = b.dir("/late");
  for (int k = 0; k < 700; ++k) b.rec(k % 2 ? "e" : "aaa_e", d, 5000 + k, 1);
  EXPECT_EQ(vtl::current_aids(b.idx), nullptr);
  expect_reference_rows(b.idx, 1, {1, 3});
}

// The orders of the handle's current aids.
struct Orders {
  std::vector<uint32_t> name, path, size, mtime, name_rank, path_rank, parent, name_bits;
  std::string shelf;
  bool operator==(const Orders &) const = default;
};
Orders orders_of(const vtl_index *idx) {
  const vtl::Aids *a = vtl::current_aids(idx);
  Orders o;
  if (!a) return o;
  auto v = [&](const uint32_t *p, uint64_t n) { return std::vector<uint32_t>(p, p + n); };
  o = {v(a->by_name, a->nrec), v(a->by_path, a->nrec), v(a->by_size, a->nlive),
       v(a->by_mtime, a->nlive), v(a->name_rank, a->nrec), v(a->path_rank, a->nrec),
       v(a->parent, a->nrec), v(a->name_bits, a->nrec), std::string(a->shelf.bytes, a->shelf.len)};
  // The packed folders are the records' own.
  for (uint64_t i = 0; i < a->nrec; ++i) EXPECT_EQ(o.parent[i], idx->recs[i].parent) << i;
  return o;
}

// A real tree scanned, prepared, then updated: the update brings the aids
// up to date (records gone, added, and a folder's time changed in place),
// so they equal aids built anew, and searches answer like a fresh
// reference. A re-index drops them.
TEST(Aids, AnUpdateBringsTheAidsUpToDate) {
  TempTree t;
  t.dir("docs/e");
  t.dir("gone/deep");
  for (int k = 0; k < 300; ++k) t.file("docs/report" + std::to_string(k) + ".e", k, 1000 + k);
  for (int k = 0; k < 300; ++k) t.file("docs/e/con" + std::to_string(k), 2 * k, 2000 - k);
  for (int k = 0; k < 50; ++k) t.file("gone/deep/e" + std::to_string(k), k, 5);
  // Old folder times, so that the update sees them change.
  struct timeval old[2] = {{100000, 0}, {100000, 0}};
  for (const char *d : {"docs", "docs/e", "gone", "gone/deep"}) utimes(t.path(d).c_str(), old);
  BuiltIndex b;
  const char *root = t.root().c_str();
  ASSERT_EQ(vtl_index_scan(b.idx, &root, 1, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(vtl_index_prepare(b.idx, nullptr), 0);

  for (int k = 0; k < 100; ++k) remove(t.path("docs/report" + std::to_string(k) + ".e").c_str());
  for (int k = 0; k < 200; ++k) t.file("docs/e/new_e" + std::to_string(k), 7 * k, 3000 + k);
  for (int k = 0; k < 50; ++k) remove(t.path("gone/deep/e" + std::to_string(k)).c_str());
  rmdir(t.path("gone/deep").c_str());
  const std::string docs = t.path("docs"), inner = t.path("docs/e"), gone = t.path("gone");
  const char *dirs[] = {docs.c_str(), inner.c_str(), gone.c_str()};
  vtl_update u{};
  u.dirs = dirs;
  u.ndirs = 3;
  ASSERT_GT(vtl_index_update(b.idx, &u), 0);
  ASSERT_NE(vtl::current_aids(b.idx), nullptr);
  const Orders refreshed = orders_of(b.idx);
  vtl::drop_aids(b.idx);
  ASSERT_EQ(vtl_index_prepare(b.idx, nullptr), 0);
  EXPECT_TRUE(refreshed == orders_of(b.idx));

  SeamGuard g;
  for (int walk : {0, 1}) {
    vtl::search_hooks().walk = walk;
    const std::vector<ref::Rec> recs = ref::records(b.idx);
    for (const char *text : {"e", "con", "new", "report", "docs"}) {
      for (int32_t sort : {0, 1, 2, 3, 4}) {
        for (int asc : {1, 0}) {
          for (int32_t limit : {1, 5, 600}) {
            vtl_query q = make_query(text);
            q.sort = sort;
            q.ascending = asc;
            ASSERT_EQ(run(b.idx, q, limit), ref::search(recs, q, limit))
                << text << " sort " << sort << " asc " << asc << " limit " << limit << " walk "
                << walk;
          }
        }
      }
    }
  }

  t.file("docs/late_e", 1, 1);
  const char *one[] = {docs.c_str()};
  ASSERT_GT(vtl_index_reindex_dirs(b.idx, one, 1), 0);
  EXPECT_EQ(vtl::current_aids(b.idx), nullptr);
}

// Searches on several threads while the aids are built and published, and
// after: every answer equals the one without aids.
TEST(Aids, SearchesRunWhileTheAidsArePublished) {
  BuiltIndex b;
  fill(b, 3, 20000);
  struct Case {
    const char *text;
    int mode;
    int32_t sort;
    int asc;
  };
  const Case cases[] = {{"e", 0, 0, 1}, {"con", 0, 1, 0}, {"*e*", 1, 2, 1},
                        {"rme", 2, 3, 0}, {"a", 0, 4, 1}, {"photo trip", 0, 0, 0}};
  std::vector<std::vector<uint32_t>> want;
  for (const Case &c : cases) {
    vtl_query q = make_query(c.text, c.mode);
    q.sort = c.sort;
    q.ascending = c.asc;
    want.push_back(run(b.idx, q, 600));
  }
  std::atomic<bool> built{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int th = 0; th < 4; ++th) {
    threads.emplace_back([&, th] {
      // Until the aids are there, and a few rounds with them.
      for (int round = 0, after = 0; after < 3; ++round) {
        if (built.load()) ++after;
        const Case &c = cases[static_cast<size_t>(th + round) % (sizeof cases / sizeof cases[0])];
        vtl_query q = make_query(c.text, c.mode);
        q.sort = c.sort;
        q.ascending = c.asc;
        if (run(b.idx, q, 600) != want[static_cast<size_t>(&c - cases)]) ++bad;
      }
    });
  }
  EXPECT_EQ(vtl_index_prepare(b.idx, nullptr), 0);
  built.store(true);
  for (auto &th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
