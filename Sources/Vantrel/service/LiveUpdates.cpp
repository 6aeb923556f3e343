#include "service/LiveUpdates.h"
#include "service/IndexStore.h"
#include "service/StoreCore.h"
#include "platform/InotifyWatcher.h"
#include "platform/MountWatcher.h"

#include <QFile>
#include <QTimer>

#include <algorithm>

namespace {

// Folders re-indexed by one flush: bounds the time searches wait on the lock.
constexpr size_t kMaxDirsPerFlush = 300;

// Folder paths copied from the index per hold of the lock.
constexpr uint64_t kFoldersPerLockHold = 4096;

// The names the volume changes carry in the scan log.
const QString kMountNotification = QStringLiteral("NSWorkspaceDidMountNotification");
const QString kUnmountNotification = QStringLiteral("NSWorkspaceDidUnmountNotification");

} // namespace

LiveUpdates::LiveUpdates(IndexStore &store, StoreCore &core) : store_(store), core_(core) {}

LiveUpdates::~LiveUpdates() = default;

void LiveUpdates::stop()
{
    volumeObserver_.reset();
    eventStream_.reset();
}

// ---- The file-system watch -----------------------------------------------------------

void LiveUpdates::startWatching()
{
    std::vector<std::string> roots;
    for (const QString &root : IndexStore::indexRoots())
        roots.push_back(QFile::encodeName(root).toStdString());

    // The same roots: the watches held stay (re-creating a hundred thousand
    // of them would only open a gap in which changes go unseen).
    if (eventStream_) {
        std::vector<std::string> normalized = roots;
        for (std::string &root : normalized)
            while (root.size() > 1 && root.back() == '/')
                root.pop_back();
        if (normalized == eventStream_->roots()) {
            watchIndexFolders();
            return;
        }
    }
    eventStream_.reset();

    InotifyWatcher::Settings settings;
    settings.roots = std::move(roots);
    settings.latency = eventLatency_;
    settings.budget = watchBudget_;

    InotifyWatcher::Callbacks callbacks;
    callbacks.changed = [this](std::vector<std::string> paths) {
        core_.indexQ.async([this, paths = std::move(paths)] { markDirty(paths); });
    };
    callbacks.limitReached = [](size_t watched, size_t unwatched) {
        IndexStore::log(QStringLiteral("文件监视数已达上限：已监视 %1 个目录，%2 个目录未监视")
                .arg(watched)
                .arg(unwatched));
    };
    callbacks.overflowed = [this] {
        // Changes were lost and nobody knows where: only a new scan can
        // tell.
        IndexStore::log(QStringLiteral("文件事件过多，部分变化未记录，3 秒后重建索引"));
        core_.mainQ->post([this] { QTimer::singleShot(volumeDelay_, &store_, [this] { store_.rebuild(); }); });
    };
    callbacks.passDone = [this](size_t) { watchPasses_.fetch_add(1, std::memory_order_release); };

    eventStream_ = InotifyWatcher::start(std::move(settings), std::move(callbacks));
    if (!eventStream_)
        return; // no inotify: no live updates
    watchIndexFolders();
}

void LiveUpdates::watchIndexFolders()
{
    if (eventStream_)
        eventStream_->watchFolders([this](PathList &folders) { copyIndexFolders(folders); });
}

void LiveUpdates::copyIndexFolders(PathList &folders)
{
    // A few thousand at a time, so a search never waits for the whole copy.
    // The folder table of a handle never changes, but the handle may be
    // replaced between two holds of the lock: then the copy starts over.
    folderCopies_.fetch_add(1, std::memory_order_release);
    for (;;) {
        folders.clear();
        quint64 generation = 0;
        uint64_t count = 0;
        {
            std::lock_guard guard(core_.lock);
            generation = core_.generation;
            count = vtl_index_dir_count(core_.current);
        }
        bool replaced = false;
        for (uint64_t first = 0; first < count && !replaced; first += kFoldersPerLockHold) {
            std::lock_guard guard(core_.lock);
            if (core_.generation != generation) {
                replaced = true;
                break;
            }
            const uint64_t end = std::min(count, first + kFoldersPerLockHold);
            for (uint64_t i = first; i < end; ++i)
                folders.add(vtl_index_dir_path(core_.current, i));
        }
        if (!replaced)
            return;
    }
}

