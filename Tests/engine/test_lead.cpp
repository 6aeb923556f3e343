// Wildcard terms that begin with fixed bytes, answered through the name
// order of the search aids (the ranges of names that begin with the term's
// lead, a '?' expanded over the bytes that follow): the rows must be the
// reference's, whichever term leads, whatever the filters, sort, direction,
// limit and thread count, with deleted records left out.
#include "index_builder.h"
#include "reference_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Short names from a small alphabet, so that many begin alike and many end
// right where a '?' of a lead stands ("a", "ab"), names that fold alike
// ("ABC", "abc"), bytes from 0x80 on (UTF-8 "é", a lone 0xFF), extensions
// for the filters, and folders whose paths match the slash terms.
void fill(BuiltIndex &b, uint32_t seed, int count) {
  std::mt19937 rng(seed);
  const char *parts[] = {"a", "A", "b", "c", "C", "ab", "abc", "x", "\xc3\xa9", "\xff",
                         "_", ".png", ".txt", "1", "acme"};
  std::vector<uint32_t> dirs{b.dir("/")};
  for (const char *p : {"/data", "/data/Acme", "/home/ab", "/srv/\xc3\xa9t\xc3\xa9", "/x"})
    dirs.push_back(b.dir(p));
  std::string name;
  for (int k = 0; k < count; ++k) {
    name.clear();
    const int n = 1 + static_cast<int>(rng() % 4);
    for (int j = 0; j < n; ++j) name += parts[rng() % 15];
    if (k % 97 == 0) name = k % 2 ? "a" : "ABC";  // names that end early, names alike
    vtl::add_rec(b.idx, name.data(), name.size(), dirs[rng() % dirs.size()],
                 rng() % 4 ? rng() % 3000 : 0, rng() % 3 ? 1500000000 + rng() % 500 : 0,
                 k % 11 ? vtl::kFile : vtl::kFolder);
  }
  vtl::rebuild_byte_freq(b.idx);
}

struct Query {
  const char *text;
  int keep_case;
};

const Query kQueries[] = {
    {"a?c*", 0},          {"a*", 0},         {"abc*", 0},            {"ab", 0},
    {"a?", 0},            {"a??", 0},        {"a?c", 0},             {"??c*", 0},
    {"?b*", 0},           {"a?c*x", 0},      {"ab*c", 0},            {"a*?.png", 0},
    {"\xc3\xa9*", 0},     {"a\xc3?*", 0},    {"\xff?*", 0},          {"?\xff*", 0},
    {"zzz*", 0},          {"ax?q*", 0},      {"A?C*", 0},            {"A?C*", 1},
    {"a?c* *.png", 0},    {"*x a?*", 0},     {"ab* ?b*", 0},         {"a?c* */acme*", 0},
    {"a?* *\xc3\xa9* c*", 0},
};

struct Filter {
  int kind;
  const char *exts;
  uint64_t min_size;
  int64_t mtime_min;
};

const Filter kFilters[] = {
    {0, nullptr, 0, 0},
    {VTL_KIND_FILES, nullptr, 0, 0},
    {VTL_KIND_DIRS, nullptr, 0, 0},
    {0, "png;txt", 0, 0},
    {0, nullptr, 1500, 1500000200},
};

