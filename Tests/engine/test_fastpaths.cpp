// The vectorised and split-up paths against the plain rules they stand for:
// folding and byte counting at every length and alignment, the finder and
// the wildcard probe on texts long enough for their 16-byte blocks, and the
// loader on an index large enough to load its name pool on a second thread.
#include "index_builder.h"
#include "internal.h"
#include "query.h"
#include "reference_search.h"
#include "vtl_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tree.h"

namespace {

// ---- Folding and counting ---------------------------------------------------------

TEST(FastPaths, FoldingMatchesTheByteRuleAtEveryLengthAndAlignment) {
  // Every byte value, twice, in a scrambled order.
  std::string src;
  for (int round = 0; round < 2; ++round)
    for (int b = 0; b < 256; ++b) src += static_cast<char>((b * 167 + round * 89) & 0xFF);
  for (size_t len = 0; len <= 80; ++len) {
    for (size_t at = 0; at < 16; ++at) {
      std::string want = src.substr(at, len);
      for (char &c : want) c = vtl::fold_byte(c);
      // Separate buffers, the destination at another alignment.
      std::vector<char> dst(len + 32, '#');
      vtl::fold_bytes(dst.data() + (at + 5) % 16, src.data() + at, len);
      EXPECT_EQ(std::string(dst.data() + (at + 5) % 16, len), want) << len << " at " << at;
      EXPECT_EQ(dst[(at + 5) % 16 + len], '#') << "wrote past the end: " << len;
      // In place, as the query terms are folded.
      std::string inplace = src;
      vtl::fold_bytes(&inplace[at], &inplace[at], len);
      EXPECT_EQ(inplace.substr(at, len), want) << len << " at " << at << " in place";
    }
  }
}

TEST(FastPaths, ByteCountsMatchAPlainCountAtEverySize) {
  std::mt19937 rng(11);
  // Around the pair-counting threshold (64 KiB) and its 8-byte groups.
  const size_t sizes[] = {0, 1, 7, 8, 9, 4095, 65535, 65536, 65537, 65543, 300001};
  for (size_t n : sizes) {
    for (size_t at : {0, 3}) {
      std::string data(n + at, '\0');
      // Skewed, with runs of one value, as names are.
      for (char &c : data) c = static_cast<char>(rng() % 7 == 0 ? rng() % 256 : 'a' + rng() % 3);
      uint32_t want[256] = {}, got[256];
      for (size_t k = at; k < n + at; ++k) ++want[static_cast<unsigned char>(data[k])];
      for (uint32_t &g : got) g = 5;  // counts are added to what is there
      vtl::count_bytes(data.data() + at, n, got);
      for (int b = 0; b < 256; ++b) ASSERT_EQ(got[b], want[b] + 5) << "size " << n << " byte " << b;
    }
  }
}

// ---- Finder and probe on long texts ---------------------------------------------------

// The finder reads 64 starts at a time through 16-, 32- or 64-byte
// registers (whichever the processor has; the others are passed over), and
// counts the NULs in front of what it finds (the names a pool scan passes
// over): every width finds the first occurrence and counts alike, on texts
// whose lengths and alignments cross the 16- and 64-byte steps.
TEST(FastPaths, TheFinderAgreesWithAPlainSearchOnLongTexts) {
  std::mt19937 rng(5);
  uint32_t freq[256];
  SeamGuard g;
  for (int round = 0; round < 4000; ++round) {
    // Three letters make many near misses; a NUL now and then ends a name.
    std::string term, text;
    const int tl = 2 + static_cast<int>(rng() % 9), xl = static_cast<int>(rng() % 300);
    for (int k = 0; k < tl; ++k) term += static_cast<char>('a' + rng() % 3);
    for (int k = 0; k < xl; ++k) text += rng() % 8 ? static_cast<char>('a' + rng() % 3) : '\0';
    for (auto &f : freq) f = rng() % 4;
    const size_t skip = rng() % 16;  // the text's alignment
    const std::string padded = std::string(skip, 'z') + text;
    vtl::Needle nd = vtl::make_needle(term.data(), static_cast<uint32_t>(term.size()), freq);
    ASSERT_NE(nd.probe, nd.anchor);
    const size_t want = text.find(term);
    const long want_at = want == std::string::npos ? -1L : static_cast<long>(want);
    for (int width : {1, 2, 3}) {
      vtl::search_hooks().scan_width = width;
      uint64_t nuls = UINT64_MAX;
      const char *hit = vtl::find(nd, padded.data() + skip, text.size(), round % 2 ? &nuls : nullptr);
      ASSERT_EQ(hit ? static_cast<long>(hit - padded.data() - skip) : -1L, want_at)
          << term << " in " << text << " width " << width;
      if (hit && round % 2) {
        ASSERT_EQ(nuls, static_cast<uint64_t>(std::count(text.begin(), text.begin() + want_at, '\0')))
            << term << " in " << text << " width " << width;
      }
    }
  }
}

// Terms long enough that their pins lie anywhere up to 80 bytes from a
// start: the wide finders test a start from the blocks that hold its pins,
// so pins 63 and 64 bytes on (and beyond) are where they could go wrong.
// Each text holds the term, whole or with one byte changed, at a random
// place, in front of a tail long enough for the wide blocks.
TEST(FastPaths, TheFinderFindsTermsWhosePinsLieFarFromTheStart) {
  std::mt19937 rng(8);
  uint32_t freq[256];
  SeamGuard g;
  for (int round = 0; round < 3000; ++round) {
    std::string term, text;
    const int tl = 2 + static_cast<int>(rng() % 80), xl = 64 + static_cast<int>(rng() % 400);
    for (int k = 0; k < tl; ++k) term += static_cast<char>('a' + rng() % 3);
    for (int k = 0; k < xl; ++k) text += rng() % 8 ? static_cast<char>('a' + rng() % 3) : '\0';
    for (auto &f : freq) f = rng() % 4;
    std::string planted = term;
    if (rng() % 3 == 0) planted[rng() % planted.size()] = 'd';
    // The rarest byte, the first pin, placed around the 64-byte step or at
    // random.
    const size_t pin = round % 2 && tl > 66 ? 62 + rng() % 4 : rng() % term.size();
    term[pin] = 'e';
    planted[pin] = planted[pin] == 'd' ? 'd' : 'e';
    for (char c : {'a', 'b', 'c'}) freq[static_cast<unsigned char>(c)] = 1 + rng() % 3;
    freq[static_cast<unsigned char>('e')] = 0;
    text.insert(rng() % (text.size() + 1), planted);
    vtl::Needle nd = vtl::make_needle(term.data(), static_cast<uint32_t>(term.size()), freq);
    const size_t want = text.find(term);
    const long want_at = want == std::string::npos ? -1L : static_cast<long>(want);
    for (int width : {1, 2, 3}) {
      vtl::search_hooks().scan_width = width;
      uint64_t nuls = UINT64_MAX;
      const char *hit = vtl::find(nd, text.data(), text.size(), &nuls);
      ASSERT_EQ(hit ? static_cast<long>(hit - text.data()) : -1L, want_at)
          << term << " width " << width << " pins " << nd.anchor << " " << nd.probe << " " << nd.third;
      if (hit) {
        ASSERT_EQ(nuls, static_cast<uint64_t>(std::count(text.begin(), text.begin() + want_at, '\0')))
            << term << " width " << width;
      }
    }
  }
}

// A batch of names from the finder: in every width, folded or not, the
// first occurrence in each name that holds the term, with the NULs in
// front of it, up to the batch's size, as a plain search name by name
// finds them.
TEST(FastPaths, TheFinderHandsOverTheNamesThatHoldATermInBatches) {
  std::mt19937 rng(10);
  uint32_t freq[256];
  SeamGuard g;
  for (int round = 0; round < 3000; ++round) {
    std::string term, text;
    // Names of a few bytes, and in every fourth round names longer than
    // the blocks the wide finders read.
    const int tl = 1 + static_cast<int>(rng() % 6), xl = static_cast<int>(rng() % 1200);
    const unsigned name_len = round % 4 == 0 ? 300 : 8;
    for (int k = 0; k < tl; ++k) term += static_cast<char>('a' + rng() % 3);
    for (int k = 0; k < xl; ++k) text += rng() % name_len ? static_cast<char>('a' + rng() % 3) : '\0';
    for (auto &f : freq) f = rng() % 4;
    vtl::Needle nd = vtl::make_needle(term.data(), static_cast<uint32_t>(term.size()), freq);
    const size_t max = round % 3 == 0 ? 1 + rng() % 4 : 1000;
    std::vector<uint32_t> want_at;
    std::vector<uint64_t> want_nuls;
    for (size_t pos = 0; want_at.size() < max;) {
      const size_t at = text.find(term, pos);
      if (at == std::string::npos) break;
      want_at.push_back(static_cast<uint32_t>(at));
      want_nuls.push_back(static_cast<uint64_t>(std::count(text.begin(), text.begin() + at, '\0')));
      const size_t end = text.find('\0', at);
      if (end == std::string::npos) break;
      pos = end + 1;
    }
    // The same text with its letters in capitals, for the folding finder.
    std::string upper = text;
    for (char &c : upper) c = static_cast<char>(c ? c - 'a' + 'A' : c);
    for (int width : {1, 2, 3}) {
      vtl::search_hooks().scan_width = width;
      for (bool fold : {false, true}) {
        std::vector<uint32_t> at(max + 1);
        std::vector<uint64_t> nuls(max + 1);
        const size_t got = fold ? vtl::find_firsts_folding(nd, upper.data(), upper.size(), at.data(), nuls.data(), max)
                                : vtl::find_firsts(nd, text.data(), text.size(), at.data(), nuls.data(), max);
        at.resize(got);
        nuls.resize(got);
        ASSERT_EQ(at, want_at) << term << " width " << width << " fold " << fold;
        ASSERT_EQ(nuls, want_nuls) << term << " width " << width << " fold " << fold;
      }
    }
  }
}

// The folding finder on text that is not folded finds what the plain finder
// finds in the folded text: letters of either case, and the bytes one bit
// away from a letter's case (@ ` [ { and their high-bit twins), which must
// not pass for letters; terms of one byte too, and capitals (a term kept in
// its case), which folded text never holds. In every register width.
TEST(FastPaths, TheFoldingFinderAgreesWithAPlainSearchOfTheFoldedText) {
  std::mt19937 rng(6);
  const char text_bytes[] = "abAB@`[{\xC1\xE1\x80.";
  const char term_bytes[] = "ab@`[{\xC1\xE1.A";
  uint32_t freq[256];
  SeamGuard g;
  for (int round = 0; round < 6000; ++round) {
    std::string term, text;
    const int tl = 1 + static_cast<int>(rng() % 6), xl = static_cast<int>(rng() % 200);
    for (int k = 0; k < tl; ++k) term += term_bytes[rng() % (sizeof term_bytes - 1)];
    for (int k = 0; k < xl; ++k) text += text_bytes[rng() % (sizeof text_bytes - 1)];
    for (auto &f : freq) f = rng() % 4;
    std::string folded = text;
    for (char &c : folded) c = vtl::fold_byte(c);
    vtl::Needle nd = vtl::make_needle(term.data(), static_cast<uint32_t>(term.size()), freq);
    const size_t want = folded.find(term);
    for (int width : {1, 2, 3}) {
      vtl::search_hooks().scan_width = width;
      const char *hit = vtl::find_folding(nd, text.data(), text.size());
      ASSERT_EQ(hit ? static_cast<long>(hit - text.data()) : -1L,
                want == std::string::npos ? -1L : static_cast<long>(want))
          << term << " in " << text << " width " << width;
    }
  }
}

struct ProbeRow {
  const char *term;
  const char *probe;  // '.' for a free byte, '|' for a NUL; "" for none
};

TEST(FastPaths, WildcardTermsYieldTheirRarestRunAsAProbe) {
  uint32_t freq[256];
  for (auto &f : freq) f = 100;
  freq[0] = 50;
  freq[static_cast<unsigned char>('x')] = 1;
  freq[static_cast<unsigned char>('q')] = 2;
  const ProbeRow rows[] = {
      {"*.png", ".png|"},   // the end of the name
      {"a?c*", "|a.c"},     // the start
      {"abc", "|abc|"},     // no star: the whole name
      {"*x*q*", ""},        // single fixed bytes only
      {"*", ""},
      {"?", "|.|"},
      {"*ab*xq*", "xq"},    // the rarest run wins
      {"a*?x", ".x|"},      // the run after the last star
  };
  for (const ProbeRow &r : rows) {
    vtl::Probe pr;
    bool has = vtl::make_probe(r.term, static_cast<uint32_t>(strlen(r.term)), freq, &pr);
    std::string shown;
    if (has)
      for (uint32_t k = 0; k < pr.len; ++k)
        shown += pr.free_byte[k] ? '.' : pr.bytes[k] == '\0' ? '|' : pr.bytes[k];
    EXPECT_EQ(shown, r.probe) << r.term;
  }
}

TEST(FastPaths, EveryNameAWildcardTermMatchesHoldsItsProbeWithinTheName) {
  std::mt19937 rng(9);
  uint32_t freq[256];
  const char alphabet[] = "ab.?*";
  for (int round = 0; round < 3000; ++round) {
    std::string term, name;
    const int tl = 1 + static_cast<int>(rng() % 7), nl = static_cast<int>(rng() % 40);
    for (int k = 0; k < tl; ++k) term += alphabet[rng() % 5];
    for (int k = 0; k < nl; ++k) name += "ab."[rng() % 3];
    for (auto &f : freq) f = 1 + rng() % 4;
    vtl::Probe pr;
    if (!vtl::make_probe(term.data(), static_cast<uint32_t>(term.size()), freq, &pr)) continue;
    // The name as it lies in the pool, between the NULs of its neighbours.
    const std::string pool = std::string("b\0", 2) + name + std::string("\0a", 2);
    const char *hit = vtl::find_probe(pr, pool.data(), pool.size());
    if (vtl::wild_match(term.data(), term.size(), name.data(), name.size())) {
      ASSERT_NE(hit, nullptr) << term << " on " << name;
    }
    if (hit) {
      // The place's name bytes lie inside one name.
      const size_t start = static_cast<size_t>(hit - pool.data()) + pr.lead;
      ASSERT_EQ(memchr(pool.data() + start, '\0', pr.core_len), nullptr) << term << " on " << name;
    }
  }
  // A free byte never stands for the NUL between two names.
  uint32_t flat[256];
  for (auto &f : flat) f = 1;
  vtl::Probe pr;
  ASSERT_TRUE(vtl::make_probe("a?c*", 4, flat, &pr));
  const std::string pool("x\0a\0cat\0", 8);
  EXPECT_EQ(vtl::find_probe(pr, pool.data(), pool.size()), nullptr);
}

// On pools of many names, crossing the 64-byte steps, the probe finder of
// every register width (plain, and folding a pool with capitals) finds the
// first place where the probe's fixed bytes sit and its free bytes are not
// NULs, as a byte-by-byte search does; in batches, the first such place in
// each name (the name its first byte behind a leading NUL lies in).
TEST(FastPaths, TheProbeFinderFindsTheFirstPlaceInEveryRegisterWidth) {
  std::mt19937 rng(10);
  uint32_t freq[256];
  SeamGuard g;
  for (int round = 0; round < 3000; ++round) {
    std::string term, pool;
    const int tl = 2 + static_cast<int>(rng() % 7), pl = static_cast<int>(rng() % 800);
    for (int k = 0; k < tl; ++k) term += "ab.?*"[rng() % 5];
    const unsigned name_len = round % 4 == 0 ? 200 : 6;  // now and then longer than the blocks
    for (int k = 0; k < pl; ++k) pool += rng() % name_len ? "abAB."[rng() % 5] : '\0';
    for (auto &f : freq) f = 1 + rng() % 4;
    vtl::Probe pr;
    if (!vtl::make_probe(term.data(), static_cast<uint32_t>(term.size()), freq, &pr)) continue;
    for (int fold = 0; fold < 2; ++fold) {
      long want = -1;
      for (size_t at = 0; want < 0 && at + pr.len <= pool.size(); ++at) {
        bool ok = true;
        for (uint32_t j = 0; ok && j < pr.len; ++j) {
          const char c = fold ? vtl::fold_byte(pool[at + j]) : pool[at + j];
          ok = pr.free_byte[j] ? c != '\0' : c == pr.bytes[j];
        }
        if (ok) want = static_cast<long>(at);
      }
      // In batches: the first place in each name (the one its first byte
      // behind a leading NUL lies in), with the NULs in front of that name.
      std::vector<uint32_t> want_at;
      std::vector<uint64_t> want_nuls;
      long last_name = -1;
      for (size_t at = 0; at + pr.len <= pool.size(); ++at) {
        bool ok = true;
        for (uint32_t j = 0; ok && j < pr.len; ++j) {
          const char c = fold ? vtl::fold_byte(pool[at + j]) : pool[at + j];
          ok = pr.free_byte[j] ? c != '\0' : c == pr.bytes[j];
        }
        const long name = std::count(pool.begin(), pool.begin() + at + pr.lead, '\0');
        if (!ok || name <= last_name) continue;
        last_name = name;
        want_at.push_back(static_cast<uint32_t>(at));
        want_nuls.push_back(static_cast<uint64_t>(name));
      }
      const size_t max = round % 3 == 0 ? 1 + rng() % 3 : 1000;
      if (want_at.size() > max) {
        want_at.resize(max);
        want_nuls.resize(max);
      }
      for (int width : {1, 2, 3}) {
        vtl::search_hooks().scan_width = width;
        const char *hit = fold ? vtl::find_probe_folding(pr, pool.data(), pool.size())
                               : vtl::find_probe(pr, pool.data(), pool.size());
        ASSERT_EQ(hit ? static_cast<long>(hit - pool.data()) : -1L, want)
            << term << " fold " << fold << " width " << width;
        std::vector<uint32_t> at(max);
        std::vector<uint64_t> nuls(max);
        const size_t got =
            fold ? vtl::find_probe_firsts_folding(pr, pool.data(), pool.size(), at.data(), nuls.data(), max)
                 : vtl::find_probe_firsts(pr, pool.data(), pool.size(), at.data(), nuls.data(), max);
        at.resize(got);
        nuls.resize(got);
        ASSERT_EQ(at, want_at) << term << " fold " << fold << " width " << width;
        ASSERT_EQ(nuls, want_nuls) << term << " fold " << fold << " width " << width;
      }
    }
  }
}

// ---- Ordering hits by digits ------------------------------------------------------------

// The best hits by digits equal the head of a full sort by key and record
// index, either way the index runs: keys with many ties (so the index
// decides), keys that differ only in their high bytes (as descending keys,
// complemented, do), and every kind of limit.
TEST(FastPaths, OrderingByDigitsGivesTheHeadOfAFullSort) {
  std::mt19937_64 rng(9);
  for (int round = 0; round < 400; ++round) {
    const uint64_t n = round % 50 == 0 ? 0 : rng() % 3000;
    const bool rec_up = round % 2 == 0;
    const int spread = round % 4;
    std::vector<vtl::Hit> hits(n);
    for (uint64_t k = 0; k < n; ++k) {
      uint64_t key = spread == 0 ? rng() % 5 : spread == 1 ? rng() : rng() % 70000;
      if (spread == 3) key = ~key;
      hits[k] = {key, static_cast<uint32_t>(rng() % 4 == 0 ? rng() : k * 7 + 3), 2};
    }
    // Record indices stay unique, as they are among a search's hits.
    std::sort(hits.begin(), hits.end(), [](const vtl::Hit &a, const vtl::Hit &b) { return a.rec < b.rec; });
    hits.erase(std::unique(hits.begin(), hits.end(),
                           [](const vtl::Hit &a, const vtl::Hit &b) { return a.rec == b.rec; }),
               hits.end());
    std::shuffle(hits.begin(), hits.end(), rng);
    const uint64_t m = hits.size();
    const uint64_t keeps[] = {1, 5, m / 3, m, m + 10};
    for (uint64_t keep : keeps) {
      std::vector<vtl::Hit> want = hits, got = hits, tmp(m);
      std::sort(want.begin(), want.end(), [rec_up](const vtl::Hit &a, const vtl::Hit &b) {
        return a.key != b.key ? a.key < b.key : (a.rec < b.rec) == rec_up;
      });
      vtl::best_hits_by_digits(got.data(), m, keep, rec_up, tmp.data());
      for (uint64_t k = 0; k < std::min(keep, m); ++k)
        ASSERT_TRUE(got[k].rec == want[k].rec && got[k].key == want[k].key)
            << "round " << round << " keep " << keep << " row " << k;
    }
  }
}

// ---- Searches through the pool scans ----------------------------------------------------

// Names from common syllables, where q, z and w are rare enough for a fuzzy
// term to narrow its records by them, in folders whose paths hold them too.
void fill_words(BuiltIndex &b, std::mt19937 &rng) {
  const char *parts[] = {"re", "port", "Con", "fig", "png", ".PNG", "_", "-", "ab", "c",
                         "data", "lib", "2023", "x", "read", "me", " ", "e"};
  const char *rare[] = {"q", "Z", "w", "quiz", "zw"};
  std::vector<uint32_t> dirs;
  const char *paths[] = {"/home/al", "/home/al/Quiz", "/srv/zone/web", "/usr/lib", "/data/raw"};
  for (const char *p : paths) dirs.push_back(b.dir(p));
  std::string name;
  for (int k = 0; k < 4000; ++k) {
    name.clear();
    const int n = 1 + static_cast<int>(rng() % 4);
    for (int j = 0; j < n; ++j) name += parts[rng() % 18];
    if (rng() % 40 == 0) name.insert(rng() % (name.size() + 1), rare[rng() % 5]);
    vtl::add_rec(b.idx, name.data(), name.size(), dirs[rng() % dirs.size()], 0, 0,
                 k % 9 ? vtl::kFile : vtl::kFolder);
  }
  vtl::rebuild_byte_freq(b.idx);
}

TEST(FastPaths, PoolScansAnswerLikeTheRecordByRecordModel) {
  std::mt19937 rng(17);
  BuiltIndex b;
  fill_words(b, rng);
  // The fuzzy gate is taken for q and z here.
  ASSERT_LE(uint64_t{b.idx->byte_freq[static_cast<unsigned char>('q')]} * vtl::kFuzzyGateShare,
            b.idx->names_len);
  struct Query {
    const char *text;
    int mode;
  };
  const Query queries[] = {
      {"con", 0},     {"png", 0},  {".png", 0},   {"quiz", 0},  {"re port", 0}, {"e", 0},
      {"zw al", 0},   {"*.png", 1}, {"a?c*", 1},  {"re*", 1},   {"*q*", 1},     {"??", 1},
      {"c*g", 1},     {"*z?", 1},  {"*/al*", 1},  {"qz", 2},    {"quz", 2},     {"zwp", 2},
      {"qa zr", 2},   {"web", 2},  {"rpt", 2},
  };
  SeamGuard g;
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      // Deleted records whose names stay in the pool: the scans must notice.
      for (uint64_t i = 7; i < b.idx->nrec; i += 331) b.idx->recs[i].name_off = vtl::kNone;
    }
    for (uint64_t threads : {1, 2, 3}) {
      vtl::search_hooks().threads = static_cast<int>(threads);
      for (const Query &qq : queries) {
        for (int32_t limit : {5, 50, 4000}) {
          vtl_query q = make_query(qq.text, qq.mode);
          q.sort = static_cast<int32_t>(rng() % 5);
          ASSERT_EQ(run(b.idx, q, limit), ref::search(b.idx, q, limit))
              << "'" << qq.text << "' mode " << qq.mode << " threads " << threads << " limit "
              << limit << " round " << round;
        }
      }
    }
  }
}

