// The index follows the user's choices: the keep-old rule only between
// indexes of the same roots, an index file of other roots or a rebuild cut
// short rebuilt at start, a failed save logged, published and tried again,
// and the last request searched again whenever the index changes.

#include "test_indexstore_support.h"

#include "internal.h" // the engine's test seam for opening folders

#include <QFileInfo>
#include <QSignalSpy>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace servicetest;
using namespace std::chrono_literals;

class Follow : public StoreTest {
protected:
    QStringList paths(const QStringList &subs) const
    {
        QStringList out;
        for (const QString &sub : subs)
            out << tree(sub);
        return out;
    }

    static QByteArray bytesOf(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static quint64 recordsInFile(const QString &path)
    {
        vtl_index *idx = vtl_index_load(QFile::encodeName(path).constData());
        const quint64 n = idx ? vtl_index_count(idx) : 0;
        vtl_index_free(idx);
        return n;
    }

    // Counts the searches the service starts from now on.
    quint64 searchesSince(quint64 before) const { return IndexStoreTesting::searchSeq(*store) - before; }
};

// ---- The keep-old rule and the roots ------------------------------------------------

struct RootsCase {
    const char *what;
    QStringList oldRoots; // below the test's tree
    QStringList newRoots;
    bool installed;
};

TEST_F(Follow, KeepOldRuleHoldsOnlyBetweenIndexesOfTheSameRoots)
{
    // big: 100 files, small: 10 files, also: 5 files; records count the
    // folders' own entries too (a root has none).
    makeFiles(tree(QStringLiteral("big")), 100);
    makeFiles(tree(QStringLiteral("small")), 10);
    makeFiles(tree(QStringLiteral("big/inner")), 5, QStringLiteral("inner"));
    const RootsCase cases[] = {
        // Narrowing to another folder: always installed, however small.
        {"narrowed to another folder", {"big"}, {"small"}, true},
        {"narrowed to a folder inside", {"big"}, {"big/inner"}, true},
        {"one of two roots dropped", {"big", "small"}, {"small"}, true},
        // The same roots scanned again with far fewer records: kept.
        {"same roots", {"small"}, {"small"}, false},
        {"same roots, a trailing slash", {"small"}, {"small/"}, false},
        {"same roots, other order", {"big", "small"}, {"small", "big"}, false},
    };
    for (const RootsCase &c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        setRoots(paths(c.oldRoots));
        const QString file = IndexStore::indexURL();
        rebuildAndWait();
        const quint64 old = store->totalCount();
        ASSERT_GT(old, 0u);

        // The same roots lose most of their files (as when access is lost);
        // other roots are simply smaller.
        QStringList removed;
        if (!c.installed) {
            for (const QString &sub : c.oldRoots)
                for (const QString &name : QDir(tree(sub)).entryList(QDir::Files))
                    if (!name.endsWith(QStringLiteral("0000.txt"))) {
                        ASSERT_TRUE(QFile::remove(tree(sub) + u'/' + name));
                        removed << tree(sub) + u'/' + name;
                    }
        }
        const QByteArray before = bytesOf(file);
        setRoots(paths(c.newRoots));
        rebuildAndWait();

        if (c.installed) {
            EXPECT_FALSE(store->permissionSuspect());
            EXPECT_LT(store->totalCount(), old);
            EXPECT_EQ(recordsInFile(file), store->totalCount()); // saved
            EXPECT_TRUE(store->progressText().startsWith(QStringLiteral("Index ready · ")));
        } else {
            EXPECT_TRUE(store->permissionSuspect());
            EXPECT_EQ(store->totalCount(), old);
            EXPECT_EQ(bytesOf(file), before);
        }
        EXPECT_FALSE(QFileInfo::exists(IndexStore::rebuildMarkerURL()));
        // Put the removed files back for the next case.
        for (const QString &path : removed)
            writeFile(path);
    }
}

TEST_F(Follow, NarrowedRootsAreInstalledEvenWithoutAnIndexFile)
{
    makeFiles(tree(QStringLiteral("big")), 100);
    makeFiles(tree(QStringLiteral("small")), 3);
    setRoots({tree(QStringLiteral("big")), tree(QStringLiteral("small"))});
    const QString file = IndexStore::indexURL();
    rebuildAndWait();
    ASSERT_TRUE(QFile::remove(file));

    setRoots({tree(QStringLiteral("small"))});
    rebuildAndWait();
    EXPECT_EQ(store->totalCount(), 3u);
    EXPECT_EQ(recordsInFile(file), 3u);
    EXPECT_FALSE(store->permissionSuspect());
}

TEST_F(Follow, RebuildKeptOutWritesTheIndexInUseWhenTheFileIsGone)
{
    const QString dir = tree(QStringLiteral("docs"));
    makeFiles(dir, 20);
    setRoots({dir});
    const QString file = IndexStore::indexURL();
    rebuildAndWait();
    ASSERT_TRUE(QFile::remove(file));

    for (const QString &name : QDir(dir).entryList(QDir::Files).mid(2))
        ASSERT_TRUE(QFile::remove(dir + u'/' + name));
    rebuildAndWait();
    EXPECT_TRUE(store->permissionSuspect());
    EXPECT_EQ(store->totalCount(), 20u);
    EXPECT_EQ(recordsInFile(file), 20u);
}

// ---- Start-up -----------------------------------------------------------------------

struct StartCase {
    const char *what;
    QStringList fileRoots;       // the index file was built from these
    QStringList configuredRoots; // "indexRoots" now
    bool otherRoots;             // the file answers for other folders
    bool markerLeft;             // a rebuild was cut short
};

TEST_F(Follow, StartRebuildsAnIndexOfOtherRootsAndARebuildCutShort)
{
    makeFiles(tree(QStringLiteral("a")), 4, QStringLiteral("a"));
    makeFiles(tree(QStringLiteral("b")), 6, QStringLiteral("b"));
    const StartCase cases[] = {
        {"same roots", {"a"}, {"a"}, false, false},
        {"same roots, written with a trailing slash", {"a"}, {"a/"}, false, false},
        {"same two roots in another order", {"a", "b"}, {"b", "a"}, false, false},
        {"roots edited while not running", {"a"}, {"b"}, true, false},
        {"a root added", {"a"}, {"a", "b"}, true, false},
        {"killed during a rebuild for the same roots", {"a"}, {"a"}, false, true},
        {"killed during a rebuild for new roots", {"a"}, {"a", "b"}, true, true},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        const QString file = IndexStore::indexURL();
        const testsupport::WrittenIndex written = testsupport::writeIndexFile(file, paths(c.fileRoots));
        ASSERT_TRUE(written.saved);
        const quint64 inFile = written.records;
        if (c.markerLeft)
            writeFile(IndexStore::rebuildMarkerURL(), QByteArrayLiteral("[]\n"));
        setRoots(paths(c.configuredRoots));
        const bool rebuilds = c.otherRoots || c.markerLeft;

        store->bootstrap();
        // The file serves at once in every case.
        EXPECT_TRUE(store->ready());
        EXPECT_EQ(store->totalCount(), inFile);
        EXPECT_EQ(store->isIndexing(), rebuilds);
        ASSERT_TRUE(waitIdle());

        if (rebuilds) {
            // What the configured roots hold: 4 or 6 files, or both.
            quint64 expected = 0;
            for (const QString &sub : c.configuredRoots)
                expected += QDir(tree(sub)).entryList(QDir::Files).size();
            EXPECT_EQ(store->totalCount(), expected);
            EXPECT_EQ(recordsInFile(file), expected);
        } else {
            EXPECT_EQ(store->totalCount(), inFile);
        }
        EXPECT_FALSE(QFileInfo::exists(IndexStore::rebuildMarkerURL()));
        const QStringList log = scanLogLines();
        EXPECT_EQ(!log.filter(QStringLiteral("索引的根目录与设置不同，重新扫描")).isEmpty(),
                  c.otherRoots);
        EXPECT_EQ(!log.filter(QStringLiteral("上次重建没有完成，重新扫描")).isEmpty(), c.markerLeft);
    }
}

// Notes, from the scanning thread, whether the marker is there while the
// scan opens its folders.
class MarkerDuringScan {
public:
    MarkerDuringScan()
    {
        seen() = 0;
        vtl::test_hooks().open_dir = &open;
    }
    ~MarkerDuringScan() { vtl::test_hooks().open_dir = nullptr; }
    static std::atomic<int> &seen()
    {
        static std::atomic<int> n{0};
        return n;
    }

private:
    static int open(const char *path)
    {
        if (QFileInfo::exists(IndexStore::rebuildMarkerURL()))
            ++seen();
        return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    }
};

TEST_F(Follow, MarkerLastsFromTheScanUntilTheIndexIsSaved)
{
    makeFiles(tree(QStringLiteral("a/sub")), 3);
    setRoots({tree(QStringLiteral("a"))});
    IndexStore::indexURL();
    {
        MarkerDuringScan marker;
        rebuildAndWait();
        EXPECT_EQ(MarkerDuringScan::seen().load(), 2); // a and a/sub
    }
    EXPECT_FALSE(QFileInfo::exists(IndexStore::rebuildMarkerURL()));
}

// ---- A failed save ------------------------------------------------------------------------

// Makes the data folder read-only for the scanning thread (which saves):
// the index file cannot be replaced, the scan log can still be appended to.
class ReadOnlyDataFolder {
public:
    explicit ReadOnlyDataFolder(IndexStore &store) : store_(store)
    {
        IndexStoreTesting::onIndexQ(store_, [] { setReadOverride(false); });
        ::chmod(QFile::encodeName(dataFolder()).constData(), 0500);
    }
    ~ReadOnlyDataFolder()
    {
        ::chmod(QFile::encodeName(dataFolder()).constData(), 0700);
        IndexStoreTesting::onIndexQ(store_, [] { setReadOverride(true); });
    }

private:
    IndexStore &store_;
};

TEST_F(Follow, FailedSaveIsLoggedPublishedAndTriedAgainAtTheNextRebuild)
{
    const QString dir = tree(QStringLiteral("docs"));
    makeFiles(dir, 10);
    setRoots({dir});
    const QString file = IndexStore::indexURL();
    rebuildAndWait();
    ASSERT_FALSE(store->saveFailed());
    const QByteArray before = bytesOf(file);

    makeFiles(dir, 20);
    {
        ReadOnlyDataFolder readOnly(*store);
        QSignalSpy failed(store, &IndexStore::saveFailedChanged);
        rebuildAndWait();
        EXPECT_TRUE(store->saveFailed());
        EXPECT_EQ(failed.count(), 1);
    }
    // The new index serves; the old file is intact.
    EXPECT_EQ(store->totalCount(), 20u);
    EXPECT_EQ(bytesOf(file), before);
    const QString line = QStringLiteral("保存索引失败 rc=-2 文件=%1，旧文件保持不变").arg(file);
    const QStringList log = scanLogLines();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().endsWith(QStringLiteral("] ") + line)) << log.last().toStdString();
    EXPECT_TRUE(syslogLines->contains((QStringLiteral("Vantrel: ") + line).toStdString()));

