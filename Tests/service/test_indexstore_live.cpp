// Live updates through the whole service: changes in watched folders reach
// the index and the searches after the quiet period, bursts give one
// re-index, changes made during a rebuild land in the index that follows
// it, large bursts are re-indexed over several flushes, and the watch stays
// within its budget.

#include "test_indexstore_support.h"

#include "internal.h" // the engine's test seam for opening folders

#include <QFileInfo>
#include <QSignalSpy>

#include <condition_variable>
#include <filesystem>
#include <random>
#include <tuple>
#include <fcntl.h>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

using namespace servicetest;
using namespace std::chrono_literals;

// Short waits, so each test takes well under a second of them; the order of
// the steps is what the tests check, not their length.
constexpr auto kLatency = 80ms;
constexpr auto kDebounce = 400ms;
constexpr auto kVolumeDelay = 200ms;

class Live : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        IndexStoreTesting::setLiveTiming(*store, kLatency, kDebounce, kVolumeDelay);
        IndexStoreTesting::observeReindex(*store, [this](const std::vector<std::string> &dirs) {
            std::lock_guard guard(flushMutex);
            flushes.push_back(dirs);
            flushTimes.push_back(std::chrono::steady_clock::now());
        });
    }

    // Indexes `roots`, starts watching them, and waits until every folder
    // has its watch.
    void indexAndWatch(const QStringList &roots)
    {
        setRoots(roots);
        IndexStore::indexURL();
        rebuildAndWait();
        const quint64 passes = IndexStoreTesting::watchPasses(*store);
        store->startWatching();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return IndexStoreTesting::watchPasses(*store) > passes; }, kWaitMs));
    }

    size_t flushCount()
    {
        std::lock_guard guard(flushMutex);
        return flushes.size();
    }
    std::vector<std::vector<std::string>> flushed()
    {
        std::lock_guard guard(flushMutex);
        return flushes;
    }
    bool waitFlushes(size_t n)
    {
        return QTest::qWaitFor([&] { return flushCount() >= n; }, kWaitMs);
    }

    // The paths a search for `text` finds.
    QStringList found(const QString &text)
    {
        SearchOptions options;
        options.text = text;
        searchAndWait(options);
        QStringList rows;
        for (const SearchHit &hit : store->hits())
            rows << hit.path;
        return rows;
    }
    SearchHit hitFor(const QString &path)
    {
        for (const SearchHit &hit : store->hits())
            if (hit.path == path)
                return hit;
        return {};
    }

    std::string bytes(const QString &path) const { return QFile::encodeName(path).toStdString(); }

    std::mutex flushMutex;
    std::vector<std::vector<std::string>> flushes;
    std::vector<std::chrono::steady_clock::time_point> flushTimes;
};

struct LiveCase {
    const char *what;
    std::function<void(const QString &root)> change;
    int countDelta;
    QString query;           // a search that must show `present` and not `absent`
    QStringList present;     // relative to the root
    QStringList absent;
    qint64 size = -1;        // when set: the size the first present hit shows
};

