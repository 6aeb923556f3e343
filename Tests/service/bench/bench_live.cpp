// The live updates' figures, on a generated tree of about 95,000 folders
// (45 x 45 x 46 leaf folders with one file each; just under half this
// machine's inotify limit, so every folder gets its watch):
//
//   BM_WatchSetUp       startWatching() on a fresh service with the tree's
//                       index loaded, until every folder is watched. Reports
//                       the watches held, the time startWatching() itself
//                       took on the GUI thread, the heap the watch holds once
//                       set up, the growth of resident memory and of its peak
//                       in the first run, and the growth of the kernel's
//                       slab memory (system-wide, so only a rough figure).
//   BM_SearchDuringWatchSetUp
//                       the slowest of back-to-back searches while the
//                       watch is set up, and of the same searches on the
//                       idle service.
//   BM_CreateToSearch   a file created in a watched folder until a search
//                       for its name shows it, with the product's timing
//                       (batches 1.5 s after the change, re-index 2 s after
//                       the last batch); median and p90 over the runs.
//   BM_Reindex          vtl_index_reindex_dirs of N folders of the same
//                       index: the time one flush holds the lock.
//
//   VTL_BENCH_LIVE_TREE=/path   where the tree is made (or reused when it
//                               is already there); default
//                               /tmp/vantrel-bench-live-tree
//
// Each run works in a private home and data folder.

#include "IndexFile.h"
#include "IndexStoreTesting.h"
#include "PrivateHome.h"
#include "service/IndexStore.h"
#include "platform/InotifyWatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTop = 45, kMid = 45, kLeaf = 46;

QString g_tree;
QString g_indexFile;
quint64 g_folders = 0;
quint64 g_entries = 0;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A "Key:   1234 kB" line of /proc/self/status or /proc/meminfo, in kB.
long kbOf(const char *file, const char *key)
{
    std::ifstream in(file);
    std::string line;
    const std::string prefix = std::string(key) + ':';
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::atol(line.c_str() + prefix.size());
    return -1;
}

QString leafPath(int a, int b, int c)
{
    return QStringLiteral("%1/t%2/m%3/leaf%4")
        .arg(g_tree)
        .arg(a, 2, 10, QLatin1Char('0'))
        .arg(b, 2, 10, QLatin1Char('0'))
        .arg(c, 2, 10, QLatin1Char('0'));
}

void makeTree()
{
    if (QFile::exists(g_tree + QStringLiteral("/.complete")))
        return;
    std::fprintf(stderr, "making %d folders under %s ...\n", kTop * kMid * kLeaf,
                 QFile::encodeName(g_tree).constData());
    for (int a = 0; a < kTop; ++a)
        for (int b = 0; b < kMid; ++b)
            for (int c = 0; c < kLeaf; ++c) {
                const QString leaf = leafPath(a, b, c);
                QDir().mkpath(leaf);
                QFile(leaf + QStringLiteral("/notes.txt")).open(QIODevice::WriteOnly);
            }
    QFile(g_tree + QStringLiteral("/.complete")).open(QIODevice::WriteOnly);
}

// Scans the tree into the index file; remembers its folder and record counts.
void buildIndexFile()
{
    const testsupport::WrittenIndex written = testsupport::writeIndexFile(g_indexFile, {g_tree});
    g_folders = written.folders;
    g_entries = written.records;
}

void setRoots(const QStringList &roots)
{
    QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("Vantrel"));
    settings.setValue(QStringLiteral("indexRoots"), roots);
    settings.sync();
}

// Runs the GUI thread's event loop until `done` or `timeoutMs`, looking
// every 2 ms; the thread sleeps in between, leaving the cores to the work
// being measured.
bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(2);
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || Clock::now() > until)
            loop.quit();
    });
    tick.start();
    loop.exec();
    return done();
}

