// Rebuilds: their published course, the keep-old rule, the logs they write,
// and the watchdog that notices and ends a stalled scan.

#include "test_indexstore_support.h"

#include "internal.h" // the engine's test seam for opening folders

#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>

#include <condition_variable>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace servicetest;
using namespace std::chrono_literals;

// Runs rebuilds over small generated trees and judges them by what the store publishes, the index
// file on disk, the scan log and the captured syslog lines. A test usually makes its files, sets
// the roots, rebuilds and waits until the store is idle before it reads results. Signal recorders
// have to be connected before the rebuild they observe, because intermediate values are soon
// overwritten. Stalls come from a replaced folder-open hook, together with a shortened watchdog
// tick.
class Rebuild : public StoreTest {
protected:
    QStringList progressTexts;
    // Copies the text at each signal, so values that are soon replaced are still seen.
    void recordProgress()
    {
        QObject::connect(store, &IndexStore::progressTextChanged, store,
                         [this] { progressTexts << store->progressText(); });
    }
};

// Hex keeps arbitrary bytes comparable as text. A file that can't be opened gives a null string.
QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().toHex()) : QString();
}

// Reads the file through the engine rather than the store, so the count shows what was saved and
// not what is in memory.
quint64 recordsInFile(const QString &path)
{
    vtl_index *idx = vtl_index_load(QFile::encodeName(path).constData());
    const quint64 n = vtl_index_count(idx);
    vtl_index_free(idx);
    return n;
}

// Keeps the first `keep` files in name order: with 100 files and keep 84, the last 16 go. A failed
// ASSERT leaves only this helper; the calling test goes on with the failure recorded.
void removeFilesFrom(const QString &dir, int keep)
{
    QStringList files = QDir(dir).entryList(QDir::Files, QDir::Name);
    for (qsizetype i = keep; i < files.size(); ++i)
        ASSERT_TRUE(QFile::remove(dir + QLatin1Char('/') + files[i]));
}

// A pattern may match anywhere in a line unless it carries its own anchors.
bool anyLineMatches(const QStringList &lines, const QString &pattern)
{
    const QRegularExpression re(pattern);
    for (const QString &line : lines)
        if (re.match(line).hasMatch())
            return true;
    return false;
}

// The scan log's time stamp in front of every line.
const QString kStamp = QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\\] ");

// `old` is the file count at the first rebuild, `found` the count at the second, and `accepted`
// whether the second result replaces the first.
struct KeepOldCase {
    int old;
    int found;
    bool accepted;
};

TEST_F(Rebuild, KeepsTheOldIndexWhenTheNewOneHasFewerThan85Percent)
{
    // Both sides of the border: 85 % of 20 is 17, so 17 passes and 16, which is 80 %, does not.
    const KeepOldCase cases[] = {
        {100, 85, true}, // exactly 85 %
        {100, 84, false},
        {20, 17, true},
        {20, 16, false},
        {40, 60, true},  // growing is always fine
    };
    int round = 0;
    for (const KeepOldCase &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 -> %2").arg(c.old).arg(c.found).toStdString());
        restart();
        const QString dir = tree(QStringLiteral("round%1").arg(++round));
        // Makes the larger number, then trims to `old`. For 40 -> 60 that is 60 files cut to 40,
        // and the missing 20 are made again before the second rebuild.
        makeFiles(dir, std::max(c.old, c.found));
        removeFilesFrom(dir, c.old);
        setRoots({dir});
        const QString file = IndexStore::indexURL();
        rebuildAndWait();
        ASSERT_EQ(store->totalCount(), quint64(c.old));
        const QString fileBefore = readAll(file);

        if (c.found > c.old)
            makeFiles(dir, c.found);
        else
            removeFilesFrom(dir, c.found);
        // Created after the first rebuild, so it records the signals of the second one alone.
        SignalOrder order(*store);
        rebuildAndWait();

        if (c.accepted) {
            EXPECT_EQ(store->totalCount(), quint64(c.found));
            EXPECT_FALSE(store->permissionSuspect());
            EXPECT_EQ(recordsInFile(file), quint64(c.found));
            EXPECT_TRUE(store->progressText().startsWith(QStringLiteral("Index ready · ")));
        } else {
            EXPECT_EQ(store->totalCount(), quint64(c.old));
            EXPECT_TRUE(store->permissionSuspect());
            EXPECT_TRUE(store->ready());
            EXPECT_EQ(store->progressText(),
                      QStringLiteral("Only %1 files (last time %2) — kept the old index. Disk access "
                                     "is probably revoked.")
                          .arg(c.found)
                          .arg(c.old));
            EXPECT_EQ(readAll(file), fileBefore); // the file is untouched
            const QStringList log = scanLogLines();
            ASSERT_FALSE(log.isEmpty());
            EXPECT_TRUE(log.last().endsWith(
                QStringLiteral("] 扫描不完整：新 %1 条 < 旧 %2 × 0.85，保留旧索引（拒绝 0，多半是磁盘权限失效）")
                    .arg(c.found)
                    .arg(c.old)))
                << log.last().toStdString();
            const QStringList tail{QStringLiteral("isIndexing"), QStringLiteral("permissionSuspect"),
                                   QStringLiteral("progressText")};
            // Only the last three signals are compared, as the number of progress signals before
            // them can vary. The explanation comes last, so the ordinary progress text can't
            // replace it.
            EXPECT_EQ(order.names.mid(order.names.size() - tail.size()), tail)
                << order.names.join(u' ').toStdString();
        }
    }
}

