// The pool filters of the search aids: no block whose entries hold what is
// sought is ever left out, and searches that pass over blocks answer
// exactly as the reference, with blocks far smaller than names, after an
// update, and for every kind of term the scans seek.
#include "index_builder.h"
#include "reference_search.h"
#include "tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <sys/time.h>
#include <vector>

namespace {

// Blocks [c, c2) the runs give for the whole pool, as one flag per block
// (all of them when the runs are inactive: nothing is skipped then).
std::vector<bool> candidates(const vtl::PoolFilter &f, const vtl::Sought &s, uint64_t len) {
  vtl::BlockRuns runs(&f, s, 0, len);
  std::vector<bool> out(f.nblocks, !runs.active());
  if (!runs.active()) return out;
  uint64_t pos = 0, c, c2;
  while (pos < len && runs.next(pos, &c, &c2)) {
    EXPECT_LT(c, c2);
    for (uint64_t k = c; k < c2 && k < f.nblocks; ++k) out[k] = true;
    pos = c2 << f.shift;
  }
  return out;
}

// Random folded pools (names longer than blocks, bytes above 0x7F, names
// repeating parts) and terms taken from their names or made up: every block
// where an entry holding the term starts is a candidate.
TEST(Filter, NoBlockHoldingTheSoughtBytesIsLeftOut) {
  std::mt19937 rng(5);
  const char *parts[] = {"a", "ab", "abc", "x", "report", "\xc3\xa9t\xc3\xa9", "_", "2023",
                         ".png", "zz", "q", "\xff"};
  for (uint32_t shift : {3u, 4u, 6u, 11u}) {
    std::string pool;
    std::vector<uint32_t> offs;
    for (int k = 0; k < 3000; ++k) {
      offs.push_back(static_cast<uint32_t>(pool.size()));
      const int n = 1 + static_cast<int>(rng() % (k % 50 ? 3 : 12));
      for (int j = 0; j < n; ++j) pool += parts[rng() % 12];
      if (k % 5 == 0)  // a rare word
        for (int j = 0; j < 4; ++j) pool += static_cast<char>('a' + rng() % 26);
      pool += '\0';
    }
    vtl::PoolFilter f;
    ASSERT_TRUE(vtl::build_filter(pool.data(), pool.size(), offs.size(), offs.data(),
                                  sizeof(uint32_t), shift, &f));
    ASSERT_NE(f.first, nullptr);
    // Each block's first entry.
    for (uint64_t k = 0; k <= f.nblocks; ++k) {
      uint32_t want = static_cast<uint32_t>(offs.size());
      for (size_t i = 0; i < offs.size(); ++i)
        if ((offs[i] >> shift) >= k) {
          want = static_cast<uint32_t>(i);
          break;
        }
      ASSERT_EQ(f.first[k], want) << "block " << k << " shift " << shift;
    }
    std::vector<std::string> terms{"a", "b", "ab", "bc", "abc", "cab", "report", "port_",
                                   "\xc3\xa9", "t\xc3\xa9", "\xff", "zzq", "qzz", ".pngx"};
    for (int k = 0; k < 40; ++k) {  // pieces of names, across their parts
      const uint32_t i = offs[rng() % offs.size()];
      const std::string name(pool.data() + i);
      const size_t at = rng() % name.size();
      terms.push_back(name.substr(at, 1 + rng() % 9));
    }
    int active = 0;  // term and kind pairs whose runs skip blocks
    for (const std::string &t : terms) {
      for (bool as_run : {true, false}) {
        vtl::Sought s;
        if (as_run) s.add_run(t.data(), t.size());
        else
          for (char c : t) s.add_byte(c);
        const std::vector<bool> cand = candidates(f, s, pool.size());
        active += vtl::BlockRuns(&f, s, 0, pool.size()).active();
        for (uint32_t i : offs) {
          const std::string name(pool.data() + i);
          bool holds = as_run ? name.find(t) != std::string::npos
                              : std::all_of(t.begin(), t.end(), [&](char c) {
                                  return name.find(c) != std::string::npos;
                                });
          if (holds) {
            ASSERT_TRUE(cand[i >> shift]) << "'" << t << "' at " << i << " shift " << shift;
          }
        }
      }
    }
    EXPECT_GT(active, 3) << "shift " << shift;
    // A byte no name holds: no block at all.
    vtl::Sought none;
    none.add_run("a\x01", 2);
    const std::vector<bool> cand = candidates(f, none, pool.size());
    EXPECT_EQ(std::count(cand.begin(), cand.end(), true), 0);
    vtl::free_filter(&f);
  }
}

// A filter built from an older one over a pool that kept its first entries
// (and dropped, changed or added others behind them) equals one built anew,
// wherever the kept part ends.
TEST(Filter, AFilterBuiltFromAnOldOneEqualsANewOne) {
  std::mt19937 rng(3);
  auto make = [&](int count, std::string &pool, std::vector<uint32_t> &offs) {
    for (int k = 0; k < count; ++k) {
      offs.push_back(static_cast<uint32_t>(pool.size()));
      const size_t len = 1 + rng() % (k % 40 ? 12 : 90);
      for (size_t j = 0; j < len; ++j) pool += static_cast<char>('a' + rng() % 20);
      pool += '\0';
    }
  };
  std::string a;
  std::vector<uint32_t> aoffs;
  make(4000, a, aoffs);
  vtl::PoolFilter fa;
  ASSERT_TRUE(vtl::build_filter(a.data(), a.size(), aoffs.size(), aoffs.data(), 4, 4, &fa));
  for (size_t keep : {size_t(0), size_t(1), size_t(700), size_t(2500), size_t(3999), size_t(4000)}) {
    std::string b = a.substr(0, keep < aoffs.size() ? aoffs[keep] : a.size());
    std::vector<uint32_t> boffs(aoffs.begin(), aoffs.begin() + static_cast<long>(keep));
    const uint64_t kept = b.size();
    make(static_cast<int>(rng() % 3000), b, boffs);
    vtl::PoolFilter inc, fresh;
    ASSERT_TRUE(vtl::build_filter(b.data(), b.size(), boffs.size(), boffs.data(), 4, 4, &inc,
                                  &fa, kept));
    ASSERT_TRUE(vtl::build_filter(b.data(), b.size(), boffs.size(), boffs.data(), 4, 4, &fresh));
    ASSERT_EQ(inc.nblocks, fresh.nblocks);
    EXPECT_EQ(memcmp(inc.bytes, fresh.bytes, 256 * inc.words * 8), 0) << keep;
    EXPECT_EQ(memcmp(inc.grams, fresh.grams, vtl::kGramBits * inc.words * 8), 0) << keep;
    EXPECT_EQ(memcmp(inc.first, fresh.first, (inc.nblocks + 1) * 4), 0) << keep;
    vtl::free_filter(&inc);
    vtl::free_filter(&fresh);
  }
  vtl::free_filter(&fa);
}

// Offsets that do not increase leave the filter without its entry map, so
// nothing is skipped.
TEST(Filter, UnorderedOffsetsSkipNothing) {
  const std::string pool("abc\0def\0ghi\0", 12);
  const uint32_t offs[] = {0, 8, 4};
  vtl::PoolFilter f;
  ASSERT_TRUE(vtl::build_filter(pool.data(), pool.size(), 3, offs, sizeof(uint32_t), 2, &f));
  EXPECT_EQ(f.first, nullptr);
  vtl::Sought s;
  s.add_run("def", 3);
  EXPECT_FALSE(vtl::BlockRuns(&f, s, 0, pool.size()).active());
  vtl::free_filter(&f);
}

// Names made of parts longer and shorter than the blocks, with capitals
// (the folded pool is filtered), bytes above 0x7F and folders whose paths
// hold the terms (class 3, fuzzy and wildcard path matches).
void fill(BuiltIndex &b, uint32_t seed, int count) {
  std::mt19937 rng(seed);
  // Common parts, and rare ones (rare bytes make fuzzy terms take the gate).
  const char *parts[] = {"e",   "Con",    "report_final_version", "\xc3\xa9t\xc3\xa9",
                         ".PNG", "Invoice", "pdf",                 "_",
                         "2023", "readme", "x",                    "o"};
  const char *rare[] = {"Mixerbench", "q", "z", "Qu\xc3\x80iz"};
  // A few folders whose paths hold terms, each with few records (two of
  // them fold alike), among many plain ones.
  std::vector<uint32_t> dirs;
  for (const char *p : {"/home/Invoices", "/srv/\xc3\xa9t\xc3\xa9", "/q/u/i/z", "/a/Mixer",
                        "/data/pdf/old", "/w/x", "/home/INVOICES"})
    dirs.push_back(b.dir(p));
  std::vector<uint32_t> plain{b.dir("/")};
  for (int k = 0; k < 40; ++k) plain.push_back(b.dir("/d/" + std::to_string(k)));
  std::string name;
  for (int k = 0; k < count; ++k) {
    name.clear();
    const int n = 1 + static_cast<int>(rng() % 3);
    for (int j = 0; j < n; ++j) name += parts[rng() % 12];
    if (rng() % 61 == 0) name.insert(rng() % (name.size() + 1), rare[rng() % 4]);
    const uint32_t d = rng() % 8 ? plain[rng() % plain.size()] : dirs[rng() % dirs.size()];
    vtl::add_rec(b.idx, name.data(), name.size(), d, rng() % 3000,
                 1500000000 + rng() % 500, k % 11 ? vtl::kFile : vtl::kFolder);
  }
  vtl::rebuild_byte_freq(b.idx);
}

struct Query {
  const char *text;
  int mode;
};

const Query kQueries[] = {
    {"mixerbench", 0},  {"q", 0},          {"pd", 0},          {"\xc3\xa9", 0},
    {"t\xc3\xa9t", 0},  {"invoice pdf", 0}, {"pdf invoice", 0}, {"final_v", 0},
    {"nowhere", 0},     {"2023.png", 0},   {"*.png", 1},       {"e?port*", 1},
    {"q*z", 1},         {"*/pdf/*", 1},    {"qz", 2},          {"iz", 2},
    {"rdme", 2},        {"\x80z", 2},      {"uiz", 2},      {"Con", 0},
};

// Every query under every sort, both directions, limits 1, 5 and 600,
// against the reference, with the pool scans (no walk) at 1 to 3 threads.
void expect_reference_rows(const vtl_index *idx) {
  const std::vector<ref::Rec> recs = ref::records(idx);
  for (int names_first : {0, 1}) {
    vtl::search_hooks().fuzzy_names = names_first;
    for (const Query &qq : kQueries) {
      for (int32_t sort : {0, 1, 2, 3, 4}) {
        for (int asc : {1, 0}) {
          for (int32_t limit : {1, 5, 600}) {
            vtl_query q = make_query(qq.text, qq.mode);
            q.sort = sort;
            q.ascending = asc;
            const std::vector<uint32_t> want = ref::search(recs, q, limit);
            for (int t : {1, 3}) {
              vtl::search_hooks().threads = t;
              ASSERT_EQ(run(idx, q, limit), want)
                  << "'" << qq.text << "' mode " << qq.mode << " sort " << sort << " asc " << asc
                  << " limit " << limit << " threads " << t;
            }
          }
        }
      }
    }
  }
}

TEST(Filter, SearchesOverSmallBlocksGiveTheReferenceRows) {
  for (int shift : {3, 5, 8}) {
    SeamGuard g;
    vtl::search_hooks().filter_shift = shift;
    vtl::search_hooks().walk = -1;
    BuiltIndex b;
    fill(b, static_cast<uint32_t>(shift), 5000);
    // Deleted records (left by a compaction that could not allocate) keep
    // their names in the pool; the scans pass over them.
    if (shift == 5)
      for (uint64_t i = 0; i < b.idx->nrec; i += 13) b.idx->recs[i].name_off = vtl::kNone;
    ASSERT_EQ(vtl_index_prepare(b.idx, nullptr), 0);
    const vtl::Aids *a = vtl::current_aids(b.idx);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->names.first, nullptr);
    ASSERT_NE(a->dirs.first, nullptr);
    ASSERT_EQ(a->names.shift, static_cast<uint32_t>(shift));
    // Rare bytes: fuzzy "qz" is judged through its gate.
    vtl::Terms terms;
    vtl::cut_terms("qz", 0, &terms);
    vtl_query gq = make_query("qz", VTL_MODE_FUZZY);
    vtl::Matcher m;
    vtl::make_matcher(b.idx, &gq, terms, &m);
    ASSERT_TRUE(m.has_gate);
    expect_reference_rows(b.idx);
  }
}