// By relevance, ascending, a slice whose list is full of names beginning
// with the first term goes on looking for name starts only. Names holding
// the term elsewhere come first, then names beginning with it (in either
// case, some turned away by the filters), the term itself only late, and
// the mixture again: the rows are the reference's at every thread count,
// limit and direction, through the folded pools and through a mapped file's
// unfolded ones.
TEST(FastPaths, AListFullOfNamesBeginningWithTheTermStillTakesTheExactNameLater) {
  TempTree t;
  BuiltIndex b;
  const uint32_t top = b.dir("/srv/Conf"), other = b.dir("/srv/misc");
  std::string name;
  auto add = [&](const std::string &n, uint64_t k) {
    vtl::add_rec(b.idx, n.data(), n.size(), k % 2 ? top : other, k % 7 * 100, 0,
                 k % 5 == 0 ? vtl::kFolder : vtl::kFile);
  };
  for (uint64_t round = 0; round < 2; ++round) {
    for (uint64_t k = 0; k < 1500; ++k) add((k % 3 ? "x" : "Dea") + std::string(k % 4 ? "con" : "CON") + std::to_string(k), k);
    for (uint64_t k = 0; k < 1200; ++k) {
      static const char *starts[] = {"con", "Config", "CONTROL", "concon", "c", "fig con"};
      add(starts[k % 6] + std::to_string(k * 37 % 1000), k);
    }
    add("CON", 1);  // the term itself, late
    for (uint64_t k = 0; k < 700; ++k) add(k % 2 ? "xcon" + std::to_string(k) : "con-" + std::to_string(k), k);
    add("con", 3);
  }
  vtl::rebuild_byte_freq(b.idx);
  const std::string f = t.path("starts.vtl");
  ASSERT_EQ(vtl_index_save(b.idx, f.c_str()), 0);
  vtl_index *mapped = vtl_index_map(f.c_str());
  ASSERT_NE(mapped, nullptr);
  ASSERT_EQ(mapped->names_lc, nullptr);

  struct Case {
    const char *text;
    int keep_case;
  };
  const Case queries[] = {{"con", 0}, {"c", 0}, {"con fig", 0}, {"con", 1}};
  SeamGuard g;
  for (const Case &c : queries) {
    for (int filter = 0; filter < 3; ++filter) {
      for (int ascending : {1, 0}) {
        for (int32_t limit : {1, 5, 600}) {
          vtl_query q = make_query(c.text);
          q.keep_case = c.keep_case;
          q.ascending = ascending;
          if (filter == 1) q.kind = VTL_KIND_FILES;
          if (filter == 2) q.min_size = 200;
          const std::vector<uint32_t> want = ref::search(b.idx, q, limit);
          for (int threads : {1, 2, 3, 5, 16}) {
            vtl::search_hooks().threads = threads;
            for (const vtl_index *idx : {static_cast<const vtl_index *>(b.idx),
                                         static_cast<const vtl_index *>(mapped)})
              ASSERT_EQ(run(idx, q, limit), want)
                  << "'" << c.text << "' keep_case " << c.keep_case << " filter " << filter
                  << " ascending " << ascending << " limit " << limit << " threads " << threads
                  << (idx == mapped ? " mapped" : " built");
          }
        }
      }
    }
  }
  vtl_index_free(mapped);
}