    // The next rebuild saves.
    rebuildAndWait();
    EXPECT_FALSE(store->saveFailed());
    EXPECT_EQ(recordsInFile(file), 20u);
    EXPECT_FALSE(QFileInfo::exists(IndexStore::rebuildMarkerURL()));
}

TEST_F(Follow, RebuildKeptOutStillSavesTheIndexWhoseSaveFailed)
{
    const QString dir = tree(QStringLiteral("docs"));
    makeFiles(dir, 20);
    setRoots({dir});
    const QString file = IndexStore::indexURL();
    {
        ReadOnlyDataFolder readOnly(*store);
        rebuildAndWait();
    }
    ASSERT_TRUE(store->saveFailed());
    ASSERT_FALSE(QFileInfo::exists(file));

    // Far fewer files: the new scan is kept out, the one in use is saved.
    for (const QString &name : QDir(dir).entryList(QDir::Files).mid(2))
        ASSERT_TRUE(QFile::remove(dir + u'/' + name));
    rebuildAndWait();
    EXPECT_TRUE(store->permissionSuspect());
    EXPECT_FALSE(store->saveFailed());
    EXPECT_EQ(recordsInFile(file), 20u);
}

// ---- The count so far ----------------------------------------------------------------

TEST_F(Follow, ScannedCountFollowsEveryReportAndStartsAtZero)
{
    IndexStoreTesting::onProgress(*store, 12001, QStringLiteral("/home/me/Music")); // not a round count
    ASSERT_TRUE(QTest::qWaitFor([this] { return store->scannedCount() == 12001; }, kWaitMs));

    makeFiles(tree(QStringLiteral("docs")), 37);
    setRoots({tree(QStringLiteral("docs"))});
    QList<quint64> seen;
    QObject::connect(store, &IndexStore::scannedCountChanged, store,
                     [&] { seen << store->scannedCount(); });
    rebuildAndWait();
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), 0u);
    EXPECT_EQ(seen.last(), 37u);
}

