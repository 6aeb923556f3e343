// The index service's two user-facing figures, on an index of about a
// million entries:
//
//   BM_BootstrapToReady     bootstrap() of a fresh service until `ready` is
//                           published (the index file loaded and installed)
//   BM_ScheduleSearchToHits scheduleSearch(options, debounce) until the
//                           hits are published on the GUI thread; the
//                           argument is the debounce in ms (18 as the
//                           search box types, 0 as filter changes do)
//
//   VTL_BENCH_DB=/path/to/index   an index file to start from, or
//   VTL_BENCH_TREE=/path/to/tree  a tree (made by mkcorpus) to scan into one
//
// Each run works in a private home and data folder, so the user's own index
// and settings are never touched. Latencies are reported per request:
// median_ms and p90_ms over every request of the run.
#include "IndexFile.h"
#include "IndexStoreTesting.h"
#include "PrivateHome.h"
#include "service/IndexStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

// IndexStore's seam for private instances (the service names it a friend).
namespace {

using Clock = std::chrono::steady_clock;

QString g_indexFile; // set up once in main()
quint64 g_entries = 0;

// Queries a user types: words, name fragments, a two-term query, an
// extension-like tail.
const char *const kQueries[] = {
    "report", "IMG_20", "camera", "config", "segment", "notes", "handler",
    "libthread", "copyright", "2023", "invoice", "main.c", "photo export", "readme",
};

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void reportLatencies(benchmark::State &state, std::vector<double> ms)
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
    state.counters["entries"] = static_cast<double>(g_entries);
}

// A file older than six hours would make bootstrap() start a rebuild.
void touch(const QString &path)
{
    utimes(QFile::encodeName(path).constData(), nullptr);
}

void BM_BootstrapToReady(benchmark::State &state)
{
    if (g_indexFile.isEmpty()) {
        state.SkipWithError("set VTL_BENCH_DB or VTL_BENCH_TREE");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        touch(g_indexFile);
        IndexStore *store = IndexStoreTesting::make();
        Clock::time_point start;
        double elapsed = -1;
        QObject::connect(store, &IndexStore::readyChanged, store, [&] { elapsed = msSince(start); });
        start = Clock::now();
        store->bootstrap();
        if (elapsed < 0 || store->isIndexing()) {
            state.SkipWithError("the index file was not used");
            IndexStoreTesting::destroy(store);
            return;
        }
        state.SetIterationTime(elapsed / 1000.0);
        ms.push_back(elapsed);
        IndexStoreTesting::destroy(store);
    }
    reportLatencies(state, ms);
}
BENCHMARK(BM_BootstrapToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Waits on the GUI thread's event loop until `store` publishes hits.
bool waitForHits(IndexStore *store, int timeoutMs)
{
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    bool published = false;
    QObject::connect(store, &IndexStore::hitsChanged, &loop, [&] {
        published = true;
        loop.quit();
    });
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(timeoutMs);
    loop.exec();
    return published;
}

void BM_ScheduleSearchToHits(benchmark::State &state)
{
    if (g_indexFile.isEmpty()) {
        state.SkipWithError("set VTL_BENCH_DB or VTL_BENCH_TREE");
        return;
    }
    const int debounceMs = static_cast<int>(state.range(0));
    touch(g_indexFile);
    IndexStore *store = IndexStoreTesting::make();
    store->bootstrap();

    SearchOptions nothing;
    nothing.text = QStringLiteral("zq-no-such-name-zq");
    std::vector<double> ms;
    std::vector<double> engineMs;
    size_t next = 0;
    for (auto _ : state) {
        // Untimed: empty the list first, so the timed request always
        // changes it and its publication is seen.
        if (!store->hits().isEmpty()) {
            store->search(nothing);
            waitForHits(store, 60000);
        }
        SearchOptions options;
        options.text = QString::fromUtf8(kQueries[next++ % std::size(kQueries)]);

        const Clock::time_point start = Clock::now();
        store->scheduleSearch(options, debounceMs);
        if (!waitForHits(store, 60000)) {
            state.SkipWithError("a query found nothing; pick queries that match the corpus");
            break;
        }
        const double elapsed = msSince(start);
        state.SetIterationTime(elapsed / 1000.0);
        ms.push_back(elapsed);
        engineMs.push_back(store->lastSearchMS());
    }
    reportLatencies(state, ms);
    if (!engineMs.empty()) {
        std::sort(engineMs.begin(), engineMs.end());
        state.counters["engine_median_ms"] = engineMs[engineMs.size() / 2];
    }
    IndexStoreTesting::destroy(store);
}
BENCHMARK(BM_ScheduleSearchToHits)
    ->Arg(18)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(280);

} // namespace

int main(int argc, char **argv)
{
    if (testsupport::usePrivateHome("vantrel-bench-service").empty())
        return 2;

    benchmark::Initialize(&argc, argv);
    QCoreApplication app(argc, argv);

    const QString target = IndexStore::indexURL();
    const char *db = std::getenv("VTL_BENCH_DB");
    const char *tree = std::getenv("VTL_BENCH_TREE");
    if (db && *db) {
        QFile::copy(QFile::decodeName(db), target);
        vtl_index *idx = vtl_index_load(QFile::encodeName(target).constData());
        if (idx)
            g_indexFile = target;
        g_entries = vtl_index_count(idx);
        vtl_index_free(idx);
    } else if (tree && *tree) {
        g_entries = testsupport::writeIndexFile(target, {QFile::decodeName(tree)}).records;
        g_indexFile = target;
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