// Without aids, a slice that meets many names beginning with the term early
// on guesses that those fill its list and looks for name starts only; when
// the filters turn them away after all, the rest of the slice is searched
// again for the names that hold the term elsewhere. Both ways give the
// reference's rows.
TEST(FastPaths, AGuessThatNamesBeginningWithTheTermFillTheRowsIsCheckedAtTheEnd) {
  TempTree t;
  BuiltIndex b;
  const uint32_t dir = b.dir("/srv/data");
  auto add = [&](const std::string &n, uint8_t kind, uint64_t size) {
    vtl::add_rec(b.idx, n.data(), n.size(), dir, size, 0, kind);
  };
  // Names holding the term after its first byte, the later ones first by
  // name; between them names beginning with it, nearly all of them folders.
  for (uint64_t k = 0; k < 300; ++k) add("ycon" + std::to_string(k), vtl::kFile, k);
  for (uint64_t k = 0; k < 3000; ++k)
    add((k % 2 ? "Con" : "con") + std::to_string(k), k % 10 ? vtl::kFolder : vtl::kFile, k);
  for (uint64_t k = 0; k < 300; ++k) add("xcon" + std::to_string(k), vtl::kFile, k);
  add("con", vtl::kFile, 1);
  vtl::rebuild_byte_freq(b.idx);
  const std::string f = t.path("guess.vtl");
  ASSERT_EQ(vtl_index_save(b.idx, f.c_str()), 0);
  vtl_index *mapped = vtl_index_map(f.c_str());
  ASSERT_NE(mapped, nullptr);
  SeamGuard g;
  for (int32_t kind : {VTL_KIND_ALL, VTL_KIND_FILES, VTL_KIND_DIRS}) {
    for (int ascending : {1, 0}) {
      for (int32_t limit : {1, 5, 600}) {
        vtl_query q = make_query("con");
        q.kind = kind;
        q.ascending = ascending;
        const std::vector<uint32_t> want = ref::search(b.idx, q, limit);
        for (int threads : {1, 2, 3, 16}) {
          vtl::search_hooks().threads = threads;
          for (const vtl_index *idx : {static_cast<const vtl_index *>(b.idx),
                                       static_cast<const vtl_index *>(mapped)})
            ASSERT_EQ(run(idx, q, limit), want)
                << "kind " << kind << " ascending " << ascending << " limit " << limit
                << " threads " << threads << (idx == mapped ? " mapped" : " built");
        }
      }
    }
  }
  vtl_index_free(mapped);
}

