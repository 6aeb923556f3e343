#include "test_indexstore_support.h"

#include "platform/InotifyWatcher.h"

#include <vtl_core.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <utility>

#include <sys/stat.h>
#include <sys/time.h>

std::vector<std::string> IndexStoreTesting::watchedFolders(IndexStore &store)
{
    return store.eventStream ? store.eventStream->watchedFolders() : std::vector<std::string>{};
}

namespace servicetest {

namespace {

std::mutex g_syslogMutex;
std::vector<std::string> g_syslog;

void recordSyslog(const char *line)
{
    std::lock_guard guard(g_syslogMutex);
    g_syslog.emplace_back(line);
}

} // namespace

SystemLogCapture::SystemLogCapture()
{
    {
        std::lock_guard guard(g_syslogMutex);
        g_syslog.clear();
    }
    SystemLog::setObserverForTesting(&recordSyslog);
}

SystemLogCapture::~SystemLogCapture()
{
    SystemLog::setObserverForTesting(nullptr);
}

std::vector<std::string> SystemLogCapture::lines() const
{
    std::lock_guard guard(g_syslogMutex);
    return g_syslog;
}

bool SystemLogCapture::contains(const std::string &line) const
{
    std::lock_guard guard(g_syslogMutex);
    return std::find(g_syslog.begin(), g_syslog.end(), line) != g_syslog.end();
}

void makeFiles(const QString &dir, int count, const QString &prefix, const QString &suffix)
{
    QDir().mkpath(dir);
    for (int i = 0; i < count; ++i) {
        QFile f(QStringLiteral("%1/%2%3%4").arg(dir, prefix).arg(i, 4, 10, QLatin1Char('0')).arg(suffix));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << f.fileName().toStdString();
    }
}

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

quint64 writeIndexFile(const QString &path, const QStringList &roots)
{
    std::vector<QByteArray> bytes;
    std::vector<const char *> ptrs;
    for (const QString &r : roots)
        bytes.push_back(QFile::encodeName(r));
    for (const QByteArray &b : bytes)
        ptrs.push_back(b.constData());
    vtl_index *idx = vtl_index_new();
    EXPECT_EQ(vtl_index_scan(idx, ptrs.data(), static_cast<int32_t>(ptrs.size()), nullptr, nullptr,
                             nullptr),
              0);
    const quint64 n = vtl_index_count(idx);
    QDir().mkpath(QFileInfo(path).absolutePath());
    EXPECT_EQ(vtl_index_save(idx, QFile::encodeName(path).constData()), 0);
    vtl_index_free(idx);
    return n;
}

void setAge(const QString &path, qint64 secondsAgo)
{
    struct timeval now {};
    gettimeofday(&now, nullptr);
    struct timeval times[2] = {now, now};
    times[0].tv_sec -= secondsAgo;
    times[1].tv_sec -= secondsAgo;
    ASSERT_EQ(utimes(QFile::encodeName(path).constData(), times), 0);
}

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Vantrel");
}

QStringList scanLogLines()
{
    QFile f(dataFolder() + QStringLiteral("/scan.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void StoreTest::SetUp()
{
    ASSERT_TRUE(tmp.isValid());
    QDir(dataFolder()).removeRecursively();
    QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("Vantrel"));
    settings.remove(QStringLiteral("indexRoots"));
    // The texts below are checked in English.
    settings.setValue(QStringLiteral("vtl.lang"), QStringLiteral("en"));
    settings.sync();
    syslogLines = new SystemLogCapture;
    store = IndexStoreTesting::make();
}

void StoreTest::TearDown()
{
    // A scan must not be left running into the next test.
    EXPECT_TRUE(waitIdle());
    IndexStoreTesting::destroy(store);
    store = nullptr;
    delete syslogLines;
    syslogLines = nullptr;
    QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("Vantrel"));
    settings.remove(QStringLiteral("vtl.lang"));
    settings.remove(QStringLiteral("indexRoots"));
    settings.sync();
}

void StoreTest::setRoots(const QStringList &roots)
{
    QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("Vantrel"));
    settings.setValue(QStringLiteral("indexRoots"), roots);
    settings.sync();
}

bool StoreTest::waitIdle()
{
    return QTest::qWaitFor([this] { return !store->isIndexing(); }, kWaitMs);
}

void StoreTest::rebuildAndWait()
{
    store->rebuild();
    ASSERT_TRUE(waitIdle());
}

void StoreTest::searchAndWait(const SearchOptions &options)
{
    store->search(options);
    // The search has posted its result to the GUI thread once workQ is
    // idle; delivering the posted events publishes it.
    IndexStoreTesting::drainWorkQ(*store);
    QCoreApplication::sendPostedEvents();
}

SignalOrder::SignalOrder(IndexStore &store)
{
    const std::pair<const char *, void (IndexStore::*)()> signals_[] = {
        {"hits", &IndexStore::hitsChanged},
        {"totalCount", &IndexStore::totalCountChanged},
        {"isIndexing", &IndexStore::isIndexingChanged},
        {"progressText", &IndexStore::progressTextChanged},
        {"lastSearchMS", &IndexStore::lastSearchMSChanged},
        {"indexBytes", &IndexStore::indexBytesChanged},
        {"ready", &IndexStore::readyChanged},
        {"indexAge", &IndexStore::indexAgeChanged},
        {"deniedCount", &IndexStore::deniedCountChanged},
        {"deniedPath", &IndexStore::deniedPathChanged},
        {"waitingPermission", &IndexStore::waitingPermissionChanged},
        {"permissionSuspect", &IndexStore::permissionSuspectChanged},
    };
    for (const auto &[name, signal] : signals_) {
        const QString text = QString::fromLatin1(name);
        QObject::connect(&store, signal, &store, [this, text] { names << text; });
    }
}

} // namespace servicetest