// The records under marked folders, listed through the aids, are those
// whose folder is marked, in index order; too many give no list.
TEST(Filter, RecordsUnderMarkedFoldersAreListedInOrder) {
  BuiltIndex b;
  fill(b, 9, 5000);
  for (uint64_t i = 0; i < b.idx->nrec; i += 17) b.idx->recs[i].name_off = vtl::kNone;
  ASSERT_EQ(vtl_index_prepare(b.idx, nullptr), 0);
  const vtl::Aids &a = *vtl::current_aids(b.idx);
  const uint64_t ndir = b.idx->ndir;
  std::vector<uint64_t> bits((ndir + 63) / 64);
  auto mark = [&](std::initializer_list<uint32_t> ds) {
    std::fill(bits.begin(), bits.end(), 0);
    for (uint32_t d : ds) bits[d / 64] |= 1ull << (d % 64);
  };
  // Folders 0 and 6 have the same folded path; 41 and 47 are plain ones.
  for (auto ds : {std::initializer_list<uint32_t>{0}, {6}, {0, 6}, {2, 4, 47}, {41}, {}}) {
    mark(ds);
    std::vector<uint32_t> want;
    for (uint64_t i = 0; i < b.idx->nrec; ++i) {
      const uint32_t d = b.idx->recs[i].parent;
      if (b.idx->recs[i].name_off != vtl::kNone && (bits[d / 64] >> (d % 64) & 1))
        want.push_back(static_cast<uint32_t>(i));
    }
    uint32_t *got;
    uint64_t n;
    ASSERT_TRUE(vtl::records_under(a, bits.data(), b.idx->nrec, &got, &n));
    EXPECT_EQ(std::vector<uint32_t>(got, got + n), want);
    free(got);
    if (!want.empty()) {
      EXPECT_FALSE(vtl::records_under(a, bits.data(), want.size() - 1, &got, &n));
      EXPECT_EQ(got, nullptr);
    }
  }
}