// With current aids the slices read the records' folders from the aids'
// packed copy (the fuzzy gate's marked folders, the short-result folder-path
// pass): the same rows as the reference, the walk kept out.
TEST(FastPaths, PoolScansWithAidsAnswerLikeTheReference) {
  std::mt19937 rng(41);
  BuiltIndex b;
  fill_words(b, rng);
  ASSERT_EQ(vtl_index_prepare(b.idx, nullptr), 0);
  ASSERT_NE(vtl::current_aids(b.idx), nullptr);
  const char *fuzzy[] = {"qz", "quz", "zwp", "qa zr", "web", "rpt"};
  const char *substring[] = {"al", "zone", "web re", "quiz lib"};
  SeamGuard g;
  vtl::search_hooks().walk = -1;
  for (int threads : {1, 3}) {
    vtl::search_hooks().threads = threads;
    for (int mode : {0, 2}) {
      for (const char *text : mode ? std::vector<const char *>(std::begin(fuzzy), std::end(fuzzy))
                                   : std::vector<const char *>(std::begin(substring),
                                                               std::end(substring))) {
        for (int32_t sort : {0, 1, 2, 3, 4}) {
          for (int32_t limit : {5, 4000}) {
            vtl_query q = make_query(text, mode);
            q.sort = sort;
            q.ascending = (limit + sort) % 2;
            ASSERT_EQ(run(b.idx, q, limit), ref::search(b.idx, q, limit))
                << "'" << text << "' mode " << mode << " sort " << sort << " limit " << limit
                << " threads " << threads;
          }
        }
      }
    }
  }
}

