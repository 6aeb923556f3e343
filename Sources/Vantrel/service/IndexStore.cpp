// IndexStore: construction, start-up, statistics, file locations, the scan
// log, the commands it hands to its parts and the published properties.

#include "service/IndexStore.h"
#include "platform/Settings.h"
#include "service/DiskProbe.h"
#include "service/IndexRebuild.h"
#include "service/IndexRoots.h"
#include "service/IndexStoreText.h"
#include "service/LiveUpdates.h"
#include "service/SearchRequests.h"
#include "service/StoreCore.h"

#include <query_server.h>
#include <vtl_facts.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An index file older than this is rebuilt at start-up.
constexpr qint64 kMaxIndexAgeMs = 6 * 3600 * 1000;

// The per-user data folder of the program: $XDG_DATA_HOME/Vantrel (by
// default ~/.local/share/Vantrel). Not created here.
QString dataFolder() { return QFile::decodeName(QByteArray::fromStdString(vtlfacts::dataFolder())); }

// The file's modification time, or an invalid QDateTime when it cannot be
// read.
QDateTime modificationTime(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    const qint64 ms = static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

} // namespace

// ---- Construction ---------------------------------------------------------------

IndexStore &IndexStore::shared()
{
    static IndexStore *const instance = new IndexStore;
    return *instance;
}

IndexStore::IndexStore()
    : core_(std::make_unique<StoreCore>(this)),
      searches_(std::make_unique<SearchRequests>(*this, *core_)),
      rebuild_(std::make_unique<IndexRebuild>(*this, *core_)),
      live_(std::make_unique<LiveUpdates>(*this, *core_)),
      probe_(std::make_unique<DiskProbe>(*this, *core_))
{
    core_->onPrepared = [this] { core_->mainQ->post([this] { emit searchPrepared(); }); };
}

IndexStore::~IndexStore()
{
    // The search socket's server waits on workQ: it stops before the queues.
    stopServingQueries();
    searches_->stop();
    // The watchers post to indexQ and read the index in use: they stop first.
    live_->stop();
    probe_->shutdown();
    // indexQ's rebuild stops the watchdog through its queue, so that one
    // goes last.
    core_->workQ.shutdown();
    __atomic_store_n(&core_->cancelPrepare, 1, __ATOMIC_RELAXED);
    core_->indexQ.shutdown();
    rebuild_->shutdown();
    vtl_index_free(core_->swap(nullptr));
}

// ---- The search socket ---------------------------------------------------------

bool IndexStore::serveQueries(const QString &path)
{
    if (queries_)
        return true;
    const std::string socket = path.isEmpty() ? vtlq::search_socket_path() : std::string(QFile::encodeName(path).constData());
    if (socket.empty()) {
        log(QStringLiteral("search socket: no private folder for it"));
        return false;
    }
    // The file this store loads and saves; a query names its file by
    // device and inode, looked up anew each time (a save replaces it).
    const std::string indexFile = QFile::encodeName(indexURL()).toStdString();
    auto server = std::make_unique<vtlq::Server>([this, indexFile](const vtlq::Request &request) {
        vtlq::Answer answer;
        struct stat st {};
        if (::stat(indexFile.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_dev) != request.dev ||
            static_cast<uint64_t>(st.st_ino) != request.ino) {
            answer.status = vtlq::Status::kOtherIndex;
            return answer;
        }
        return searches_->answer(request);
    });
    std::string err;
    if (!server->start(socket, &err)) {
        log(QStringLiteral("search socket: ") + QString::fromStdString(err));
        return false;
    }
    queries_ = std::move(server);
    return true;
}

void IndexStore::stopServingQueries() { queries_.reset(); }

quint64 IndexStore::queriesServed() const { return queries_ ? queries_->served() : 0; }

// ---- Start-up --------------------------------------------------------------------

void IndexStore::bootstrap()
{
    bootstrapped_ = true;
    const QString path = indexURL();
    vtl_index *loaded = vtl_index_load(QFile::encodeName(path).constData());

    if (loaded) {
        // Nothing else knows `loaded` yet: its roots are read without the lock.
        const QStringList loadedRoots = indexroots::ofIndex(loaded);
        const QDateTime made = modificationTime(path);
        vtl_index_free(core_->swap(
            loaded, loadedRoots,
            made.isValid() ? std::chrono::system_clock::time_point(std::chrono::milliseconds(made.toMSecsSinceEpoch()))
                           : std::chrono::system_clock::time_point{}));

        core_->prepareSearch();
        setIndexAge(made);
        setReady(true);
        publishStats();
        searchAgain();

        // The loaded index serves searches while the rebuild runs. It is
        // rebuilt when it is old, when it answers for other folders than
        // the configured ones (the roots were edited while the program was
        // not running), and when the rebuild before never got to its end.
        const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
        const bool stale = !made.isValid() || nowMs - made.toMSecsSinceEpoch() > kMaxIndexAgeMs;
        const QStringList configured = indexRoots();
        const bool otherRoots = !indexroots::same(loadedRoots, configured);
        const bool unfinished = QFileInfo::exists(rebuildMarkerURL());
        if (otherRoots)
            log(QStringLiteral("索引的根目录与设置不同，重新扫描：索引 roots=")
                + storetext::rootsList(loadedRoots) + QStringLiteral("，设置 roots=")
                + storetext::rootsList(configured));
        if (unfinished)
            log(QStringLiteral("上次重建没有完成，重新扫描"));
        if (stale || otherRoots || unfinished)
            rebuild();
    } else {
        // No file, or one the engine would not read: build from scratch;
        // `ready` stays false until that ends.
        rebuild();
    }

    startWatching();
    observeVolumes();
    probe();
}