TEST_F(Live, ChangesInWatchedFoldersReachCountAndSearchesAfterTheQuietPeriod)
{
    const QString root = tree(QStringLiteral("live"));
    writeFile(root + QStringLiteral("/docs/doomed-file.txt"));
    writeFile(root + QStringLiteral("/docs/alpha-one.txt"));
    writeFile(root + QStringLiteral("/docs/wanderer.txt"));
    writeFile(root + QStringLiteral("/docs/growing.txt"));
    writeFile(root + QStringLiteral("/other/keep.txt"));
    QDir().mkpath(root + QStringLiteral("/docs/deep/inner"));
    indexAndWatch({root});

    const LiveCase cases[] = {
        {"created", [](const QString &r) { writeFile(r + QStringLiteral("/docs/report-new.txt")); },
         +1, QStringLiteral("report-new"), {QStringLiteral("docs/report-new.txt")}, {}},
        {"deleted", [](const QString &r) { QFile::remove(r + QStringLiteral("/docs/doomed-file.txt")); },
         -1, QStringLiteral("doomed-file"), {}, {QStringLiteral("docs/doomed-file.txt")}},
        {"renamed in its folder",
         [](const QString &r) {
             QFile::rename(r + QStringLiteral("/docs/alpha-one.txt"), r + QStringLiteral("/docs/alpha-two.txt"));
         },
         0, QStringLiteral("alpha-"), {QStringLiteral("docs/alpha-two.txt")},
         {QStringLiteral("docs/alpha-one.txt")}},
        {"moved to another folder",
         [](const QString &r) {
             QFile::rename(r + QStringLiteral("/docs/wanderer.txt"), r + QStringLiteral("/other/wanderer.txt"));
         },
         0, QStringLiteral("wanderer"), {QStringLiteral("other/wanderer.txt")},
         {QStringLiteral("docs/wanderer.txt")}},
        {"written", [](const QString &r) { writeFile(r + QStringLiteral("/docs/growing.txt"), "12345"); },
         0, QStringLiteral("growing"), {QStringLiteral("docs/growing.txt")}, {}, 5},
        {"folder made", [](const QString &r) { QDir().mkdir(r + QStringLiteral("/docs/fresh-folder")); },
         +1, QStringLiteral("fresh-folder"), {QStringLiteral("docs/fresh-folder")}, {}},
        {"created deep down",
         [](const QString &r) { writeFile(r + QStringLiteral("/docs/deep/inner/bottom.txt")); }, +1,
         QStringLiteral("bottom"), {QStringLiteral("docs/deep/inner/bottom.txt")}, {}},
    };
    for (const LiveCase &c : cases) {
        SCOPED_TRACE(c.what);
        const quint64 expected = store->totalCount() + c.countDelta;
        c.change(root);
        const bool arrived = QTest::qWaitFor(
            [&] {
                if (store->totalCount() != expected)
                    return false;
                const QStringList rows = found(c.query);
                for (const QString &rel : c.present)
                    if (!rows.contains(root + u'/' + rel))
                        return false;
                for (const QString &rel : c.absent)
                    if (rows.contains(root + u'/' + rel))
                        return false;
                return c.size < 0 || hitFor(root + u'/' + c.present.first()).size == quint64(c.size);
            },
            kWaitMs);
        EXPECT_TRUE(arrived) << "count " << store->totalCount() << ", expected " << expected << "; found "
                             << found(c.query).join(u' ').toStdString();
    }
}

TEST_F(Live, ABurstOfChangesIsReindexedOnce)
{
    const QString root = tree(QStringLiteral("burst"));
    for (const char *dir : {"a", "b", "c", "quiet"})
        QDir().mkpath(root + u'/' + QLatin1String(dir));
    indexAndWatch({root});
    const quint64 before = store->totalCount();

    // Sixty changes over three folders, with no pause of the debounce's length.
    for (int i = 0; i < 60; ++i)
        writeFile(root + u'/' + QLatin1Char("abc"[i % 3]) + QStringLiteral("/f%1.txt").arg(i));
    ASSERT_TRUE(waitFlushes(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->totalCount() == before + 60; }, kWaitMs));

    // A later change in another folder is flushed on its own: nothing of
    // the burst was left for a second re-index.
    writeFile(root + QStringLiteral("/quiet/sentinel.txt"));
    ASSERT_TRUE(waitFlushes(2));
    const auto all = flushed();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(std::set<std::string>(all[0].begin(), all[0].end()),
              (std::set<std::string>{bytes(root + QStringLiteral("/a")), bytes(root + QStringLiteral("/b")),
                                     bytes(root + QStringLiteral("/c"))}));
    EXPECT_EQ(all[1], std::vector<std::string>{bytes(root + QStringLiteral("/quiet"))});
}

// Holds the scan in folders named "stall" until released, and says when it
// got there. The engine reads its seam on indexQ's thread (and threads the
// scan starts), so the seam is set and cleared there.
class HeldScan {
public:
    explicit HeldScan(IndexStore &store)
        : store_(store)
    {
        std::lock_guard guard(mutex());
        state() = 0;
        IndexStoreTesting::onIndexQ(store_, [] { vtl::test_hooks().open_dir = &open; });
    }
    ~HeldScan()
    {
        release();
        IndexStoreTesting::onIndexQ(store_, [] { vtl::test_hooks().open_dir = nullptr; });
    }
    static bool reached()
    {
        std::lock_guard guard(mutex());
        return state() >= 1;
    }
    static void release()
    {
        std::lock_guard guard(mutex());
        state() = 2;
        cv().notify_all();
    }

private:
    IndexStore &store_;
    static std::mutex &mutex() { static std::mutex m; return m; }
    static std::condition_variable &cv() { static std::condition_variable c; return c; }
    static int &state() { static int s = 0; return s; } // 0 running, 1 held, 2 released