// Bytes the heap has handed out and not taken back.
double heapInUseBytes()
{
    return static_cast<double>(mallinfo2().uordblks);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// One search, timed from the call to its hits' publication; the queries
// alternate so each one changes the published hits.
double timedSearch(IndexStore *store, int turn)
{
    SearchOptions options;
    options.text = turn % 2 ? QStringLiteral("notes") : QStringLiteral("leaf0");
    bool published = false;
    const QMetaObject::Connection c =
        QObject::connect(store, &IndexStore::hitsChanged, [&] { published = true; });
    const Clock::time_point asked = Clock::now();
    store->search(options);
    spinUntil([&] { return published; }, 60000);
    QObject::disconnect(c);
    return msSince(asked);
}

// A service with the tree's index installed and no watch yet.
IndexStore *serviceWithIndex()
{
    IndexStore *store = IndexStoreTesting::make();
    IndexStoreTesting::install(*store, vtl_index_load(QFile::encodeName(g_indexFile).constData()));
    store->publishStats();
    return store;
}

void BM_WatchSetUp(benchmark::State &state)
{
    setRoots({g_tree});
    std::vector<double> callUs, heapBytes, slabKb;
    long firstRssKb = -1, firstPeakKb = -1;
    size_t watched = 0;
    for (auto _ : state) {
        IndexStore *store = serviceWithIndex();
        const long rss0 = kbOf("/proc/self/status", "VmRSS");
        const long slab0 = kbOf("/proc/meminfo", "Slab");
        std::ofstream("/proc/self/clear_refs") << 5; // the peak starts over from here
        const long hwm0 = kbOf("/proc/self/status", "VmHWM");
        const double heap0 = heapInUseBytes();

        const Clock::time_point start = Clock::now();
        store->startWatching();
        const double call = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        spinUntil([&] { return IndexStoreTesting::watchPasses(*store) > 0; }, 600000);
        const double elapsed = msSince(start);

        watched = IndexStoreTesting::watched(*store);
        callUs.push_back(call);
        heapBytes.push_back(heapInUseBytes() - heap0);
        slabKb.push_back(static_cast<double>(kbOf("/proc/meminfo", "Slab") - slab0));
        // Resident memory only means something the first time: later runs
        // reuse what the previous run's watch gave back to the heap.
        if (firstRssKb < 0) {
            firstRssKb = kbOf("/proc/self/status", "VmRSS") - rss0;
            firstPeakKb = kbOf("/proc/self/status", "VmHWM") - hwm0;
        }
        state.SetIterationTime(elapsed / 1000.0);
        IndexStoreTesting::destroy(store);
    }
    state.counters["folders"] = static_cast<double>(g_folders);
    state.counters["watched"] = static_cast<double>(watched);
    state.counters["entries"] = static_cast<double>(g_entries);
    state.counters["startWatching_us"] = median(callUs);
    state.counters["heap_MB"] = median(heapBytes) / (1024.0 * 1024.0);
    state.counters["heap_B_per_watch"] = median(heapBytes) / static_cast<double>(std::max<size_t>(1, watched));
    state.counters["first_rss_growth_MB"] = static_cast<double>(firstRssKb) / 1024.0;
    state.counters["first_peak_growth_MB"] = static_cast<double>(firstPeakKb) / 1024.0;
    state.counters["slab_growth_MB"] = median(slabKb) / 1024.0;
}
BENCHMARK(BM_WatchSetUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Searches one after another while the watch is set up, against the same
// searches on the idle service: the slowest of each.
void BM_SearchDuringWatchSetUp(benchmark::State &state)
{
    setRoots({g_tree});
    std::vector<double> busyMax, idleMax;
    for (auto _ : state) {
        IndexStore *store = serviceWithIndex();
        double idle = 0;
        for (int turn = 0; turn < 40; ++turn)
            idle = std::max(idle, timedSearch(store, turn));
        store->startWatching();
        double slowest = 0;
        int searches = 0;
        for (int turn = 0; IndexStoreTesting::watchPasses(*store) == 0; ++turn, ++searches)
            slowest = std::max(slowest, timedSearch(store, turn));
        busyMax.push_back(slowest);
        idleMax.push_back(idle);
        state.SetIterationTime(slowest / 1000.0);
        state.counters["searches_during_setup"] = searches;
        IndexStoreTesting::destroy(store);
    }
    state.counters["busy_max_ms"] = median(busyMax);
    state.counters["idle_max_ms"] = median(idleMax);
}
BENCHMARK(BM_SearchDuringWatchSetUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CreateToSearch(benchmark::State &state)
{
    setRoots({g_tree});
    utimes(QFile::encodeName(g_indexFile).constData(), nullptr); // fresh: no rebuild
    IndexStore *store = IndexStoreTesting::make();
    store->bootstrap();
    if (!spinUntil([&] { return IndexStoreTesting::watchPasses(*store) > 0; }, 600000)) {
        state.SkipWithError("the watch was not set up");
        IndexStoreTesting::destroy(store);
        return;
    }
    std::vector<double> toSearch, toCount;
    int run = 0;
    for (auto _ : state) {
        const QString name = QStringLiteral("fresh-%1-%2.txt").arg(getpid()).arg(run);
        const QString path = leafPath(run % kTop, (run * 7) % kMid, (run * 13) % kLeaf) + u'/' + name;
        ++run;
        const quint64 before = store->totalCount();
        bool found = false;
        const QMetaObject::Connection c = QObject::connect(store, &IndexStore::hitsChanged, [&] {
            for (const SearchHit &hit : store->hits())
                found = found || hit.path == path;
        });

        const Clock::time_point start = Clock::now();
        QFile(path).open(QIODevice::WriteOnly);
        spinUntil([&] { return store->totalCount() > before; }, 60000);
        toCount.push_back(msSince(start));
        SearchOptions options;
        options.text = name;
        store->search(options);
        spinUntil([&] { return found; }, 60000);
        const double elapsed = msSince(start);
        QObject::disconnect(c);
        if (!found) {
            state.SkipWithError("the new file never showed");
            break;
        }
        toSearch.push_back(elapsed);
        state.SetIterationTime(elapsed / 1000.0);
        QFile::remove(path);
        // Let the removal's own re-index pass before the next run.
        spinUntil([&] { return store->totalCount() == before; }, 60000);
    }
    state.counters["median_ms"] = median(toSearch);
    state.counters["to_count_median_ms"] = median(toCount);
    if (!toSearch.empty()) {
        std::sort(toSearch.begin(), toSearch.end());
        state.counters["p90_ms"] = toSearch[toSearch.size() * 9 / 10];
    }
    IndexStoreTesting::destroy(store);
}
BENCHMARK(BM_CreateToSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

// A folder of 10,000 entries (100 folders of 99 files) made once beside the
// tree, copied in with cp -r (BM_CopyTreeIn: until the index holds all of
// it and a search shows its last file) or renamed inside the tree
// (BM_MoveTree: until a search shows the new paths and none of the old),
// with the product's timing.
constexpr int kBatchFolders = 100, kBatchFiles = 99;

QString batchSource()
{
    const QString src = g_tree + QStringLiteral("-batch/batch");
    if (QFile::exists(src + QStringLiteral("/part99/item99-98.dat")))
        return src;
    for (int f = 0; f < kBatchFolders; ++f) {
        const QString dir = src + QStringLiteral("/part%1").arg(f);
        QDir().mkpath(dir);
        for (int k = 0; k < kBatchFiles; ++k)
            QFile(dir + QStringLiteral("/item%1-%2.dat").arg(f).arg(k)).open(QIODevice::WriteOnly);
    }
    return src;
}

IndexStore *watchingService()
{
    setRoots({g_tree});
    utimes(QFile::encodeName(g_indexFile).constData(), nullptr); // fresh: no rebuild
    IndexStore *store = IndexStoreTesting::make();
    store->bootstrap();
    spinUntil([&] { return IndexStoreTesting::watchPasses(*store) > 0; }, 600000);
    return store;
}

// Whether a search for `text` shows `path`.
bool shows(IndexStore *store, const QString &text, const QString &path)
{
    SearchOptions options;
    options.text = text;
    // Hits equal to the last ones are not announced: wait for the search
    // queue instead, then let its posted result reach this thread.
    store->search(options);
    IndexStoreTesting::drainWorkQ(*store);
    QCoreApplication::processEvents();
    for (const SearchHit &hit : store->hits())
        if (hit.path == path)
            return true;
    return false;
}

void BM_CopyTreeIn(benchmark::State &state)
{
    const QString src = batchSource();
    IndexStore *store = watchingService();
    const quint64 before = store->totalCount();
    const QString target = g_tree + QStringLiteral("/copied");
    const QString last = target + QStringLiteral("/part99/item99-98.dat");
    std::vector<double> times;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const QByteArray cmd = "cp -r '" + QFile::encodeName(src) + "' '" + QFile::encodeName(target) + "'";
        if (std::system(cmd.constData()) != 0) {
            state.SkipWithError("cp failed");
            break;
        }
        spinUntil([&] { return store->totalCount() >= before + 10001 && shows(store, QStringLiteral("item99-98"), last); },
                  120000);
        const double elapsed = msSince(start);
        times.push_back(elapsed);
        state.SetIterationTime(elapsed / 1000.0);
        QDir(target).removeRecursively();
        spinUntil([&] { return store->totalCount() == before; }, 120000);
    }
    state.counters["median_ms"] = median(times);
    IndexStoreTesting::destroy(store);
}
BENCHMARK(BM_CopyTreeIn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MoveTree(benchmark::State &state)
{
    const QString src = batchSource();
    const QString a = g_tree + QStringLiteral("/moving-a"), b = g_tree + QStringLiteral("/moving-b");
    QDir(a).removeRecursively();
    QDir(b).removeRecursively();
    const QByteArray cmd = "cp -r '" + QFile::encodeName(src) + "' '" + QFile::encodeName(a) + "'";
    if (std::system(cmd.constData()) != 0)
        return;
    buildIndexFile();
    IndexStore *store = watchingService();
    std::vector<double> times;
    bool there = false;
    for (auto _ : state) {
        const QString from = there ? b : a, to = there ? a : b;
        const Clock::time_point start = Clock::now();
        QDir().rename(from, to);
        spinUntil([&] {
            return shows(store, QStringLiteral("item99-98"), to + QStringLiteral("/part99/item99-98.dat"))
                && !shows(store, QStringLiteral("item99-98"), from + QStringLiteral("/part99/item99-98.dat"));
        }, 120000);
        const double elapsed = msSince(start);
        times.push_back(elapsed);
        state.SetIterationTime(elapsed / 1000.0);
        there = !there;
    }
    state.counters["median_ms"] = median(times);
    IndexStoreTesting::destroy(store);
    QDir(a).removeRecursively();
    QDir(b).removeRecursively();
}
BENCHMARK(BM_MoveTree)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Reindex(benchmark::State &state)
{
    vtl_index *idx = vtl_index_load(QFile::encodeName(g_indexFile).constData());
    const int n = static_cast<int>(state.range(0));
    std::vector<QByteArray> dirs;
    for (int i = 0; i < n; ++i)
        dirs.push_back(QFile::encodeName(leafPath(i % kTop, (i / kTop) % kMid, (i * 7) % kLeaf)));
    std::vector<const char *> ptrs;
    for (const QByteArray &d : dirs)
        ptrs.push_back(d.constData());
    for (auto _ : state)
        benchmark::DoNotOptimize(vtl_index_reindex_dirs(idx, ptrs.data(), n));
    state.counters["entries"] = static_cast<double>(vtl_index_count(idx));
    vtl_index_free(idx);
}
BENCHMARK(BM_Reindex)->Arg(1)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (testsupport::usePrivateHome("vantrel-bench-live").empty())
        return 2;

    benchmark::Initialize(&argc, argv);
    QCoreApplication app(argc, argv);

    const char *tree = std::getenv("VTL_BENCH_LIVE_TREE");
    g_tree = QString::fromLocal8Bit(tree && *tree ? tree : "/tmp/vantrel-bench-live-tree");
    makeTree();
    g_indexFile = IndexStore::indexURL();
    buildIndexFile();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
