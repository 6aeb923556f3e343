// IndexStore: live updates. File-system changes re-index their folders in
// place; volume mounts and unmounts rebuild the whole index.
//
// The watch (platform/InotifyWatcher) holds an inotify watch on every folder
// of the index in use below the roots and hands batches of changed paths to
// indexQ, each about 1.5 s after its first change. On indexQ every path
// marks the folder that lists it dirty; 2 s after the last batch the dirty
// folders are re-indexed, at most 300 under the lock at a time, so searches
// never wait long. The watcher reads the kernel's queue on its own thread:
// while a rebuild occupies indexQ its batches wait there, and are applied
// afterwards to whichever index is then in use.

#include "service/IndexStore.h"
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

// ---- The file-system watch -----------------------------------------------------------

void IndexStore::startWatching()
{
    std::vector<std::string> roots;
    for (const QString &root : indexRoots())
        roots.push_back(QFile::encodeName(root).toStdString());

    // The same roots: the watches held stay (re-creating a hundred thousand
    // of them would only open a gap in which changes go unseen).
    if (eventStream) {
        std::vector<std::string> normalized = roots;
        for (std::string &root : normalized)
            while (root.size() > 1 && root.back() == '/')
                root.pop_back();
        if (normalized == eventStream->roots()) {
            watchIndexFolders();
            return;
        }
    }
    eventStream.reset();

    InotifyWatcher::Settings settings;
    settings.roots = std::move(roots);
    settings.latency = eventLatency;
    settings.budget = watchBudget;

    InotifyWatcher::Callbacks callbacks;
    callbacks.changed = [this](std::vector<std::string> paths) {
        indexQ.async([this, paths = std::move(paths)] { markDirty(paths); });
    };
    callbacks.limitReached = [](size_t watched, size_t unwatched) {
        log(QStringLiteral("文件监视数已达上限：已监视 %1 个目录，%2 个目录未监视")
                .arg(watched)
                .arg(unwatched));
    };
    callbacks.overflowed = [this] {
        // Changes were lost and nobody knows where: only a new scan can
        // tell.
        log(QStringLiteral("文件事件过多，部分变化未记录，3 秒后重建索引"));
        mainQ->post([this] { QTimer::singleShot(volumeDelay, this, [this] { rebuild(); }); });
    };
    callbacks.passDone = [this](size_t) { watchPasses.fetch_add(1, std::memory_order_release); };

    eventStream = InotifyWatcher::start(std::move(settings), std::move(callbacks));
    if (!eventStream)
        return; // no inotify: no live updates
    watchIndexFolders();
}

void IndexStore::watchIndexFolders()
{
    if (eventStream)
        eventStream->watchFolders([this](PathList &folders) { copyIndexFolders(folders); });
}

void IndexStore::copyIndexFolders(PathList &folders)
{
    // A few thousand at a time, so a search never waits for the whole copy.
    // The folder table of a handle never changes, but the handle may be
    // replaced between two holds of the lock: then the copy starts over.
    folderCopies.fetch_add(1, std::memory_order_release);
    for (;;) {
        folders.clear();
        quint64 generation = 0;
        uint64_t count = 0;
        {
            std::lock_guard guard(lock);
            generation = currentGeneration;
            count = vtl_index_dir_count(current);
        }
        bool replaced = false;
        for (uint64_t first = 0; first < count && !replaced; first += kFoldersPerLockHold) {
            std::lock_guard guard(lock);
            if (currentGeneration != generation) {
                replaced = true;
                break;
            }
            const uint64_t end = std::min(count, first + kFoldersPerLockHold);
            for (uint64_t i = first; i < end; ++i)
                folders.add(vtl_index_dir_path(current, i));
        }
        if (!replaced)
            return;
    }
}

// ---- Dirty folders (indexQ) -------------------------------------------------------------

std::string IndexStore::parentDirectory(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

void IndexStore::markDirty(const std::vector<std::string> &paths)
{
    for (const std::string &path : paths) {
        std::string dir = parentDirectory(path);
        if (dirtyDirs.insert(dir).second)
            dirtyOrder.push_back(std::move(dir));
    }
    armDirtyTimer();
}

void IndexStore::armDirtyTimer()
{
    if (dirtyTimer)
        dirtyTimer->cancel();
    dirtyTimer = indexQ.schedule(dirtyDelay, std::chrono::milliseconds(0), [this] { flushDirty(); });
}

void IndexStore::flushDirty()
{
    if (dirtyDirs.empty())
        return;
    // A rebuild is on its way; its index comes first, and these folders are
    // re-indexed in it afterwards.
    if (indexingFlag.load(std::memory_order_relaxed)) {
        armDirtyTimer();
        return;
    }

    // The oldest first. More than one flush's worth waits for the next one
    // rather than being dropped: a dropped folder would stay wrong until
    // the next rebuild.
    const size_t take = std::min(kMaxDirsPerFlush, dirtyOrder.size());
    std::vector<std::string> dirs(std::make_move_iterator(dirtyOrder.begin()),
                                  std::make_move_iterator(dirtyOrder.begin() + static_cast<std::ptrdiff_t>(take)));
    dirtyOrder.erase(dirtyOrder.begin(), dirtyOrder.begin() + static_cast<std::ptrdiff_t>(take));
    for (const std::string &dir : dirs)
        dirtyDirs.erase(dir);

    std::vector<const char *> paths;
    paths.reserve(dirs.size());
    for (const std::string &dir : dirs)
        paths.push_back(dir.c_str());
    {
        std::lock_guard guard(lock);
        if (!current) {
            // No index yet: the first rebuild covers every folder.
            dirtyDirs.clear();
            dirtyOrder.clear();
            return;
        }
        (void)vtl_index_reindex_dirs(current, paths.data(), static_cast<int32_t>(paths.size()));
    }
    if (reindexObserver)
        reindexObserver(dirs);
    mainQ->post([this] { publishStats(); });

    if (!dirtyOrder.empty())
        armDirtyTimer();
}

// ---- Volumes --------------------------------------------------------------------------------

void IndexStore::observeVolumes()
{
    if (volumeObserverOn)
        return;
    volumeObserverOn = true;
    volumeObserver = MountWatcher::start([this](const MountWatcher::Change &change) {
        const QString name = change.mounted ? kMountNotification : kUnmountNotification;
        const QString path = QFile::decodeName(QByteArray::fromStdString(change.mountPoint));
        mainQ->post([this, name, path] { volumeChanged(name, path); });
    });
}

void IndexStore::volumeChanged(const QString &notification, const QString &path)
{
    const QString name = notification.mid(notification.lastIndexOf(u'.') + 1);
    const QString shown = path.isEmpty() ? QStringLiteral("?") : path;
    log(QStringLiteral("卷变化：") + name + u' ' + shown + QStringLiteral("，3 秒后重建索引"));
    // Each change schedules its own rebuild; one that comes due while
    // another runs does nothing.
    QTimer::singleShot(volumeDelay, this, [this] { rebuild(); });
}