    static int open(const char *path)
    {
        if (QString::fromUtf8(path).endsWith(QStringLiteral("/stall"))) {
            std::unique_lock lock(mutex());
            if (state() == 0)
                state() = 1;
            cv().wait_for(lock, 120s, [] { return state() == 2; });
        }
        return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    }
};

TEST_F(Live, ChangesDuringARebuildAreAppliedAfterItToTheNewIndex)
{
    // Two roots, scanned in order: the first is done when the scan is held
    // in the second.
    const QString first = tree(QStringLiteral("first"));
    const QString second = tree(QStringLiteral("second"));
    makeFiles(first, 10);
    makeFiles(second + QStringLiteral("/stall"), 3);
    indexAndWatch({first, second});
    const quint64 before = store->totalCount();

    std::chrono::steady_clock::time_point rebuilt;
    QObject::connect(store, &IndexStore::isIndexingChanged, store, [&] {
        if (!store->isIndexing())
            rebuilt = std::chrono::steady_clock::now();
    });
    {
        HeldScan held(*store);
        store->rebuild();
        ASSERT_TRUE(QTest::qWaitFor([] { return HeldScan::reached(); }, kWaitMs));
        // The scan has passed this folder: only the live update can add it.
        writeFile(first + QStringLiteral("/during-rebuild.txt"));
        HeldScan::release();
        ASSERT_TRUE(waitIdle());
    }
    ASSERT_TRUE(waitFlushes(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->totalCount() == before + 1; }, kWaitMs));
    EXPECT_TRUE(found(QStringLiteral("during-rebuild")).contains(first + QStringLiteral("/during-rebuild.txt")));
    // The flush waited for the rebuild's end.
    std::lock_guard guard(flushMutex);
    EXPECT_GT(flushTimes.front(), rebuilt);
    EXPECT_EQ(flushes.front(), std::vector<std::string>{bytes(first)});
}

TEST_F(Live, MoreThan300ChangedFoldersAreAllReindexedOverTwoFlushes)
{
    const QString root = tree(QStringLiteral("many"));
    for (int i = 0; i < 301; ++i)
        QDir().mkpath(root + QStringLiteral("/f%1").arg(i, 3, 10, QLatin1Char('0')));
    indexAndWatch({root});
    const quint64 before = store->totalCount();

    std::set<std::string> changed;
    for (int i = 0; i < 301; ++i) {
        const QString dir = root + QStringLiteral("/f%1").arg(i, 3, 10, QLatin1Char('0'));
        writeFile(dir + QStringLiteral("/late-arrival.txt"));
        changed.insert(bytes(dir));
    }
    ASSERT_TRUE(waitFlushes(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->totalCount() == before + 301; }, kWaitMs));
    const auto all = flushed();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].size(), 300u);
    EXPECT_EQ(all[1].size(), 1u);
    std::set<std::string> reindexed(all[0].begin(), all[0].end());
    reindexed.insert(all[1].begin(), all[1].end());
    EXPECT_EQ(reindexed, changed);
    EXPECT_EQ(found(QStringLiteral("late-arrival")).size(), 301);
    EXPECT_EQ(IndexStoreTesting::dirtyCount(*store), 0u);
}

TEST_F(Live, FoldersThatAppearAreWatchedAndIndexedWithTheirContents)
{
    const QString root = tree(QStringLiteral("appear"));
    QDir().mkpath(root + QStringLiteral("/docs"));
    indexAndWatch({root});

    // A new folder with a tree inside it: the whole tree is found.
    const QString fresh = root + QStringLiteral("/new");
    QDir().mkpath(fresh + QStringLiteral("/deep/er"));
    writeFile(fresh + QStringLiteral("/top_guava.txt"));
    writeFile(fresh + QStringLiteral("/deep/er/papaya.txt"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return found(QStringLiteral("papaya")).contains(fresh + QStringLiteral("/deep/er/papaya.txt")); },
        kWaitMs));
    EXPECT_TRUE(found(QStringLiteral("top_guava")).contains(fresh + QStringLiteral("/top_guava.txt")));
    // One scan-log line for the tree (new, deep, er and the two files).
    const QStringList lines = scanLogLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const QString &line) { return line.contains(QStringLiteral("新目录已编入索引：")); }),
              1);
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("] 新目录已编入索引：%1，5 个条目").arg(fresh)))
        << lines.join(u'\n').toStdString();

    // Its folders are watched: a file made later deep inside is found.
    const QString deep = fresh + QStringLiteral("/deep/er");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto folders = IndexStoreTesting::watchedFolders(*store);
            return std::find(folders.begin(), folders.end(), bytes(deep)) != folders.end();
        },
        kWaitMs));
    writeFile(deep + QStringLiteral("/later.txt"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return found(QStringLiteral("later")).contains(deep + QStringLiteral("/later.txt")); }, kWaitMs));
}

