// Search requests: what reaches the engine, what is published, the
// debounce, the sequence rule, and searches running while rebuilds swap the
// index.

#include "test_indexstore_support.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>

#include <unistd.h>

namespace {

using namespace servicetest;
using namespace std::chrono_literals;

// The tree is shared, but the index is not: each test's SetUp gets a new store with an empty data
// folder and scans the tree again. Tests may therefore search freely, but must leave the files
// under root as they found them.
class Search : public StoreTest {
protected:
    // One tree for the whole suite: making thousands of files is the slow
    // part, and no test changes it.
    static void SetUpTestSuite()
    {
        suiteDir = new QTemporaryDir;
        root = suiteDir->path() + QStringLiteral("/s");
        writeFile(root + QStringLiteral("/report.pdf"));
        writeFile(root + QStringLiteral("/Report final.PDF"));
        writeFile(root + QStringLiteral("/notes.txt"), QByteArray("12345"));
        writeFile(root + QStringLiteral("/photo.JPG"));
        writeFile(root + QStringLiteral("/old report.txt"));
        // Three days is 259200 seconds, so this one file falls outside a sinceDays of 1 while the
        // files just written stay inside it.
        setAge(root + QStringLiteral("/old report.txt"), 3 * 86400);
        QDir().mkpath(root + QStringLiteral("/reports"));
        // A name that is not valid UTF-8.
        if (FILE *f = fopen(badName().constData(), "w"))
            fclose(f);
        // 4100 is chosen to exceed the 4000 hits that are published at most, so the cap can be
        // seen in LimitCutsTheHitsAndTheCapacityCapsThem.
        makeFiles(root + QStringLiteral("/bulk"), 4100, QStringLiteral("bulk"), QStringLiteral(".dat"));
    }

    static void TearDownTestSuite()
    {
        // Qt cannot name this file, so it cannot remove it either.
        unlink(badName().constData());
        delete suiteDir;
        suiteDir = nullptr;
    }

    void SetUp() override
    {
        // The order matters: the base SetUp clears the stored roots and makes the store, and the
        // roots must be stored again before bootstrap starts the scan.
        StoreTest::SetUp();
        setRoots({root});
        store->bootstrap();
        ASSERT_TRUE(waitIdle());
        ASSERT_TRUE(store->ready());
    }

    // Returned as bytes because a QString cannot carry the lone 0xff byte to the file system. The
    // C calls fopen and unlink take it unchanged.
    static QByteArray badName() { return QFile::encodeName(root) + "/bad\xff.txt"; }

    static SearchOptions text(const QString &t)
    {
        SearchOptions o;
        o.text = t;
        return o;
    }

    // Sorting makes the comparisons independent of the ranking. The sort goes by character code,
    // so capitals come first: "Report final.PDF" stands before "old report.txt", and that before
    // "report.pdf".
    QStringList names() const
    {
        QStringList out;
        for (const SearchHit &hit : store->hits())
            out << hit.name;
        out.sort();
        return out;
    }

