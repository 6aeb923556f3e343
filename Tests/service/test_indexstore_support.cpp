/*
 * Prepares and cleans up the surroundings in which the index store tests run, and makes its
 * background work something a test can wait for. StoreTest gives each test a new store, an emptied
 * data folder and known settings, and takes them away again once no scan is running. Free
 * functions create and age files, read the scan log, and change mounts or privileges for tests
 * about refused or moving folders. Two recorders, one for the system log and one for the store's
 * signals, keep what was sent so that a test can compare it afterwards.
 */
#include "test_indexstore_support.h"

#include "platform/InotifyWatcher.h"

#include <vtl_core.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <utility>

#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace servicetest {

namespace {

// Guards g_syslog, since lines may be recorded on a different thread from the one reading them.
// There is one list for the whole process, so only one SystemLogCapture should exist at a time.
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
        // Emptied before the observer is set, so that no line of an earlier capture is left and no
        // new one is lost.
        std::lock_guard guard(g_syslogMutex);
        g_syslog.clear();
    }
    SystemLog::setObserverForTesting(&recordSyslog);
}

SystemLogCapture::~SystemLogCapture()
{
    SystemLog::setObserverForTesting(nullptr);
}

// Returns a copy, so the caller can go through it without holding the lock.
std::vector<std::string> SystemLogCapture::lines() const
{
    std::lock_guard guard(g_syslogMutex);
    return g_syslog;
}

// Compares whole lines, so the prefix must be given too; part of a line is not found.
bool SystemLogCapture::contains(const std::string &line) const
{
    std::lock_guard guard(g_syslogMutex);
    return std::find(g_syslog.begin(), g_syslog.end(), line) != g_syslog.end();
}

void makeFiles(const QString &dir, int count, const QString &prefix, const QString &suffix)
{
    QDir().mkpath(dir);
    for (int i = 0; i < count; ++i) {
        // The number is padded to four digits: prefix "bulk", suffix ".dat" and i = 7 give
        // "bulk0007.dat". Opening for writing empties a file that already exists.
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

void setAge(const QString &path, qint64 secondsAgo)
{
    struct timeval now {};
    gettimeofday(&now, nullptr);
    struct timeval times[2] = {now, now};
    // The first entry is the access time, the second the modification time; both move back by the
    // same amount.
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
    // Each line ends in a newline, so "a\nb\n" splits into "a", "b" and an empty piece, which is
    // removed below.
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool enterPrivateMountNamespace(std::string &why)
{
    if (geteuid() != 0) {
        why = "mounting needs root";
        return false;
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        why = std::string("no mount namespace of our own: ") + strerror(errno);
        return false;
    }
    // A new namespace starts with copies of the mounts that may still pass changes on to the old
    // one. Making them all private keeps later mounts from showing up outside.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = std::string("cannot make the mounts private: ") + strerror(errno);
        return false;
    }
    return true;
}

bool bindMount(const QString &source, const QString &target)
{
    return ::mount(QFile::encodeName(source).constData(), QFile::encodeName(target).constData(),
                   nullptr, MS_BIND, nullptr)
        == 0;
}

bool unmount(const QString &target)
{
    return ::umount2(QFile::encodeName(target).constData(), 0) == 0;
}

void setReadOverride(bool on)
{
    // The raw system calls change the calling thread only (glibc's wrappers
    // for the user ids change every thread).
    struct __user_cap_header_struct header {};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    // Version 3 spreads the capabilities over two 32-bit words. Both used here have low numbers
    // and sit in the first.
    struct __user_cap_data_struct data[2] {};
    if (syscall(SYS_capget, &header, data) != 0)
        return;
    const uint32_t bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    // Masked with the permitted set, because the kernel refuses the whole call if an effective
    // capability is not permitted.
    if (on)
        data[0].effective |= bits & data[0].permitted;
    else
        data[0].effective &= ~bits;
    (void)syscall(SYS_capset, &header, data);
}

void withoutReadOverride(const std::function<void()> &task)
{
    // The capabilities are dropped on a thread made for the task and vanish with it, so the caller
    // keeps its own. The join also keeps the captured task alive until it has run.
    std::thread([&] {
        setReadOverride(false);
        task();
    }).join();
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
    // Set up before the store exists, so lines logged while it is being made are recorded as well.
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

// Only stores the setting. The store takes it up at its next bootstrap or rebuild.
void StoreTest::setRoots(const QStringList &roots)
{
    QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("Vantrel"));
    settings.setValue(QStringLiteral("indexRoots"), roots);
    settings.sync();
}

// Processes events while waiting, so the end of a scan can be delivered. Gives false if the time
// runs out.
bool StoreTest::waitIdle()
{
    return QTest::qWaitFor([this] { return !store->isIndexing(); }, kWaitMs);
}

// Unlike TearDown followed by SetUp, this keeps the settings and the recorded system log. The
// index file is gone, and the new store still has to be bootstrapped.
void StoreTest::restart()
{
    EXPECT_TRUE(waitIdle());
    IndexStoreTesting::destroy(store);
    QDir(dataFolder()).removeRecursively();
    store = IndexStoreTesting::make();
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
        // Each name is appended as its signal arrives, so the list shows the order of sending. The
        // text is captured by value because it ends with the loop round.
        QObject::connect(&store, signal, &store, [this, text] { names << text; });
    }
}

} // namespace servicetest