TEST_F(Live, WatchesWithinTheBudgetAndLogsOnceWhenItRunsOut)
{
    const QString root = tree(QStringLiteral("budget"));
    for (const char *dir : {"a", "b", "a/x", "a/x/y", "b/z"})
        QDir().mkpath(root + u'/' + QLatin1String(dir));
    IndexStoreTesting::setWatchBudget(*store, 3);
    indexAndWatch({root});

    EXPECT_EQ(IndexStoreTesting::watchedFolders(*store),
              (std::vector<std::string>{bytes(root), bytes(root + QStringLiteral("/a")),
                                        bytes(root + QStringLiteral("/b"))}));
    const QStringList lines = scanLogLines().filter(QStringLiteral("文件监视数已达上限"));
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("] 文件监视数已达上限：已监视 3 个目录，3 个目录未监视")))
        << lines.first().toStdString();

    // The service asks for the same set-up again each time its window
    // appears: the same shortage is not logged again.
    const quint64 passes = IndexStoreTesting::watchPasses(*store);
    store->startWatching();
    ASSERT_TRUE(QTest::qWaitFor([&] { return IndexStoreTesting::watchPasses(*store) > passes; }, kWaitMs));
    EXPECT_EQ(scanLogLines().filter(QStringLiteral("文件监视数已达上限")).size(), 1);

    // The watched folders still update the index.
    const quint64 before = store->totalCount();
    writeFile(root + QStringLiteral("/a/still-live.txt"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return store->totalCount() == before + 1; }, kWaitMs));
}

TEST_F(Live, StartingAgainWithTheSameRootsKeepsTheWatchesAndOtherRootsReplaceThem)
{
    const QString one = tree(QStringLiteral("one"));
    const QString two = tree(QStringLiteral("two"));
    QDir().mkpath(one + QStringLiteral("/sub"));
    QDir().mkpath(two);
    indexAndWatch({one});
    EXPECT_EQ(IndexStoreTesting::watchedFolders(*store),
              (std::vector<std::string>{bytes(one), bytes(one + QStringLiteral("/sub"))}));

    // A folder made since: a fresh watch would not know it (the index does
    // not), a kept one still has it.
    QDir().mkpath(one + QStringLiteral("/later"));
    const std::string later = bytes(one + QStringLiteral("/later"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto folders = IndexStoreTesting::watchedFolders(*store);
            return std::find(folders.begin(), folders.end(), later) != folders.end();
        },
        kWaitMs));
    quint64 passes = IndexStoreTesting::watchPasses(*store);
    store->startWatching();
    ASSERT_TRUE(QTest::qWaitFor([&] { return IndexStoreTesting::watchPasses(*store) > passes; }, kWaitMs));
    EXPECT_EQ(IndexStoreTesting::watchedFolders(*store).size(), 3u);

    // Other roots: a new watch over the folders of the index in use below
    // them (none of the old index lies below "two").
    setRoots({two});
    passes = IndexStoreTesting::watchPasses(*store);
    store->startWatching();
    ASSERT_TRUE(QTest::qWaitFor([&] { return IndexStoreTesting::watchPasses(*store) > passes; }, kWaitMs));
    EXPECT_TRUE(IndexStoreTesting::watchedFolders(*store).empty());
}

TEST_F(Live, LostEventsAreLoggedAndRebuildTheIndex)
{
    size_t limit = 0;
    {
        QFile f(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
        if (f.open(QIODevice::ReadOnly))
            limit = f.readAll().trimmed().toULongLong();
    }
    if (limit == 0 || limit > 200000)
        GTEST_SKIP() << "the kernel's event queue is too long to fill here";
    const QString root = tree(QStringLiteral("flood"));
    QDir().mkpath(root);
    indexAndWatch({root});

    {
        // The watch's next set-up copies the index's folders under the
        // lock: holding it keeps the watch from reading events meanwhile.
        std::unique_lock held = IndexStoreTesting::holdLock(*store);
        const quint64 copies = IndexStoreTesting::folderCopies(*store);
        store->startWatching();
        // No event loop while the lock is held (a queued publishStats()
        // would wait for it on this very thread): a plain poll.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (IndexStoreTesting::folderCopies(*store) == copies && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        ASSERT_GT(IndexStoreTesting::folderCopies(*store), copies);
        makeFiles(root, static_cast<int>(limit + 10), QStringLiteral("flood"));
    }
    const QString line = QStringLiteral("] 文件事件过多，部分变化未记录，3 秒后重建索引");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList log = scanLogLines();
            return std::any_of(log.begin(), log.end(), [&](const QString &l) { return l.endsWith(line); });
        },
        kWaitMs));
    // A second scan, which finds every file whatever the events said.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return scanLogLines().filter(QStringLiteral("] 开始扫描 roots=")).size() == 2; }, kWaitMs));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(store->totalCount(), limit + 10);
}