// A one-term fuzzy query by relevance ascending judges the names holding
// the term first and the folders only when those fall short of the limit
// (then, without a gate, only the records under folders whose path holds
// the term besides the names, found by the slices or by a walk through
// every name): every way must give the reference's rows,
// with and without filters and aids, and with deleted records whose names
// stay in the pool.
TEST(FastPaths, FuzzyNamesFirstAnswerLikeTheReference) {
  // Folder paths hold "dtr", "aaa" (/data/raw) and "lib" (/usr/lib), whose
  // bytes are common in names (no gate), and "hmal" (/home/al), whose h no
  // name holds (a gate).
  const char *terms[] = {"rpt", "e", "rme", "quz", "zw", "web", "al", "cfg", "aaaa", "r e",
                         "dtr", "aaa", "lib", "hmal"};
  SeamGuard g;
  for (int round = 0; round < 3; ++round) {
    std::mt19937 rng(29);
    BuiltIndex b;
    fill_words(b, rng);
    if (round == 1)
      for (uint64_t i = 3; i < b.idx->nrec; i += 97) b.idx->recs[i].name_off = vtl::kNone;
    if (round == 2) {
      ASSERT_EQ(vtl_index_prepare(b.idx, nullptr), 0);
    }
    for (int threads : {1, 2, 3}) {
      vtl::search_hooks().threads = threads;
      // Names first also where a rare byte gates the scan (q, z, w here).
      vtl::search_hooks().fuzzy_names = threads == 2 ? 0 : 1;
      // With aids: the slices, or a walk in name order always tried, which
      // goes through every name when they are fewer than the limit.
      vtl::search_hooks().walk = round == 2 && threads != 1 ? 1 : -1;
      for (const char *text : terms) {
        for (int32_t limit : {1, 5, 50, 600, 4000}) {
          for (int filtered = 0; filtered < 2; ++filtered) {
            vtl_query q = make_query(text, 2);
            if (filtered) q.kind = VTL_KIND_FILES;
            ASSERT_EQ(run(b.idx, q, limit), ref::search(b.idx, q, limit))
                << "'" << text << "' threads " << threads << " limit " << limit << " filtered "
                << filtered << " round " << round;
          }
        }
      }
    }
  }
}