// ---- Results follow the index -----------------------------------------------------------

TEST_F(Follow, RebuildSearchesTheLastRequestAgainOnce)
{
    const QString dir = tree(QStringLiteral("docs"));
    makeFiles(dir, 3);
    setRoots({dir});
    rebuildAndWait();
    SearchOptions options;
    options.text = QStringLiteral("file");
    searchAndWait(options);
    ASSERT_EQ(store->hits().size(), 3);

    makeFiles(dir, 8);
    const quint64 seq = IndexStoreTesting::searchSeq(*store);
    QSignalSpy hits(store, &IndexStore::hitsChanged);
    rebuildAndWait();
    ASSERT_TRUE(QTest::qWaitFor([this] { return store->hits().size() == 8; }, kWaitMs));
    EXPECT_EQ(searchesSince(seq), 1u);
}

TEST_F(Follow, NothingIsSearchedAgainBeforeTheFirstRequest)
{
    makeFiles(tree(QStringLiteral("docs")), 3);
    setRoots({tree(QStringLiteral("docs"))});
    rebuildAndWait();
    rebuildAndWait();
    IndexStoreTesting::drainWorkQ(*store);
    QCoreApplication::processEvents();
    EXPECT_EQ(IndexStoreTesting::searchSeq(*store), 0u);
}