TEST_F(Live, DirtyFolderIsTheOneThatListsThePath)
{
    const std::pair<const char *, const char *> cases[] = {
        {"/home/u/Documents/report", "/home/u/Documents"},
        {"/home/u/Documents/", "/home/u"}, // a folder reported with a trailing "/"
        {"/etc", "/"},
        {"/", "/"},
        {"//", "/"},
        {"relative", "/"},
        {"", "/"},
    };
    for (const auto &[path, dir] : cases)
        EXPECT_EQ(IndexStoreTesting::parentDirectory(path), dir) << path;
}

TEST_F(Live, FlushWithoutAnIndexDropsTheDirtyFolders)
{
    IndexStoreTesting::markDirty(*store, {"/tmp/a/b.txt", "/tmp/c/d.txt"});
    EXPECT_EQ(IndexStoreTesting::dirtyCount(*store), 2u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return IndexStoreTesting::dirtyCount(*store) == 0; }, kWaitMs));
    EXPECT_EQ(flushCount(), 0u); // nothing was re-indexed
}

// ---- The index against a fresh scan -------------------------------------------------

// What the index answers, as (path, is-folder, size).
using Entry = std::tuple<std::string, int, uint64_t>;

std::set<Entry> entriesOf(const vtl_index *idx)
{
    std::set<Entry> out;
    for (uint32_t i = 0; i < vtl_index_count(idx); ++i)
        out.emplace(vtl_index_path(idx, i), vtl_index_isdir(idx, i), vtl_index_size(idx, i));
    return out;
}

std::set<Entry> indexEntries(IndexStore &store)
{
    auto guard = IndexStoreTesting::holdLock(store);
    return entriesOf(IndexStoreTesting::current(store));
}

// What a fresh scan of the same root gives (as `vtl index` makes it).
std::set<Entry> freshScan(const QString &root)
{
    const QByteArray r = QFile::encodeName(root);
    const char *roots[] = {r.constData()};
    vtl_index *idx = vtl_index_new();
    vtl_index_scan(idx, roots, 1, nullptr, nullptr, nullptr);
    std::set<Entry> out = entriesOf(idx);
    vtl_index_free(idx);
    return out;
}

// Waits until the index answers what a fresh scan of `root` gives; says
// what differs when it never does.
::testing::AssertionResult convergesToFreshScan(IndexStore &store, const QString &root)
{
    const std::set<Entry> want = freshScan(root);
    if (QTest::qWaitFor([&] { return indexEntries(store) == want; }, kWaitMs))
        return ::testing::AssertionSuccess();
    const std::set<Entry> have = indexEntries(store);
    std::string diff;
    for (const Entry &e : have)
        if (!want.count(e))
            diff += "\n  only in the index: " + std::get<0>(e) + " size " + std::to_string(std::get<2>(e));
    for (const Entry &e : want)
        if (!have.count(e))
            diff += "\n  only in a fresh scan: " + std::get<0>(e) + " size " + std::to_string(std::get<2>(e));
    return ::testing::AssertionFailure() << "the index differs from a fresh scan:" << diff;
}

namespace fs = std::filesystem;