// The fuzzy finder reads 64 bytes at a time through 16-, 32- or 64-byte
// registers (whichever the processor has; the others are passed over):
// every width gives the reference's rows, on folded pools and on a mapped
// file's unfolded ones (capitals folded as read), with and without aids
// (the walk seeks on the names in name order), names of every length
// around the 64-byte steps included.
TEST(FastPaths, TheFuzzyFinderAnswersAlikeInEveryRegisterWidth) {
  TempTree t;
  std::mt19937 rng(31);
  BuiltIndex b;
  fill_words(b, rng);
  for (int len = 1; len < 140; len += 7) {
    std::string name(static_cast<size_t>(len), 'X');
    name.back() = 'Q';
    b.rec(name.c_str(), 0, 0, 0);
  }
  vtl::rebuild_byte_freq(b.idx);
  const std::string f = t.path("words.vtl");
  ASSERT_EQ(vtl_index_save(b.idx, f.c_str()), 0);
  vtl_index *mapped = vtl_index_map(f.c_str());
  ASSERT_NE(mapped, nullptr);
  const std::vector<ref::Rec> recs = ref::records(b.idx);
  // Terms of 2 to 6 bytes have steps of their own; longer ones share them.
  const char *terms[] = {"rpt",    "rme",       "quz",     "xq",     "rdme",
                         "rport",  "cnfgpg",    "xxxxxxxxq", "cfg png", "abcdefghijklmnopq"};
  SeamGuard g;
  for (int aids = 0; aids < 2; ++aids) {
    if (aids) {
      ASSERT_EQ(vtl_index_prepare(b.idx, nullptr), 0);
    }
    for (int width : {1, 2, 3}) {
      vtl::search_hooks().fuzzy_width = width;
      vtl::search_hooks().walk = aids;
      for (const char *text : terms) {
        for (int32_t sort : {0, 1}) {
          for (int32_t limit : {1, 50, 600}) {
            vtl_query q = make_query(text, 2);
            q.sort = sort;
            const std::vector<uint32_t> want = ref::search(recs, q, limit);
            ASSERT_EQ(run(b.idx, q, limit), want)
                << "'" << text << "' width " << width << " aids " << aids << " sort " << sort
                << " limit " << limit;
            if (!aids) {
              ASSERT_EQ(run(mapped, q, limit), want)
                  << "mapped '" << text << "' width " << width << " sort " << sort << " limit " << limit;
            }
          }
        }
      }
    }
  }
  vtl_index_free(mapped);
}

