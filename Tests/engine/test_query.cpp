// What a query means: term cutting and folding, the substring finder, the
// wildcard and fuzzy tests, relevance classes and the extension rule.
#include "index_builder.h"

#include <gtest/gtest.h>

#include <fnmatch.h>
#include <sys/mman.h>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::string> cut(const char *text, int keep_case = 0) {
  vtl::Terms t;
  vtl::cut_terms(text, keep_case, &t);
  std::vector<std::string> out;
  for (int k = 0; k < t.n; ++k) {
    EXPECT_EQ(strlen(t.term[k]), t.len[k]) << "term " << k << " ends in a NUL";
    out.emplace_back(t.term[k], t.len[k]);
  }
  return out;
}

using Strings = std::vector<std::string>;

// ---- Term cutting -----------------------------------------------------------------------

struct CutRow {
  const char *text;
  int keep_case;
  Strings terms;
};

TEST(Terms, AreCutAtSpacesOnlyAndFoldedUnlessCaseIsKept) {
  const std::string long_word(600, 'a');
  const std::string long_then_more = std::string(511, 'b') + " c";
  const CutRow rows[] = {
      {nullptr, 0, {}},
      {"", 0, {}},
      {"     ", 0, {}},  // only spaces: no terms
      {"readme", 0, {"readme"}},
      {"  foo    bar  ", 0, {"foo", "bar"}},
      {"a\tb c", 0, {"a\tb", "c"}},  // a tab is part of a term
      {"x\n y", 0, {"x\n", "y"}},
      {"1 2 3 4 5 6 7 8 9", 0, {"1", "2", "3", "4", "5", "6", "7", "8"}},  // ninth ignored
      {"1 2 3 4 5 6 7 8       ", 0, {"1", "2", "3", "4", "5", "6", "7", "8"}},
      {"ReadMe TXT", 0, {"readme", "txt"}},
      {"ReadMe TXT", 1, {"ReadMe", "TXT"}},
      {"\xC3\x84PFEL", 0, {"\xC3\x84pfel"}},  // only ASCII capitals fold
      {"*.MD a?C", 0, {"*.md", "a?c"}},
      {long_word.c_str(), 0, {std::string(511, 'a')}},  // text cut at 511 bytes
      {long_then_more.c_str(), 0, {std::string(511, 'b')}},
  };
  for (const CutRow &r : rows)
    EXPECT_EQ(cut(r.text, r.keep_case), r.terms)
        << "text: " << (r.text ? std::string(r.text).substr(0, 40) : "(null)");
}

// ---- Substring finder ---------------------------------------------------------------

uint32_t uniform_freq[256];

long find_pos(const std::string &term, const std::string &text,
              const uint32_t *freq = uniform_freq) {
  vtl::Needle nd = vtl::make_needle(term.data(), static_cast<uint32_t>(term.size()), freq);
  const char *hit = vtl::find(nd, text.data(), text.size());
  return hit ? static_cast<long>(hit - text.data()) : -1;
}

TEST(Finder, AnchorsOnTheRarestByteAndTheEarliestOnATie) {
  uint32_t freq[256];
  for (auto &f : freq) f = 100;
  freq[static_cast<unsigned char>('e')] = 1000;
  freq[static_cast<unsigned char>('x')] = 5;
  freq[static_cast<unsigned char>('q')] = 5;
  EXPECT_EQ(vtl::make_needle("text", 4, freq).anchor, 2u);   // x
  EXPECT_EQ(vtl::make_needle("qexq", 4, freq).anchor, 0u);   // tie: earliest
  EXPECT_EQ(vtl::make_needle("eeee", 4, freq).anchor, 0u);
  EXPECT_EQ(vtl::make_needle("abcq", 4, freq).anchor, 3u);   // last byte
}

struct FindRow {
  const char *term;
  const char *text;
  long pos;
};

TEST(Finder, ReturnsTheFirstOccurrenceUpToTheTextBoundaries) {
  const FindRow rows[] = {
      {"a", "", -1},
      {"a", "a", 0},
      {"a", "bca", 2},
      {"ab", "a", -1},           // text shorter than the term
      {"abc", "abc", 0},         // the whole text
      {"abc", "xabc", 1},        // ends at the last byte
      {"abc", "abcabc", 0},      // first of two
      {"abc", "ababc", 2},       // a false start just before
      {"aaa", "aaaa", 0},        // overlapping occurrences
      {"abc", "abxabyab", -1},
      {"me.", "readme.md", 4},
      {"\xC3\xA9t\xC3\xA9", "l\xC3\xA9t\xC3\xA9", 1},  // multi-byte UTF-8 as bytes
  };
  // Anchors at every position of the term: the result never depends on it.
  for (const FindRow &r : rows) {
    for (size_t a = 0; a < strlen(r.term); ++a) {
      uint32_t freq[256];
      for (auto &f : freq) f = 10;
      freq[static_cast<unsigned char>(r.term[a])] = 1;
      EXPECT_EQ(find_pos(r.term, r.text, freq), r.pos)
          << r.term << " in " << r.text << " anchored at " << a;
    }
  }
}