// Changes made with the service running, seeded: files and folders created,
// deleted, renamed and moved, a tree moved in from outside the roots, a
// folder with a deep tree renamed, a folder deleted just after it was made.
// After each burst the index answers what a fresh scan gives.
class LiveSeeded : public Live, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(LiveSeeded, RandomChangesLeaveWhatAFreshScanFinds)
{
    {
        const uint32_t seed = GetParam();
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const QString root = tree(QStringLiteral("random%1").arg(seed));
        const QString outside = tree(QStringLiteral("outside%1").arg(seed));
        QDir().mkpath(root + QStringLiteral("/proj/src/lib/deep/er"));
        QDir().mkpath(root + QStringLiteral("/docs"));
        QDir().mkpath(outside);
        writeFile(root + QStringLiteral("/proj/src/lib/deep/er/core.c"), "int x;");
        writeFile(root + QStringLiteral("/docs/a.txt"), "a");
        indexAndWatch({root});
        const std::string r = bytes(root), out = bytes(outside);

        // The fixed first burst.
        fs::create_directories(out + "/incoming/one/two");
        writeFile(outside + QStringLiteral("/incoming/one/two/arrived.txt"), "123");
        fs::rename(out + "/incoming", r + "/docs/incoming");
        fs::rename(r + "/proj", r + "/project2");
        fs::create_directories(r + "/docs/brief/inner");
        fs::remove_all(r + "/docs/brief");
        ASSERT_TRUE(convergesToFreshScan(*store, root)) << "first burst";

        const char *names[] = {"a", "src", "docs", ".venv", "x y", "Deep"};
        auto name = [&] { return std::string(names[rng() % 6]) + std::to_string(rng() % 3); };
        std::error_code ec;
        for (int burst = 0; burst < 4; ++burst) {
            for (int op = 0, ops = 2 + static_cast<int>(rng() % 4); op < ops; ++op) {
                std::vector<fs::path> folders{r}, files;
                for (auto it = fs::recursive_directory_iterator(r); it != fs::recursive_directory_iterator(); ++it)
                    (it->is_directory() ? folders : files).push_back(it->path());
                const fs::path in = folders[rng() % folders.size()];
                switch (rng() % 7) {
                case 0:
                    if (!fs::is_directory(in / "f.txt"))
                        writeFile(QFile::decodeName((in / "f.txt").c_str()), QByteArray(int(rng() % 100), 'x'));
                    break;
                case 1:
                    fs::create_directories(in / name() / name(), ec);
                    break;
                case 2:
                    if (!files.empty())
                        fs::remove(files[rng() % files.size()], ec);
                    break;
                case 3:
                    if (in != r)
                        fs::remove_all(in, ec);
                    break;
                case 4:
                    if (in != r)
                        fs::rename(in, in.parent_path() / name(), ec);
                    break;
                case 5: {
                    const fs::path into = folders[rng() % folders.size()];
                    const std::string rel = fs::relative(into, in).string();
                    if (in != r && (rel.empty() || rel.compare(0, 2, "..") == 0))
                        fs::rename(in, into / name(), ec);
                    break;
                }
                case 6:
                    if (in != r) {
                        fs::remove_all(out + "/gone");
                        fs::rename(in, out + "/gone", ec);
                    }
                    break;
                }
            }
            ASSERT_TRUE(convergesToFreshScan(*store, root)) << "burst " << burst;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, LiveSeeded, ::testing::Values(11u, 12u, 13u, 14u));

// With a watch budget of one folder only the root is watched: changes in
// the other folders arrive through the sweep, within a shortened period.
TEST_F(Live, TheSweepKeepsUnwatchedFoldersCurrent)
{
    IndexStoreTesting::setWatchBudget(*store, 1);
    IndexStoreTesting::setSweepTiming(*store, 300ms, 20ms);
    const QString root = tree(QStringLiteral("sweep"));
    QDir().mkpath(root + QStringLiteral("/a/b/c"));
    QDir().mkpath(root + QStringLiteral("/quiet"));
    writeFile(root + QStringLiteral("/a/b/c/old.txt"));
    indexAndWatch({root});
    ASSERT_EQ(IndexStoreTesting::watchedFolders(*store), std::vector<std::string>{bytes(root)});
    const quint64 rounds = IndexStoreTesting::sweepRounds(*store);
    ASSERT_TRUE(QTest::qWaitFor([&] { return IndexStoreTesting::sweepRounds(*store) > rounds; }, kWaitMs));

    writeFile(root + QStringLiteral("/a/b/c/new-in-unwatched.txt"));
    QDir().mkpath(root + QStringLiteral("/a/b/fresh/inner"));
    writeFile(root + QStringLiteral("/a/b/fresh/inner/deep-new.txt"));
    QFile::remove(root + QStringLiteral("/a/b/c/old.txt"));
    ASSERT_TRUE(convergesToFreshScan(*store, root));
    const QStringList lines = scanLogLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString &line) {
        return line.contains(QStringLiteral("] 巡检未监视的目录：已检查 ")) && line.endsWith(QStringLiteral("个有变化"));
    })) << lines.join(u'\n').toStdString();
}

} // namespace