// ---- Loading a large index -------------------------------------------------------------

std::string read_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string &path, const std::string &data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// Enough names (over 4 MiB) for the loader to read the name pool on a
// second thread, and enough records to span several read pieces.
void fill_large(BuiltIndex &b) {
  uint32_t top = b.dir("/data");
  uint32_t sub = b.dir("/data/Sub");
  std::string name;
  for (uint32_t i = 0; i < 200000; ++i) {
    name = "Report-" + std::to_string(i * 7919u) + (i % 3 ? "_Final.PDF" : "-draft.txt");
    vtl::add_rec(b.idx, name.data(), name.size(), i % 2 ? top : sub, i, i, vtl::kFile);
  }
  // Last, a rare byte ('q') in names and in one folder's path, the two
  // interleaved: a fuzzy "zq" judges records under that folder between
  // the names that hold it.
  uint32_t zq = b.dir("/data/Zq");
  for (uint32_t k = 0; k < 64; ++k) {
    name = "Note-" + std::to_string(k);
    vtl::add_rec(b.idx, name.data(), name.size(), zq, k, k, vtl::kFile);
    name = "ZQ-" + std::to_string(k) + ".txt";
    vtl::add_rec(b.idx, name.data(), name.size(), top, k, k, vtl::kFile);
  }
  vtl::rebuild_byte_freq(b.idx);
}