TEST(Finder, AgreesWithAPlainSearchOnRandomTexts) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> letter(0, 2), len(0, 12);
  uint32_t freq[256];
  for (int round = 0; round < 20000; ++round) {
    std::string term, text;
    int tl = 1 + len(rng) % 4, xl = len(rng);
    for (int k = 0; k < tl; ++k) term += static_cast<char>('a' + letter(rng));
    for (int k = 0; k < xl; ++k) text += static_cast<char>('a' + letter(rng));
    for (auto &f : freq) f = static_cast<uint32_t>(rng() % 4);
    size_t want = text.find(term);
    ASSERT_EQ(find_pos(term, text, freq),
              want == std::string::npos ? -1 : static_cast<long>(want))
        << term << " in " << text;
  }
}

// ---- Wildcard and fuzzy tests ---------------------------------------------------------

bool wild(const std::string &p, const std::string &t) {
  return vtl::wild_match(p.data(), p.size(), t.data(), t.size());
}

struct WildRow {
  const char *pattern;
  const char *text;
  bool match;
};

TEST(Wildcard, MatchesTheWholeTextWithStarAndQuestionMark) {
  const WildRow rows[] = {
      {"*.md", "readme.md", true},
      {"*.md", "notes.md.txt", false},  // .md in the middle only
      {"*.md", ".md", true},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "abbc", false},
      {"*", "", true},
      {"*", "anything at all", true},
      {"", "", true},
      {"", "a", false},
      {"abc", "abc", true},
      {"abc", "abcd", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"*ab", "aab", true},             // needs the star to back-track
      {"*a*a*a", "aaa", true},
      {"**", "x", true},
      {"?", "\xC3\xA9", false},         // one byte of a two-byte character
      {"??", "\xC3\xA9", true},
      {"*/src/*", "/home/me/src/lib", true},
      {"*/src/*", "/home/me/src", false},
      // A '*' or '?' in the pattern is a wildcard even where the name holds one.
      {"*", "*notes.md", true},
      {"a*", "a*b", true},
      {"*b", "a*b", true},
      {"a*b", "a*b", true},
      {"*.md", "*.md", true},
      {"?notes", "*notes", true},
      {"a?b", "a*b", true},
      {"a*c", "a*b", false},
  };
  for (const WildRow &r : rows)
    EXPECT_EQ(wild(r.pattern, r.text), r.match) << r.pattern << " vs " << r.text;
}

TEST(Wildcard, AgreesWithFnmatchOnRandomPatterns) {
  std::mt19937 rng(11);
  const char pat_alpha[] = "ab*?";
  const char text_alpha[] = "abc*?";  // names may hold '*' and '?' too
  for (int round = 0; round < 20000; ++round) {
    std::string p, t;
    int pl = static_cast<int>(rng() % 7), tl = static_cast<int>(rng() % 9);
    for (int k = 0; k < pl; ++k) p += pat_alpha[rng() % 4];
    for (int k = 0; k < tl; ++k) t += text_alpha[rng() % 5];
    ASSERT_EQ(wild(p, t), fnmatch(p.c_str(), t.c_str(), 0) == 0) << p << " vs " << t;
  }
}

TEST(Fuzzy, TermBytesMustAppearInOrder) {
  auto fz = [](const std::string &term, const std::string &text) {
    return vtl::fuzzy_match(term.data(), term.size(), text.data(), text.size());
  };
  EXPECT_TRUE(fz("rdm", "readme.md"));
  EXPECT_FALSE(fz("rdm", "mdr"));
  EXPECT_TRUE(fz("aa", "banana"));
  EXPECT_FALSE(fz("aaaa", "banana"));
  EXPECT_FALSE(fz("a", ""));
  EXPECT_TRUE(fz("readme", "readme"));
}

// Every register width agrees with the plain walk over texts of every length
// up to a few blocks, each ending right at a page that cannot be read: a
// load that reached past the text's end would stop the test.
TEST(Fuzzy, EveryWidthAgreesUpToTheTextsEnd) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  char *area = static_cast<char *>(
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  ASSERT_EQ(mprotect(area + page, page, PROT_NONE), 0);
  auto plain = [](const std::string &term, const char *text, size_t n) {
    size_t k = 0;
    for (size_t i = 0; i < n && k < term.size(); ++i) k += text[i] == term[k];
    return k == term.size();
  };
  std::mt19937 rng(5);
  const char alpha[] = "abc/";
  SeamGuard g;
  for (int round = 0; round < 3000; ++round) {
    std::string term;
    for (size_t k = 0, m = rng() % 6; k < m; ++k) term += alpha[rng() % 4];
    const size_t n = rng() % 200;
    char *text = area + page - n;
    for (size_t i = 0; i < n; ++i) text[i] = alpha[rng() % 4];
    const bool want = plain(term, text, n);
    for (int width : {1, 2, 3}) {
      vtl::search_hooks().fuzzy_width = width;
      ASSERT_EQ(vtl::fuzzy_match(term.data(), term.size(), text, n), want)
          << "'" << term << "' in '" << std::string(text, n) << "' width " << width;
    }
  }
  munmap(area, 2 * page);
}