    static QTemporaryDir *suiteDir;
    static QString root;
};

QTemporaryDir *Search::suiteDir = nullptr;
QString Search::root;

TEST_F(Search, TextIsTrimmedBeforeItReachesTheEngine)
{
    searchAndWait(text(QStringLiteral("report")));
    const QList<SearchHit> plain = store->hits();
    ASSERT_FALSE(plain.isEmpty());
    // A search without matches empties the hits in between, so the equality at the end cannot come
    // from results left over from the first search.
    searchAndWait(text(QStringLiteral("nothing-matches-this")));
    ASSERT_TRUE(store->hits().isEmpty());
    searchAndWait(text(QStringLiteral("  report\t\u3000")));
    EXPECT_EQ(store->hits(), plain);
}

TEST_F(Search, OnlySpacesWithoutFormatFilterPublishesNothingFoundWithoutAskingTheEngine)
{
    searchAndWait(text(QStringLiteral("report")));
    ASSERT_FALSE(store->hits().isEmpty());
    // Kept to tell the two ways to an empty list apart: a search that ran in the engine publishes
    // its own time, while blank text leaves this value as it was.
    const double previous = store->lastSearchMS();
    searchAndWait(text(QStringLiteral("    ")));
    EXPECT_TRUE(store->hits().isEmpty());
    EXPECT_EQ(store->lastSearchMS(), previous); // the engine's last time, untouched
}

TEST_F(Search, FormatFilterAloneFindsThatExtensionInAnyCase)
{
    SearchOptions options;
    // The filter is given in lower case and still has to find both "report.pdf" and "Report
    // final.PDF".
    options.extFilter = {QStringLiteral("pdf")};
    searchAndWait(options);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Report final.PDF"), QStringLiteral("report.pdf")}));

    // With text too. Terms also match folder paths, so this one is a
    // character the random part of the temporary folder never holds.
    options.extFilter = {QStringLiteral("jpg"), QStringLiteral("txt")};
    // The dot occurs in every file name here, so the extension filter alone decides: the .dat
    // files and both PDFs drop out and four files remain.
    options.text = QStringLiteral(".");
    searchAndWait(options);
    EXPECT_EQ(names(), (QStringList{QString::fromUtf16(u"bad\uFFFD.txt"), QStringLiteral("notes.txt"),
                                    QStringLiteral("old report.txt"), QStringLiteral("photo.JPG")}));
}

// A requested limit and the number of hits that must be published for it.
struct LimitCase {
    int32_t limit;
    qsizetype published;
};

TEST_F(Search, LimitCutsTheHitsAndTheCapacityCapsThem)
{
    // 4100 files and their folder match "bulk".
    const LimitCase cases[] = {{0, 0}, {-5, 0}, {1, 1}, {600, 600}, {10000, 4000}};
    // Zero and negative limits both give nothing. 600 is met exactly, and 10000 still gives 4000
    // of the 4101 matches. The search without matches before each case makes sure the size belongs
    // to that case.
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(c.limit);
        searchAndWait(text(QStringLiteral("nothing-matches-this")));
        SearchOptions options = text(QStringLiteral("bulk"));
        options.limit = c.limit;
        searchAndWait(options);
        EXPECT_EQ(store->hits().size(), c.published);
    }
}

TEST_F(Search, SinceDaysKeepsOnlyRecentRecords)
{
    SearchOptions options = text(QStringLiteral("report"));
    // The folder "reports" matches the text as well and is new, so without the files filter it
    // would show up in both lists.
    options.kind = KindFilter::files;
    options.sinceDays = 1;
    searchAndWait(options);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Report final.PDF"), QStringLiteral("report.pdf")}));
    options.sinceDays = -3; // no bound
    searchAndWait(options);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Report final.PDF"), QStringLiteral("old report.txt"),
                                    QStringLiteral("report.pdf")}));
}

TEST_F(Search, HitsCarryTheRecordsFields)
{
    SearchOptions options = text(QStringLiteral("notes"));
    searchAndWait(options);
    ASSERT_EQ(store->hits().size(), 1);
    const SearchHit file = store->hits()[0];
    EXPECT_EQ(file.name, QStringLiteral("notes.txt"));
    EXPECT_EQ(file.path, root + QStringLiteral("/notes.txt"));
    EXPECT_EQ(file.size, 5u);
    EXPECT_FALSE(file.isDir);
    // Compared in whole seconds, so a fraction kept by only one side does not matter.
    EXPECT_EQ(file.mtime.toSecsSinceEpoch(),
              QFileInfo(file.path).lastModified().toSecsSinceEpoch());

    options.text = QStringLiteral("reports");
    options.kind = KindFilter::dirs;
    searchAndWait(options);
    ASSERT_EQ(store->hits().size(), 1);
    EXPECT_TRUE(store->hits()[0].isDir);
    EXPECT_EQ(store->hits()[0].path, root + QStringLiteral("/reports"));
}

TEST_F(Search, InvalidUtf8NamesArePublishedWithReplacementCharacters)
{
    // The one invalid byte becomes one U+FFFD in both the name and the path. The published path is
    // thus text for display, and does not encode back to the bytes on disk.
    searchAndWait(text(QStringLiteral("bad")));
    ASSERT_EQ(store->hits().size(), 1);
    EXPECT_EQ(store->hits()[0].name, QString::fromUtf16(u"bad\uFFFD.txt"));
    EXPECT_EQ(store->hits()[0].path, root + QString::fromUtf16(u"/bad\uFFFD.txt"));
}

TEST_F(Search, BurstOfScheduledSearchesRunsOnlyTheLast)
{
    // The sequence number counts searches that were really started. Three schedule calls in a row
    // must raise it by one only, because each call replaces the one still pending.
    const quint64 before = IndexStoreTesting::searchSeq(*store);
    store->scheduleSearch(text(QStringLiteral("n")), 18);
    store->scheduleSearch(text(QStringLiteral("no")), 18);
    store->scheduleSearch(text(QStringLiteral("not")), 18);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !store->hits().isEmpty(); }, kWaitMs));
    EXPECT_EQ(IndexStoreTesting::searchSeq(*store), before + 1);
    EXPECT_EQ(names(), QStringList{QStringLiteral("notes.txt")});
}