// The filter's rows and entry map, as vectors.
struct Rows {
  std::vector<uint64_t> bytes, grams;
  std::vector<uint32_t> first;
  bool operator==(const Rows &) const = default;
};
Rows rows_of(const vtl::PoolFilter &f) {
  Rows r;
  if (!f.first) return r;
  r.bytes.assign(f.bytes, f.bytes + 256 * f.words);
  r.grams.assign(f.grams, f.grams + vtl::kGramBits * f.words);
  r.first.assign(f.first, f.first + f.nblocks + 1);
  return r;
}

// An update (files gone, added, a folder gone) keeps the filters true to
// the pools: they equal filters built anew, and searches answer like the
// reference.
TEST(Filter, AnUpdateKeepsTheFiltersTrue) {
  SeamGuard g;
  vtl::search_hooks().filter_shift = 4;
  vtl::search_hooks().walk = -1;
  TempTree t;
  t.dir("docs/Invoices");
  t.dir("gone/pdf");
  for (int k = 0; k < 200; ++k) t.file("docs/report" + std::to_string(k) + ".pdf", k, 1000 + k);
  for (int k = 0; k < 200; ++k) t.file("docs/Invoices/q" + std::to_string(k) + "z", k, 2000);
  for (int k = 0; k < 30; ++k) t.file("gone/pdf/mixerbench" + std::to_string(k), k, 5);
  struct timeval old[2] = {{100000, 0}, {100000, 0}};
  for (const char *d : {"docs", "docs/Invoices", "gone", "gone/pdf"}) utimes(t.path(d).c_str(), old);
  BuiltIndex b;
  const char *root = t.root().c_str();
  ASSERT_EQ(vtl_index_scan(b.idx, &root, 1, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(vtl_index_prepare(b.idx, nullptr), 0);

  for (int k = 0; k < 200; k += 3) remove(t.path("docs/report" + std::to_string(k) + ".pdf").c_str());
  for (int k = 0; k < 100; ++k) t.file("docs/Invoices/new_mixerbench" + std::to_string(k), k, 3000);
  for (int k = 0; k < 30; ++k) remove(t.path("gone/pdf/mixerbench" + std::to_string(k)).c_str());
  rmdir(t.path("gone/pdf").c_str());
  const std::string docs = t.path("docs"), inv = t.path("docs/Invoices"), gone = t.path("gone");
  const char *dirs[] = {docs.c_str(), inv.c_str(), gone.c_str()};
  vtl_update u{};
  u.dirs = dirs;
  u.ndirs = 3;
  ASSERT_GT(vtl_index_update(b.idx, &u), 0);
  const vtl::Aids *a = vtl::current_aids(b.idx);
  ASSERT_NE(a, nullptr);
  const Rows names = rows_of(a->names), folders = rows_of(a->dirs);
  EXPECT_FALSE(names.first.empty());
  vtl::drop_aids(b.idx);
  ASSERT_EQ(vtl_index_prepare(b.idx, nullptr), 0);
  a = vtl::current_aids(b.idx);
  EXPECT_TRUE(names == rows_of(a->names));
  EXPECT_TRUE(folders == rows_of(a->dirs));

  // Files only added: the blocks before them are kept from the old filter.
  for (int k = 0; k < 50; ++k) t.file("docs/late_quiz" + std::to_string(k), k, 4000);
  const char *one[] = {docs.c_str()};
  u.dirs = one;
  u.ndirs = 1;
  ASSERT_GT(vtl_index_update(b.idx, &u), 0);
  a = vtl::current_aids(b.idx);
  ASSERT_NE(a, nullptr);
  const Rows names2 = rows_of(a->names), folders2 = rows_of(a->dirs);
  vtl::drop_aids(b.idx);
  ASSERT_EQ(vtl_index_prepare(b.idx, nullptr), 0);
  a = vtl::current_aids(b.idx);
  EXPECT_TRUE(names2 == rows_of(a->names));
  EXPECT_TRUE(folders2 == rows_of(a->dirs));

  const std::vector<ref::Rec> recs = ref::records(b.idx);
  const Query queries[] = {{"mixerbench", 0}, {"invoices", 0}, {"pdf", 0}, {"qz", 2},
                           {"q*z", 1},        {"report pdf", 0}, {"gone", 0}};
  for (const Query &qq : queries) {
    for (int32_t sort : {0, 2, 3}) {
      for (int32_t limit : {5, 600}) {
        vtl_query q = make_query(qq.text, qq.mode);
        q.sort = sort;
        ASSERT_EQ(run(b.idx, q, limit), ref::search(recs, q, limit))
            << qq.text << " sort " << sort << " limit " << limit;
      }
    }
  }
}

}  // namespace
