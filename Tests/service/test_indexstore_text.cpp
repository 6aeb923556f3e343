// The small pure pieces of the index service: the request's text, extension
// list and time bound, the raw values of the enumerations, and the texts
// the service writes.

#include "service/IndexStoreText.h"
#include "service/SearchTypes.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// One row of the trimming table: an input and the text expected from it. Both are UTF-16 literals,
// so a row can name a code point such as U+3000 by its escape and hand it to QString::fromUtf16
// without passing through an 8-bit encoding.
struct TrimCase {
    const char16_t *text;
    const char16_t *trimmed;
};

TEST(SearchText, TrimsHorizontalSpacesButKeepsLineBreaks)
{
    const TrimCase cases[] = {
        {u"  report  ", u"report"},
        {u"\treport\t", u"report"},
        {u"\u00a0\u3000report\u2003", u"report"}, // no-break, ideographic, em space
        {u"a b", u"a b"},                          // inner spaces stay
        {u"   ", u""},
        {u"", u""},
        {u"\nreport\n", u"\nreport\n"},            // line breaks are not trimmed
        {u"\u200breport", u"\u200breport"},        // zero-width space is not a space
    };
    // All rows share one assertion, so the input is streamed into the failure message to tell
    // which row failed.
    for (const TrimCase &c : cases) {
        EXPECT_EQ(trimSearchText(QString::fromUtf16(c.text)), QString::fromUtf16(c.trimmed))
            << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(SearchText, ExtensionsAreSortedAndJoinedWithSemicolons)
{
    EXPECT_EQ(joinExtensions({}), QByteArray());
    EXPECT_EQ(joinExtensions({QStringLiteral("pdf")}), QByteArray("pdf"));
    EXPECT_EQ(joinExtensions({QStringLiteral("png"), QStringLiteral("jpg")}), QByteArray("jpg;png"));
    // The order follows the character codes, not the case or the locale: '7' (0x37), 'Z' (0x5A),
    // 't' (0x74), then ä (U+00E4), written as the UTF-8 bytes C3 A4. A sort that ignored case
    // would put tar.gz before Zip.
    EXPECT_EQ(joinExtensions({QStringLiteral("tar.gz"), QStringLiteral("Zip"), QStringLiteral("7z"),
                              QStringLiteral("ä")}),
              QByteArray("7z;Zip;tar.gz;\xc3\xa4"));
}

TEST(SearchText, ModifiedSinceBoundComesFromWholeDays)
{
    const int64_t now = 1714552200; // 2024-05-01T08:30:00Z
    // Zero and negative counts both give 0. Taken literally, -3 days would put the bound 259200
    // seconds after now and shut out every existing file.
    EXPECT_EQ(mtimeMinForDays(0, now), 0);
    EXPECT_EQ(mtimeMinForDays(-3, now), 0);
    EXPECT_EQ(mtimeMinForDays(1, now), now - 86400);
    EXPECT_EQ(mtimeMinForDays(30, now), now - 30 * 86400);
    // Absurd day counts do not overflow; the bound lets every record through.
    EXPECT_LT(mtimeMinForDays(std::numeric_limits<qint64>::max(), now), 0);
    // This is the largest count whose product with 86400 still fits in 64 bits, while the one
    // above does not fit, so the pair covers both sides of the limit. Here now minus
    // 9223372036854720000 is negative but still representable.
    EXPECT_LT(mtimeMinForDays(std::numeric_limits<qint64>::max() / 86400, now), 0);
}

TEST(SearchTypes, RawValuesAreTheEngineCodes)
{
    EXPECT_EQ(rawValue(MatchMode::fuzzy), 2);
    EXPECT_EQ(rawValue(KindFilter::dirs), 2);
    EXPECT_EQ(rawValue(SortColumn::mtime), 4);
    EXPECT_EQ(matchModeFromRaw(1), MatchMode::wildcard);
    // 3 is one past fuzzy (2). A number without an enumerator gives nullopt instead of being cast,
    // so a caller has to handle it.
    EXPECT_EQ(matchModeFromRaw(3), std::nullopt);
    EXPECT_EQ(kindFilterFromRaw(-1), std::nullopt);
    EXPECT_EQ(sortColumnFromRaw(4), SortColumn::mtime);
    EXPECT_EQ(sortColumnFromRaw(5), std::nullopt);

    const SearchOptions fresh;
    EXPECT_EQ(fresh.mode, MatchMode::substring);
    EXPECT_EQ(fresh.sort, SortColumn::relevance);
    EXPECT_TRUE(fresh.ascending);
    EXPECT_EQ(fresh.limit, 600);
}

struct RootsCase {
    QStringList roots;
    const char16_t *text;
};

TEST(StoreText, RootsListQuotesAndEscapesEachRoot)
{
    const RootsCase cases[] = {
        {{QStringLiteral("/")}, u"[\"/\"]"},
        {{QStringLiteral("/a"), QStringLiteral("/b c")}, u"[\"/a\", \"/b c\"]"},
        {{QStringLiteral("/100% sure")}, u"[\"/100% sure\"]"}, // percent signs stay
        {{QStringLiteral("/say \"hi\"\\")}, u"[\"/say \\\"hi\\\"\\\\\"]"},
        {{QStringLiteral("/it's")}, u"[\"/it\\'s\"]"},
        {{QStringLiteral("/a\tb\nc")}, u"[\"/a\\tb\\nc\"]"},
        {{QString::fromUtf16(u"/\u0001x")}, u"[\"/\\u{1}x\"]"},
        {{QString::fromUtf16(u"/文档")}, u"[\"/文档\"]"},
        {{}, u"[]"},
    };
    for (const RootsCase &c : cases)
        EXPECT_EQ(storetext::rootsList(c.roots), QString::fromUtf16(c.text));
}

TEST(StoreText, FillPutsArgumentsInPlaceOfPlaceholders)
{
    using storetext::fill;
    // The arguments arrive as strings, and the whole placeholder with its precision is replaced,
    // so rounding is up to the caller.
    EXPECT_EQ(fill(QStringLiteral("Index ready · %.1fs"), {QStringLiteral("2.5")}),
              QStringLiteral("Index ready · 2.5s"));
    EXPECT_EQ(fill(QStringLiteral("Only %llu files (last time %llu) — kept"),
                   {QStringLiteral("84"), QStringLiteral("100")}),
              QStringLiteral("Only 84 files (last time 100) — kept"));
    // A doubled percent sign becomes a single one and uses up no argument.
    EXPECT_EQ(fill(QStringLiteral("%d%% done"), {QStringLiteral("7")}), QStringLiteral("7% done"));
    // A damaged text never reads beyond the arguments it was given.
    EXPECT_EQ(fill(QStringLiteral("%s %s %n"), {QStringLiteral("x")}), QStringLiteral("x %s %n"));
    EXPECT_EQ(fill(QStringLiteral("100%"), {}), QStringLiteral("100%"));
}

TEST(StoreText, LastPathComponent)
{
    using storetext::lastPathComponent;
    EXPECT_EQ(lastPathComponent(QStringLiteral("/Users/me/Downloads")), QStringLiteral("Downloads"));
    // A trailing slash does not count as an empty last component, but the root, which has nothing
    // else, is returned whole.
    EXPECT_EQ(lastPathComponent(QStringLiteral("/a/b/")), QStringLiteral("b"));
    EXPECT_EQ(lastPathComponent(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(lastPathComponent(QStringLiteral("name")), QStringLiteral("name"));
    EXPECT_EQ(lastPathComponent(QString()), QString());
}

} // namespace