TEST_F(Rebuild, NextRebuildClearsPermissionSuspectWhenItsScanStarts)
{
    const QString dir = tree(QStringLiteral("docs"));
    makeFiles(dir, 10);
    setRoots({dir});
    IndexStore::indexURL();
    rebuildAndWait();
    // One file is far below 85 % of 10, so the next rebuild is refused and the store keeps its 10
    // records. The third scan is therefore measured against 10 again.
    removeFilesFrom(dir, 1);
    rebuildAndWait();
    ASSERT_TRUE(store->permissionSuspect());

    // Each value as it is published: on a small tree the clearing and the
    // scan's verdict can reach the GUI thread in one turn of its loop.
    std::vector<bool> published;
    QObject::connect(store, &IndexStore::permissionSuspectChanged, store,
                     [&] { published.push_back(store->permissionSuspect()); });
    store->rebuild();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !published.empty(); }, kWaitMs));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(published, (std::vector<bool>{false, true})); // cleared, then still 1 of 10
    EXPECT_TRUE(store->permissionSuspect());
}

TEST_F(Rebuild, LogLinesTellTheScansCourse)
{
    // A percent sign would show up if the path were ever used as a format string, and the quotes
    // have to be escaped inside the quoted list of roots.
    const QString dir = tree(QStringLiteral("100% \"quoted\""));
    makeFiles(dir, 3);
    setRoots({dir});
    IndexStore::indexURL();
    rebuildAndWait();

    const QString roots = QStringLiteral("[\"%1\"]").arg(
        QString(dir).replace(QLatin1Char('"'), QStringLiteral("\\\"")));
    const QStringList log = scanLogLines();
    ASSERT_EQ(log.size(), 2) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log[0].endsWith(QStringLiteral("] 开始扫描 roots=") + roots)) << log[0].toStdString();
    EXPECT_TRUE(QRegularExpression(kStamp + QStringLiteral("扫描结束 rc=0 记录=3 用时=\\d+\\.\\ds 拒绝=0 超时=0$"))
                    .match(log[1])
                    .hasMatch())
        << log[1].toStdString();

    // The syslog end line stops after the duration; the refused and timed-out counts appear in the
    // scan log only, which the closing anchor below checks.
    const std::vector<std::string> sys = syslogLines->lines();
    ASSERT_EQ(sys.size(), 2u);
    EXPECT_EQ(QString::fromStdString(sys[0]), QStringLiteral("Vantrel: 开始扫描 roots=") + roots);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Vantrel: 扫描结束 rc=0 记录=3 用时=\\d+\\.\\ds$"))
                    .match(QString::fromStdString(sys[1]))
                    .hasMatch())
        << sys[1];
}