TEST_F(Search, SpacedScheduledSearchesEachRun)
{
    const quint64 before = IndexStoreTesting::searchSeq(*store);
    const QStringList typed{QStringLiteral("p"), QStringLiteral("ph"), QStringLiteral("pho")};
    for (qsizetype i = 0; i < typed.size(); ++i) {
        store->scheduleSearch(text(typed[i]), 18);
        // Waiting for the number to rise lets each delay run out before the next text is
        // scheduled: before + 1 for "p", before + 2 for "ph", before + 3 for "pho".
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return IndexStoreTesting::searchSeq(*store) == before + quint64(i) + 1; }, kWaitMs));
    }
    ASSERT_TRUE(QTest::qWaitFor([this] { return names() == QStringList{QStringLiteral("photo.JPG")}; },
                                kWaitMs));
}

TEST_F(Search, SupersededResultIsDropped)
{
    QList<QStringList> published;
    QObject::connect(store, &IndexStore::hitsChanged, store, [&] { published << names(); });
    // Both searches start without the event loop running in between, so the result for "report"
    // cannot be delivered before the search for "photo" has made it outdated.
    store->search(text(QStringLiteral("report")));
    store->search(text(QStringLiteral("photo")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return names() == QStringList{QStringLiteral("photo.JPG")}; },
                                kWaitMs));
    // Drains what may still be under way, so that a late result for "report" would be recorded
    // before the list is compared.
    IndexStoreTesting::drainWorkQ(*store);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(published, QList<QStringList>{QStringList{QStringLiteral("photo.JPG")}});
}

// Uses no fixture, as a store that was never bootstrapped is the point. It therefore has to
// destroy the store itself.
TEST(SearchWithoutIndex, PublishesNothingUntilAnIndexExists)
{
    IndexStore *store = IndexStoreTesting::make();
    QSignalSpy hits(store, &IndexStore::hitsChanged);
    QSignalSpy ms(store, &IndexStore::lastSearchMSChanged);
    SearchOptions options;
    options.text = QStringLiteral("anything");
    store->search(options);
    // Without this the counts could be zero merely because the result had not been delivered yet.
    IndexStoreTesting::drainWorkQ(*store);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(hits.count(), 0);
    EXPECT_EQ(ms.count(), 0);
    IndexStoreTesting::destroy(store);
}

// Searches keep running against whatever index is current while rebuilds
// replace it; under ThreadSanitizer this also checks the lock discipline.
TEST_F(Search, SearchesRunWhileRebuildsSwapTheIndex)
{
    const QStringList queries{QStringLiteral("bulk"), QStringLiteral("report"), QStringLiteral("0"),
                              QStringLiteral("notes")};
    int next = 0;
    QTimer typing;
    typing.setInterval(1);
    QObject::connect(&typing, &QTimer::timeout, store, [&] {
        // next is already raised when the sort is chosen, so "bulk" and "0" always run sorted by
        // name, "report" and "notes" by relevance.
        SearchOptions options = text(queries[next++ % queries.size()]);
        options.sort = next % 2 ? SortColumn::name : SortColumn::relevance;
        store->search(options);
    });
    // The timer fires only while events are processed, which here happens inside waitIdle, so the
    // searches fall into the time of each rebuild.
    typing.start();
    // Vary a second root so each rebuild really replaces the index.
    const QString extra = tree(QStringLiteral("extra"));
    setRoots({root, extra});
    for (int round = 0; round < 4; ++round) {
        // The rounds write 50, 100, 150 and 200 files under the same numbering, so the folder ends
        // with 200 files and not 500.
        makeFiles(extra, 50 * (round + 1), QStringLiteral("x"));
        store->rebuild();
        ASSERT_TRUE(waitIdle());
    }
    // Stopped before the last search, since a further tick would start a newer one and outdate its
    // result.
    typing.stop();

    searchAndWait(text(QStringLiteral("notes")));
    EXPECT_EQ(names(), QStringList{QStringLiteral("notes.txt")});
    // The sum is 4308: six single files and the "reports" folder come on top of the bulk files,
    // their folder and the extra ones. The roots themselves are not counted.
    EXPECT_EQ(store->totalCount(), 4100u + 1 + 6 + 1 + 200); // bulk, its folder, the rest, extra
    for (const SearchHit &hit : store->hits())
        EXPECT_TRUE(QFileInfo::exists(hit.path)) << hit.path.toStdString();
}

} // namespace