// ---- Dirty folders (indexQ) -------------------------------------------------------------

std::string LiveUpdates::parentDirectory(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

void LiveUpdates::markDirty(const std::vector<std::string> &paths)
{
    for (const std::string &path : paths) {
        std::string dir = parentDirectory(path);
        if (dirtyDirs_.insert(dir).second)
            dirtyOrder_.push_back(std::move(dir));
    }
    armDirtyTimer();
}

void LiveUpdates::armDirtyTimer()
{
    if (dirtyTimer_)
        dirtyTimer_->cancel();
    dirtyTimer_ = core_.indexQ.schedule(dirtyDelay_, std::chrono::milliseconds(0), [this] { flushDirty(); });
}

void LiveUpdates::flushDirty()
{
    if (dirtyDirs_.empty())
        return;
    // A rebuild is on its way; its index comes first, and these folders are
    // re-indexed in it afterwards.
    if (core_.indexing.load(std::memory_order_relaxed)) {
        armDirtyTimer();
        return;
    }

    // The oldest first. More than one flush's worth waits for the next one
    // rather than being dropped: a dropped folder would stay wrong until
    // the next rebuild.
    const size_t take = std::min(kMaxDirsPerFlush, dirtyOrder_.size());
    std::vector<std::string> dirs(std::make_move_iterator(dirtyOrder_.begin()),
                                  std::make_move_iterator(dirtyOrder_.begin() + static_cast<std::ptrdiff_t>(take)));
    dirtyOrder_.erase(dirtyOrder_.begin(), dirtyOrder_.begin() + static_cast<std::ptrdiff_t>(take));
    for (const std::string &dir : dirs)
        dirtyDirs_.erase(dir);

    std::vector<const char *> paths;
    paths.reserve(dirs.size());
    for (const std::string &dir : dirs)
        paths.push_back(dir.c_str());
    int32_t changed = 0;
    {
        std::lock_guard guard(core_.lock);
        if (!core_.current) {
            // No index yet: the first rebuild covers every folder.
            dirtyDirs_.clear();
            dirtyOrder_.clear();
            return;
        }
        changed = vtl_index_reindex_dirs(core_.current, paths.data(), static_cast<int32_t>(paths.size()));
    }
    if (reindexObserver_)
        reindexObserver_(dirs);
    // The rows on screen follow a changed index.
    core_.mainQ->post([this, changed] {
        store_.publishStats();
        if (changed > 0)
            store_.searchAgain();
    });

    if (!dirtyOrder_.empty())
        armDirtyTimer();
}

// ---- Volumes --------------------------------------------------------------------------------

void LiveUpdates::observeVolumes()
{
    if (volumeObserverOn_)
        return;
    volumeObserverOn_ = true;
    volumeObserver_ = MountWatcher::start([this](const MountWatcher::Change &change) {
        const QString name = change.mounted ? kMountNotification : kUnmountNotification;
        const QString path = QFile::decodeName(QByteArray::fromStdString(change.mountPoint));
        core_.mainQ->post([this, name, path] { volumeChanged(name, path); });
    });
}

void LiveUpdates::volumeChanged(const QString &notification, const QString &path)
{
    const QString name = notification.mid(notification.lastIndexOf(u'.') + 1);
    const QString shown = path.isEmpty() ? QStringLiteral("?") : path;
    IndexStore::log(QStringLiteral("卷变化：") + name + u' ' + shown + QStringLiteral("，3 秒后重建索引"));
    // Each change schedules its own rebuild; one that comes due while
    // another runs does nothing.
    QTimer::singleShot(volumeDelay_, &store_, [this] { store_.rebuild(); });
}