TEST_F(Rebuild, FirstBuildThatFindsNothingIsAcceptedSavedAndWarned)
{
    // With no earlier records there is no count to fall below, so an empty result is accepted and
    // saved, yet still draws the warning.
    const QString dir = tree(QStringLiteral("empty"));
    QDir().mkpath(dir);
    setRoots({dir});
    store->bootstrap();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(store->ready());
    EXPECT_EQ(store->totalCount(), 0u);
    EXPECT_TRUE(QFileInfo::exists(IndexStore::indexURL()));
    EXPECT_TRUE(syslogLines->contains(
        (QStringLiteral("Vantrel: ⚠️ 扫描异常，roots=[\"%1\"]").arg(dir)).toStdString()));
}

TEST_F(Rebuild, SecondCallWhileRunningDoesNothing)
{
    const QString dir = tree(QStringLiteral("docs"));
    makeFiles(dir, 50);
    setRoots({dir});
    IndexStore::indexURL();
    store->rebuild();
    // Called before the event loop gets a turn. A second scan would write a second start line,
    // which is what the count below looks for.
    store->rebuild();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(scanLogLines().filter(QStringLiteral("开始扫描")).size(), 1);
}

TEST_F(Rebuild, FinalProgressShowsTheCountBeforeTheCompletionText)
{
    const QString dir = tree(QStringLiteral("docs"));
    makeFiles(dir, 37);
    setRoots({dir});
    recordProgress();
    rebuildAndWait();
    ASSERT_GE(progressTexts.size(), 3) << progressTexts.join(u'|').toStdString();
    EXPECT_EQ(progressTexts.first(), QStringLiteral("Indexing"));
    // 37 is not a round count, so this text comes from the final report, which carries no folder
    // name.
    EXPECT_EQ(progressTexts[progressTexts.size() - 2], QStringLiteral("Scanned 37"));
    EXPECT_TRUE(progressTexts.last().startsWith(QStringLiteral("Index ready · ")));
}

TEST_F(Rebuild, ProgressNamesTheLastPathComponentOnRoundCounts)
{
    recordProgress();
    IndexStoreTesting::onProgress(*store, 12000, QStringLiteral("/home/me/Downloads"));
    IndexStoreTesting::onProgress(*store, 12001, QStringLiteral("/home/me/Music")); // not a round count: only counted
    IndexStoreTesting::onProgress(*store, 12002, QString());                          // the final report
    // Exactly two texts are expected for three reports; had 12001 been shown, it would stand
    // between them and the comparison would fail.
    ASSERT_TRUE(QTest::qWaitFor([this] { return progressTexts.size() == 2; }, kWaitMs));
    EXPECT_EQ(progressTexts,
              (QStringList{QStringLiteral("Scanned 12000 · Downloads"), QStringLiteral("Scanned 12002")}));
}

TEST_F(Rebuild, WithOptionsSearchesThemAfterwards)
{
    const QString dir = tree(QStringLiteral("docs"));
    makeFiles(dir, 5);
    setRoots({dir});
    SearchOptions options;
    options.text = QStringLiteral("file0003");
    store->rebuild(options);
    ASSERT_TRUE(waitIdle());
    // The hits have a wait of their own, since an idle store may not have published the search
    // result yet.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !store->hits().isEmpty(); }, kWaitMs));
    ASSERT_EQ(store->hits().size(), 1);
    EXPECT_EQ(store->hits()[0].name, QStringLiteral("file0003.txt"));
}

// ---- Stalled scans ----------------------------------------------------------------

// Makes the scan's open of any folder named "stall" wait until released.
class StallingOpen {
public:
    // The hook is a plain function pointer without user data, so the state is static. `released`
    // must be reset here because the previous instance left it true.
    StallingOpen()
    {
        std::lock_guard guard(mutex());
        released() = false;
        vtl::test_hooks().open_dir = &open;
    }
    // Releases before unhooking, so a scan thread held in open() can go on.
    ~StallingOpen()
    {
        release();
        vtl::test_hooks().open_dir = nullptr;
    }
    // Stays in force once called: later opens of a "stall" folder pass straight through until a
    // new instance is made.
    static void release()
    {
        std::lock_guard guard(mutex());
        released() = true;
        cv().notify_all();
    }

private:
    // Function-local statics outlive each instance, so a scan thread still leaving open() finds
    // the mutex and condition valid after the destructor has run.
    static std::mutex &mutex() { static std::mutex m; return m; }
    static std::condition_variable &cv() { static std::condition_variable c; return c; }
    static bool &released() { static bool r = false; return r; }