TEST(FastPaths, ALargeIndexLoadsAsItWasSavedAndDamageIsStillFound) {
  TempTree t;
  BuiltIndex b;
  fill_large(b);
  ASSERT_GE(b.idx->names_len, 4u << 20);
  const std::string f = t.path("large.vtl"), again = t.path("again.vtl");
  ASSERT_EQ(vtl_index_save(b.idx, f.c_str()), 0);
  const std::string good = read_bytes(f);

  vtl_index *idx = vtl_index_load(f.c_str());
  ASSERT_NE(idx, nullptr);
  ASSERT_EQ(idx->names_len, b.idx->names_len);
  ASSERT_EQ(idx->dpaths_len, b.idx->dpaths_len);
  EXPECT_EQ(idx->names_lc[idx->names_len], '\0');
  EXPECT_EQ(idx->dpaths_lc[idx->dpaths_len], '\0');
  EXPECT_EQ(memcmp(idx->names_lc, b.idx->names_lc, idx->names_len), 0);
  EXPECT_EQ(memcmp(idx->dpaths_lc, b.idx->dpaths_lc, idx->dpaths_len), 0);
  EXPECT_EQ(memcmp(idx->byte_freq, b.idx->byte_freq, sizeof idx->byte_freq), 0);
  for (const char *text : {"final", "*.pdf", "rprt"})
    for (int mode : {0, 1, 2}) {
      vtl_query q = make_query(text, mode);
      EXPECT_EQ(run(idx, q), run(b.idx, q)) << text << " mode " << mode;
    }
  ASSERT_EQ(vtl_index_save(idx, again.c_str()), 0);
  EXPECT_EQ(read_bytes(again), good);

  // Mapped instead of read: no folded copies (the searches fold the mapped
  // bytes as they read them), yet the same answers for every query, sort,
  // direction and limit, the same file when saved again, and, once the
  // aids are built (which folds the pools), the loaded handle's pools and
  // byte counts.
  vtl_index *mapped = vtl_index_map(f.c_str());
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(mapped->names_lc, nullptr);
  EXPECT_EQ(mapped->dpaths_lc, nullptr);
  struct Case {
    const char *text;
    int mode;
    int keep_case;
  };
  const Case queries[] = {
      {"final", 0, 0},      {"FINAL", 0, 0},      {"Final", 0, 1},   {"final", 0, 1},
      {"e", 0, 0},          {"7", 0, 0},          {"report-7 pdf", 0, 0},
      {"sub", 0, 0},        {"data/sub", 0, 0},   {"sub 99", 0, 0},  {"", 0, 0},
      {"*.pdf", 1, 0},      {"REPORT-1?9*", 1, 0}, {"*sub*", 1, 0},  {"*/sub/r*", 1, 0},
      {"rprt", 2, 0},       {"RFnl", 2, 0},       {"sbr", 2, 0},     {"zq", 2, 0},
      {"rpdf", 2, 0},
      {"zq", 0, 0},         {"*q*", 1, 0}};
  for (const Case &c : queries)
    for (int32_t sort : {0, 1, 2, 3, 4})
      for (int32_t ascending : {1, 0})
        for (int32_t limit : {5, 600}) {
          vtl_query q = make_query(c.text, c.mode);
          q.keep_case = c.keep_case;
          q.sort = sort;
          q.ascending = ascending;
          EXPECT_EQ(run(mapped, q, limit), run(idx, q, limit))
              << c.text << " mode " << c.mode << " case " << c.keep_case << " sort " << sort
              << " ascending " << ascending << " limit " << limit;
        }
  for (uint32_t i : {0u, 77777u, 199999u}) {
    EXPECT_STREQ(vtl_index_path(mapped, i), vtl_index_path(idx, i));
    EXPECT_EQ(vtl_index_size(mapped, i), vtl_index_size(idx, i));
  }
  ASSERT_EQ(vtl_index_save(mapped, again.c_str()), 0);
  EXPECT_EQ(read_bytes(again), good);
  ASSERT_EQ(vtl_index_prepare(mapped, nullptr), 0);
  ASSERT_NE(mapped->names_lc, nullptr);
  EXPECT_EQ(memcmp(mapped->names_lc, idx->names_lc, idx->names_len + 1), 0);
  EXPECT_EQ(memcmp(mapped->dpaths_lc, idx->dpaths_lc, idx->dpaths_len + 1), 0);
  EXPECT_EQ(memcmp(mapped->byte_freq, idx->byte_freq, sizeof idx->byte_freq), 0);
  for (const Case &c : queries) {
    vtl_query q = make_query(c.text, c.mode);
    q.keep_case = c.keep_case;
    EXPECT_EQ(run(mapped, q, 600), run(idx, q, 600)) << c.text << " mode " << c.mode;
  }
  vtl_index_free(mapped);
  vtl_index_free(idx);

  // Damage far into each section, beyond the first read pieces.
  const uint64_t nrec = b.idx->nrec, ndir = b.idx->ndir;
  const size_t recs = 56, names = recs + nrec * 24 + ndir * 16;
  const size_t late = 150000;  // a record in a later piece
  struct Damage {
    const char *what;
    size_t at;
    std::string bytes;
  };
  auto offset_of = [&](size_t rec) {
    return std::string(&good[recs + rec * 24], 4);
  };
  std::vector<Damage> cases = {
      {"name offsets not increasing late", recs + late * 24, offset_of(late - 1)},
      {"record parent past the folders late", recs + late * 24 + 4, std::string("\x09\0\0\0", 4)},
      {"name pool not terminated", names + b.idx->names_len - 1, "x"},
  };
  // Around the middle, where a check split in two parts joins them (the
  // mapped check's cut lies a little behind the half, as the calling
  // thread also checks the folder entries).
  for (size_t rec = nrec / 2; rec <= nrec / 2 + 8; ++rec)
    cases.push_back({"name offsets not increasing near the middle", recs + rec * 24,
                     offset_of(rec - 1)});
  for (const Damage &d : cases) {
    std::string bytes = good;
    bytes.replace(d.at, d.bytes.size(), d.bytes);
    write_bytes(f, bytes);
    for (auto open : {vtl_index_load, vtl_index_map}) {
      vtl_index *bad = open(f.c_str());
      EXPECT_EQ(bad, nullptr) << d.what << (open == vtl_index_map ? " (mapped)" : "");
      vtl_index_free(bad);
    }
  }
}

}  // namespace