// ---- Relevance classes --------------------------------------------------------------

// Judges one record of a hand-made index with the rules a search uses.
int judge(const BuiltIndex &b, uint32_t rec, const char *text, int mode) {
  vtl_query q = make_query(text, mode);
  vtl::Terms t;
  vtl::cut_terms(text, 0, &t);
  vtl::Matcher m;
  vtl::make_matcher(b.idx, &q, t, &m);
  size_t nlen;
  const char *name = vtl::rec_name_lc(b.idx, rec, &nlen);
  vtl::RecView v{name, nlen, b.idx->recs[rec].parent};
  vtl::PathMemo memo;
  return mode == VTL_MODE_SUBSTRING ? vtl::substring_rule(m, v, memo)
                                    : vtl::pattern_class(m, v, memo);
}

TEST(Classes, SubstringRanksEqualThenPrefixThenElsewhere) {
  BuiltIndex b;
  uint32_t d = b.dir("/home/me/Docs");
  uint32_t readme = b.rec("README", d);
  uint32_t readme_md = b.rec("Readme.md", d);
  uint32_t old = b.rec("old_readme.txt", d);
  uint32_t other = b.rec("notes.txt", d);
  EXPECT_EQ(judge(b, readme, "readme", 0), 0);
  EXPECT_EQ(judge(b, readme_md, "readme", 0), 1);
  EXPECT_EQ(judge(b, old, "readme", 0), 2);
  EXPECT_EQ(judge(b, other, "readme", 0), -1);
  // A further term may come from the folder's path, the first may not.
  EXPECT_EQ(judge(b, readme_md, "readme docs", 0), 1);
  EXPECT_EQ(judge(b, readme_md, "docs readme", 0), -1);
  EXPECT_EQ(judge(b, readme_md, "readme pictures", 0), -1);
}

TEST(Classes, WildcardAndFuzzyRankNameMatchesBeforePathMatches) {
  BuiltIndex b;
  uint32_t src = b.dir("/p/src");
  uint32_t lib = b.dir("/p/src/lib", src);
  uint32_t in_src = b.rec("main.c", src);
  uint32_t below = b.rec("util.c", lib);
  uint32_t md = b.rec("ReadMe.MD", lib);
  EXPECT_EQ(judge(b, md, "*.md", 1), 2);
  EXPECT_EQ(judge(b, md, "r?adme.*", 1), 2);
  EXPECT_EQ(judge(b, md, "*.txt", 1), -1);
  EXPECT_EQ(judge(b, below, "*/src/*", 1), 3);
  EXPECT_EQ(judge(b, in_src, "*/src/*", 1), -1);  // its folder's path ends in /src
  EXPECT_EQ(judge(b, below, "*.c */src/*", 1), 2);  // one term on the name is enough
  EXPECT_EQ(judge(b, below, "*lib*", 1), -1);  // no "/": never tried on the path
  EXPECT_EQ(judge(b, md, "rdm", 2), 2);
  EXPECT_EQ(judge(b, below, "psl", 2), 3);      // only the path has p, s, l in order
  EXPECT_EQ(judge(b, below, "utl psl", 2), 2);
  EXPECT_EQ(judge(b, below, "xyz", 2), -1);
}

// ---- Extension rule -------------------------------------------------------------------

struct ExtRow {
  const char *exts;
  const char *name;
  bool pass;
};

TEST(Extensions, MatchTheLastDotOrADottedSuffixIgnoringCase) {
  const ExtRow rows[] = {
      {"pdf", "report.pdf", true},
      {"pdf", "REPORT.PDF", true},
      {"PDF", "report.pdf", true},
      {"pdf", ".pdf", false},           // the only dot is the first byte
      {"pdf", "report.pdf.", false},    // the last dot is the last byte
      {"pdf", "report.pdfx", false},
      {"pdf", "reportpdf", false},
      {"pdf", "a.pdf.zip", false},      // only the last extension counts
      {"pdf", "..pdf", true},
      {"jpg;pdf", "x.pdf", true},
      {";;pdf;", "x.pdf", true},        // empty items are skipped
      {";;", "x.pdf", false},
      {"gz", "archive.tar.gz", true},
      {"tar.gz", "archive.tar.gz", true},
      {"TAR.GZ", "archive.tar.gz", true},
      {"tar.gz", "tar.gz", false},      // must be longer than the item
      {"tar.gz", ".tar.gz", true},
      {"tar.gz", "archivetar.gz", false},
      {".pdf", "a.pdf", false},         // a dotted item needs its own "." before it
      {".pdf", "a..pdf", true},
      {"\xC3\xA9", "x.\xC3\xA9", true}, // non-ASCII compared as bytes
  };
  for (const ExtRow &r : rows)
    EXPECT_EQ(vtl::ext_match(r.exts, r.name, strlen(r.name)), r.pass)
        << "exts " << r.exts << " name " << r.name;
}

}  // namespace