    static int open(const char *path)
    {
        const QString p = QString::fromUtf8(path);
        if (p.endsWith(QStringLiteral("/stall"))) {
            std::unique_lock lock(mutex());
            // The time limit lets a scan end even if nothing releases it. The lock is dropped
            // before the real open below.
            cv().wait_for(lock, 120s, [] { return released(); });
        }
        return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    }
};

TEST_F(Rebuild, StalledScanRaisesWaitingPermissionAndIsAbortedAtThe18thStall)
{
    makeFiles(tree(QStringLiteral("root/stall")), 3);
    setRoots({tree(QStringLiteral("root"))});
    IndexStore::indexURL();
    // At 20 ms a tick, 18 stalls take about 0.36 s. The log still says 180 seconds, which is 10
    // for each stall and not the time measured here.
    IndexStoreTesting::setWatchdogTick(*store, 20ms);
    // In place before the rebuild so that the scan meets it. As a local it also releases the scan
    // when an ASSERT leaves the test early, before the fixture is torn down.
    StallingOpen stall;

    store->rebuild();
    ASSERT_TRUE(QTest::qWaitFor([this] { return store->waitingPermission(); }, kWaitMs));
    const std::string aborted = "Vantrel: 扫描无进展，主动中止并保留已扫到的 0 条";
    ASSERT_TRUE(QTest::qWaitFor([this, &aborted] { return syslogLines->contains(aborted); }, kWaitMs));
    // The abort has been logged, but the scan thread is still held in the hook and can't finish
    // until it is let go.
    StallingOpen::release();
    ASSERT_TRUE(waitIdle());

    EXPECT_FALSE(store->waitingPermission());
    EXPECT_TRUE(store->ready()); // a first build keeps what it scanned
    // The one record is the folder "stall" itself; its three files were not read. The abort
    // message says 0 because it gives the count known at that moment.
    EXPECT_EQ(store->totalCount(), 1u);
    const QStringList log = scanLogLines();
    EXPECT_TRUE(anyLineMatches(log, kStamp + QStringLiteral("看门狗：连续 180 秒无进展，中止于 0 条$")))
        << log.join(u'\n').toStdString();
    // rc=1 marks the aborted scan; one that runs to its end logs rc=0.
    EXPECT_TRUE(anyLineMatches(log, kStamp + QStringLiteral("扫描结束 rc=1 记录=1 用时=\\d+\\.\\ds 拒绝=0 超时=0$")))
        << log.join(u'\n').toStdString();
    EXPECT_TRUE(syslogLines->contains(
        QStringLiteral("Vantrel: ⚠️ 扫描异常，roots=[\"%1\"]").arg(tree(QStringLiteral("root"))).toStdString()));
}

TEST_F(Rebuild, ScanThatResumesBeforeTheAbortEndsNormally)
{
    makeFiles(tree(QStringLiteral("root/stall")), 3);
    setRoots({tree(QStringLiteral("root"))});
    IndexStore::indexURL();
    // Waiting shows after two stalled ticks; the abort would need eighteen.
    IndexStoreTesting::setWatchdogTick(*store, 250ms);
    StallingOpen stall;

    store->rebuild();
    ASSERT_TRUE(QTest::qWaitFor([this] { return store->waitingPermission(); }, kWaitMs));
    // Waiting shows after about 0.5 s and the abort would come at about 4.5 s, which leaves some 4
    // s for this release to reach the scan.
    StallingOpen::release();
    ASSERT_TRUE(waitIdle());

    EXPECT_FALSE(store->waitingPermission());
    // The folder "stall" and its three files; the root itself is not counted.
    EXPECT_EQ(store->totalCount(), 4u);
    const QStringList log = scanLogLines();
    EXPECT_TRUE(log.filter(QStringLiteral("看门狗")).isEmpty());
    EXPECT_TRUE(anyLineMatches(log, kStamp + QStringLiteral("扫描结束 rc=0 记录=4 ")));
}

} // namespace