// Every query, filter, sort, direction and limit against the reference,
// with the given lead setting and thread counts (the walk kept out, so that
// the slices answer where the lead is not taken).
void expect_reference_rows(const vtl_index *idx, int lead, std::initializer_list<int> threads) {
  const std::vector<ref::Rec> recs = ref::records(idx);
  SeamGuard g;
  vtl::search_hooks().walk = -1;
  vtl::search_hooks().lead = lead;
  for (const Query &qq : kQueries) {
    for (const Filter &f : kFilters) {
      for (int32_t sort : {0, 1, 2, 3, 4}) {
        for (int asc : {1, 0}) {
          vtl_query q = make_query(qq.text, VTL_MODE_WILDCARD);
          q.keep_case = qq.keep_case;
          q.kind = f.kind;
          q.exts = f.exts;
          q.min_size = f.min_size;
          q.mtime_min = f.mtime_min;
          q.sort = sort;
          q.ascending = asc;
          // The reference's rows under a smaller limit are a prefix of these.
          const std::vector<uint32_t> all = ref::search(recs, q, 4000);
          for (int32_t limit : {1, 5, 600, 4000}) {
            const std::vector<uint32_t> want(
                all.begin(), all.begin() + std::min<size_t>(all.size(), static_cast<size_t>(limit)));
            for (int t : threads) {
              vtl::search_hooks().threads = t;
              ASSERT_EQ(run(idx, q, limit), want)
                  << "'" << qq.text << "' case " << qq.keep_case << " kind " << f.kind << " exts "
                  << (f.exts ? f.exts : "") << " size " << f.min_size << " sort " << sort
                  << " asc " << asc << " limit " << limit << " threads " << t << " lead " << lead;
            }
          }
        }
      }
    }
  }
}

TEST(Lead, WildcardLeadsGiveTheReferenceRows) {
  BuiltIndex b;
  fill(b, 3, 8000);
  ASSERT_EQ(vtl_index_prepare(b.idx, nullptr), 0);
  ASSERT_NE(vtl::current_aids(b.idx), nullptr);
  // The fixture has what the cases are about: many hits, and names that end
  // where the '?' of "a?" stands.
  EXPECT_GT(ref::search(b.idx, make_query("a?c*", VTL_MODE_WILDCARD), 4000).size(), 600u);
  EXPECT_GT(ref::search(b.idx, make_query("a", VTL_MODE_WILDCARD), 4000).size(), 10u);
  expect_reference_rows(b.idx, 1, {1, 3});
  expect_reference_rows(b.idx, 0, {2});
  expect_reference_rows(b.idx, -1, {1});
}

// Random patterns over the bytes the names are made of, a '?' or a fixed
// byte first, forced through the name order: the reference's rows.
TEST(Lead, RandomLeadsGiveTheReferenceRows) {
  BuiltIndex b;
  fill(b, 21, 3000);
  ASSERT_EQ(vtl_index_prepare(b.idx, nullptr), 0);
  const std::vector<ref::Rec> recs = ref::records(b.idx);
  SeamGuard g;
  vtl::search_hooks().walk = -1;
  vtl::search_hooks().lead = 1;
  std::mt19937 rng(5);
  const char bytes[] = {'a', 'b', 'c', 'x', '\xc3', '\xa9', '\xff', '_', '?', '*', '*', '*'};
  for (int round = 0; round < 400; ++round) {
    std::string text(1, "ab?\xc3"[rng() % 4]);
    const int len = static_cast<int>(rng() % 6);
    for (int k = 0; k < len; ++k) text += bytes[rng() % 12];
    vtl_query q = make_query(text.c_str(), VTL_MODE_WILDCARD);
    q.sort = static_cast<int32_t>(rng() % 5);
    q.ascending = static_cast<int32_t>(rng() % 2);
    q.kind = static_cast<int32_t>(rng() % 3);
    const int32_t limit = rng() % 2 ? 5 : 600;
    vtl::search_hooks().threads = 1 + static_cast<int>(rng() % 3);
    ASSERT_EQ(run(b.idx, q, limit), ref::search(recs, q, limit))
        << "'" << text << "' sort " << q.sort << " asc " << q.ascending << " kind " << q.kind
        << " limit " << limit;
  }
}

// Deleted records stay behind a compaction that could not allocate, at the
// end of the name order: the ranges never reach them.
TEST(Lead, DeletedRecordsAreNeverRanked) {
  BuiltIndex b;
  fill(b, 9, 4000);
  for (uint64_t i = 0; i < b.idx->nrec; i += 3) b.idx->recs[i].name_off = vtl::kNone;
  ASSERT_EQ(vtl_index_prepare(b.idx, nullptr), 0);
  ASSERT_EQ(vtl::current_aids(b.idx)->nlive, b.idx->nrec - (b.idx->nrec + 2) / 3);
  expect_reference_rows(b.idx, 1, {1, 2});
}

}  // namespace