TEST_F(Follow, SearchBeforeTheFirstIndexIsAnsweredWhenItIsReady)
{
    makeFiles(tree(QStringLiteral("docs")), 4);
    setRoots({tree(QStringLiteral("docs"))});
    SearchOptions options;
    options.text = QStringLiteral("file");
    store->scheduleSearch(options, 0);
    store->bootstrap();
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(QTest::qWaitFor([this] { return store->hits().size() == 4; }, kWaitMs));
}

TEST_F(Follow, LiveReindexSearchesTheLastRequestAgain)
{
    const QString dir = tree(QStringLiteral("docs"));
    makeFiles(dir, 2);
    setRoots({dir});
    IndexStoreTesting::setLiveTiming(*store, 10ms, 10ms, 10ms);
    rebuildAndWait();
    SearchOptions options;
    options.text = QStringLiteral("report");
    searchAndWait(options);
    ASSERT_TRUE(store->hits().isEmpty());

    writeFile(dir + QStringLiteral("/report.txt"));
    IndexStoreTesting::markDirty(*store, {(dir + QStringLiteral("/report.txt")).toStdString()});
    ASSERT_TRUE(QTest::qWaitFor([this] { return store->hits().size() == 1; }, kWaitMs));
    EXPECT_EQ(store->hits()[0].name, QStringLiteral("report.txt"));
}

} // namespace