void IndexStore::publishStats()
{
    quint64 count = 0;
    quint64 bytes = 0;
    quint32 denied = 0;
    QString path;
    {
        std::lock_guard guard(core_->lock);
        if (vtl_index *current = core_->current) {
            count = vtl_index_count(current);
            bytes = vtl_index_bytes(current);
            denied = vtl_index_denied(current) + vtl_index_blocked(current);
            const char *blocked = vtl_index_blocked_path(current);
            const char *refused = vtl_index_denied_path(current);
            if (blocked && *blocked)
                path = QString::fromUtf8(blocked);
            else if (refused && *refused)
                path = QString::fromUtf8(refused);
        }
    }
    setTotalCount(count);
    setIndexBytes(bytes);
    setDeniedCount(denied);
    setDeniedPath(path);
}

// ---- Files and settings ------------------------------------------------------

QString IndexStore::indexURL()
{
    const QString folder = dataFolder();
    // The folder holds the list of every file name on the user's disks: it
    // is created readable by its owner only. A failure shows later as a
    // failed save, silently.
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(QFileInfo(folder).path());
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    }
    return folder + QStringLiteral("/index.vtl");
}

QString IndexStore::rebuildMarkerURL()
{
    return indexURL() + QStringLiteral(".rebuilding");
}

QStringList IndexStore::indexRoots() { return Settings::indexRoots(); }

void IndexStore::setIndexRoots(const QStringList &roots)
{
    Settings::setIndexRoots(roots);
    rebuild();
}

void IndexStore::log(const QString &message)
{
    const QByteArray line = '[' + QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8()
        + "] " + message.toUtf8() + '\n';
    const QByteArray path = QFile::encodeName(dataFolder() + QStringLiteral("/scan.log"));

    // O_APPEND puts every line at the end even when threads write at once.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const char *data = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data += n;
        left -= n;
    }
    ::close(fd);
}

// ---- Commands handed to the parts ---------------------------------------------------

void IndexStore::rebuild(const std::optional<SearchOptions> &options) { rebuild_->start(options); }

void IndexStore::scheduleSearch(const SearchOptions &options, int debounceMs)
{
    searches_->schedule(options, debounceMs);
}

void IndexStore::search(const SearchOptions &options) { searches_->start(options); }

void IndexStore::searchAgain() { searches_->again(); }

void IndexStore::startWatching() { live_->startWatching(); }

void IndexStore::observeVolumes() { live_->observeVolumes(); }

void IndexStore::probe(std::function<void(const QList<FolderAccess> &)> done)
{
    probe_->start(std::move(done));
}

QList<FolderAccess> IndexStore::probeAccess() { return DiskProbe::run(); }

// ---- Published properties ---------------------------------------------------------

#define VTL_PUBLISH(member, signal)                                                        \
    do {                                                                                   \
        Q_ASSERT(QThread::currentThread() == thread());                                    \
        if (member == value)                                                               \
            return;                                                                        \
        member = value;                                                                    \
        emit signal();                                                                     \
    } while (false)

void IndexStore::setHits(const QList<SearchHit> &value) { VTL_PUBLISH(hits_, hitsChanged); }
void IndexStore::setTotalCount(quint64 value) { VTL_PUBLISH(totalCount_, totalCountChanged); }
void IndexStore::setIsIndexing(bool value)
{
    core_->indexing.store(value, std::memory_order_relaxed);
    VTL_PUBLISH(isIndexing_, isIndexingChanged);
}
void IndexStore::setProgressText(const QString &value)
{
    VTL_PUBLISH(progressText_, progressTextChanged);
}
void IndexStore::setScannedCount(quint64 value) { VTL_PUBLISH(scannedCount_, scannedCountChanged); }
void IndexStore::setLastSearchMS(double value) { VTL_PUBLISH(lastSearchMS_, lastSearchMSChanged); }
void IndexStore::setIndexBytes(quint64 value) { VTL_PUBLISH(indexBytes_, indexBytesChanged); }
void IndexStore::setReady(bool value) { VTL_PUBLISH(ready_, readyChanged); }
void IndexStore::setIndexAge(const QDateTime &value)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // QDateTime's == treats two invalid values as equal, which is what we want.
    if (indexAge_ == value && indexAge_.isValid() == value.isValid())
        return;
    indexAge_ = value;
    emit indexAgeChanged();
}
void IndexStore::setDeniedCount(quint32 value) { VTL_PUBLISH(deniedCount_, deniedCountChanged); }
void IndexStore::setDeniedPath(const QString &value) { VTL_PUBLISH(deniedPath_, deniedPathChanged); }
void IndexStore::setWaitingPermission(bool value)
{
    VTL_PUBLISH(waitingPermission_, waitingPermissionChanged);
}
void IndexStore::setPermissionSuspect(bool value)
{
    VTL_PUBLISH(permissionSuspect_, permissionSuspectChanged);
}
void IndexStore::setSaveFailed(bool value) { VTL_PUBLISH(saveFailed_, saveFailedChanged); }

void IndexStore::setFolderAccess(const QList<FolderAccess> &value)
{
    VTL_PUBLISH(folderAccess_, folderAccessChanged);
}

#undef VTL_PUBLISH
