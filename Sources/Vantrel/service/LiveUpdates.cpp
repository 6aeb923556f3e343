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

// How far back the sweep looks for the folder its last slice ended with,
// when updates have dropped folder entries before it.
constexpr uint64_t kSweepLookBack = 65536;

// The trees one update walked, for the scan log.
struct WalkedTree {
    std::string path;
    uint64_t entries;
};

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
    settings.sweepPeriod = sweepPeriod_;
    settings.sweepTick = sweepTick_;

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
    callbacks.appeared = [this](std::vector<std::string> folders) {
        core_.indexQ.async([this, folders = std::move(folders)] { markAppeared(folders); });
    };
    callbacks.swept = [this](std::vector<std::string> folders) {
        core_.indexQ.async([this, folders = std::move(folders)] { markFolders(folders); });
    };
    callbacks.sweepDone = [this](size_t checked, size_t changed) {
        sweepRounds_.fetch_add(1, std::memory_order_release);
        if (changed > 0)
            IndexStore::log(QStringLiteral("巡检未监视的目录：已检查 %1 个，%2 个有变化").arg(checked).arg(changed));
    };

    eventStream_ = InotifyWatcher::start(std::move(settings), std::move(callbacks));
    if (!eventStream_)
        return; // no inotify: no live updates
    watchIndexFolders();
}

void LiveUpdates::watchIndexFolders()
{
    if (!eventStream_)
        return;
    eventStream_->watchFolders([this](PathList &folders) { copyIndexFolders(folders); });
    const auto made = core_.madeAt.load(std::memory_order_relaxed);
    // Not known: what changed before now waits for the next rebuild.
    const auto since = made != 0 ? std::chrono::system_clock::time_point(std::chrono::system_clock::duration(made))
                                 : std::chrono::system_clock::now();
    eventStream_->sweepFolders([this](InotifyWatcher::SweepSlice &slice) { return copySweepSlice(slice); },
                               since);
}

void LiveUpdates::copyIndexFolders(PathList &folders)
{
    // A few thousand at a time, so a search never waits for the whole copy.
    // The handle may be replaced, or its folder table changed by an update,
    // between two holds of the lock: then the copy starts over.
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

bool LiveUpdates::copySweepSlice(InotifyWatcher::SweepSlice &slice)
{
    if (core_.indexing.load(std::memory_order_relaxed))
        return false;
    std::unique_lock guard(core_.lock, std::try_to_lock);
    if (!guard.owns_lock() || !core_.current)
        return false;
    const vtl_index *idx = core_.current;
    const uint64_t total = vtl_index_dir_count(idx);
    uint64_t first = std::min(slice.next, total);
    // Updates drop folder entries and close the gaps: the folder the last
    // slice ended with may now stand further up.
    if (!slice.last.empty() && first > 0 && slice.last != vtl_index_dir_path(idx, first - 1)) {
        const uint64_t stop = first > kSweepLookBack ? first - kSweepLookBack : 0;
        for (uint64_t k = first - 1; k-- > stop;) {
            if (slice.last == vtl_index_dir_path(idx, k)) {
                first = k + 1;
                break;
            }
        }
    }
    const uint64_t end = std::min(total, first + slice.want);
    for (uint64_t i = first; i < end; ++i)
        slice.folders.add(vtl_index_dir_path(idx, i));
    slice.next = end;
    slice.last = end > first ? std::string(vtl_index_dir_path(idx, end - 1)) : std::string();
    slice.total = total;
    slice.end = end >= total;
    return true;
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

void LiveUpdates::markAppeared(const std::vector<std::string> &folders)
{
    for (const std::string &folder : folders)
        if (dirtyTrees_.insert(folder).second)
            treeOrder_.push_back(folder);
    armDirtyTimer();
}

void LiveUpdates::markFolders(const std::vector<std::string> &folders)
{
    for (const std::string &folder : folders)
        if (dirtyDirs_.insert(folder).second)
            dirtyOrder_.push_back(folder);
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
    if (dirtyDirs_.empty() && dirtyTrees_.empty())
        return;
    // A rebuild is on its way; its index comes first, and these folders are
    // brought up to date in it afterwards.
    if (core_.indexing.load(std::memory_order_relaxed)) {
        armDirtyTimer();
        return;
    }

    // The oldest first, trees before listings. More than one flush's worth
    // waits for the next one rather than being dropped: a dropped folder
    // would stay wrong until the next rebuild.
    auto takeFrom = [](std::deque<std::string> &order, std::unordered_set<std::string> &set, size_t most) {
        const size_t take = std::min(most, order.size());
        std::vector<std::string> out(std::make_move_iterator(order.begin()),
                                     std::make_move_iterator(order.begin() + static_cast<std::ptrdiff_t>(take)));
        order.erase(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(take));
        for (const std::string &path : out)
            set.erase(path);
        return out;
    };
    const std::vector<std::string> trees = takeFrom(treeOrder_, dirtyTrees_, kMaxDirsPerFlush);
    const std::vector<std::string> dirs = takeFrom(dirtyOrder_, dirtyDirs_, kMaxDirsPerFlush - trees.size());

    std::vector<const char *> dirPaths, treePaths;
    for (const std::string &dir : dirs)
        dirPaths.push_back(dir.c_str());
    for (const std::string &tree : trees)
        treePaths.push_back(tree.c_str());
    std::vector<WalkedTree> walked;
    vtl_update update{};
    update.dirs = dirPaths.data();
    update.ndirs = static_cast<int32_t>(dirPaths.size());
    update.trees = treePaths.data();
    update.ntrees = static_cast<int32_t>(treePaths.size());
    update.user = &walked;
    update.on_tree = [](void *user, const char *path, uint64_t entries) {
        static_cast<std::vector<WalkedTree> *>(user)->push_back({path, entries});
    };
    int64_t changed = 0;
    {
        std::lock_guard guard(core_.lock);
        if (!core_.current) {
            // No index yet: the first rebuild covers every folder.
            dirtyDirs_.clear();
            dirtyOrder_.clear();
            dirtyTrees_.clear();
            treeOrder_.clear();
            return;
        }
        // The skip rules judge by the roots the index in use was scanned
        // from, as the scan was given them.
        std::vector<QByteArray> rootBytes;
        std::vector<const char *> rootPtrs;
        for (const QString &root : core_.currentRoots)
            rootBytes.push_back(QFile::encodeName(root));
        for (const QByteArray &root : rootBytes)
            rootPtrs.push_back(root.constData());
        update.roots = rootPtrs.data();
        update.nroots = static_cast<int32_t>(rootPtrs.size());
        changed = vtl_index_update(core_.current, &update);
        if (changed > 0)
            ++core_.generation; // the folder table may have changed
    }
    core_.prepareSearch(); // at once done unless the update had to drop the search aids
    for (const WalkedTree &tree : walked)
        IndexStore::log(QStringLiteral("新目录已编入索引：%1，%2 个条目")
                            .arg(QFile::decodeName(QByteArray::fromStdString(tree.path)))
                            .arg(tree.entries));
    if (reindexObserver_) {
        std::vector<std::string> all = dirs;
        all.insert(all.end(), trees.begin(), trees.end());
        reindexObserver_(all);
    }
    // The rows on screen follow a changed index.
    core_.mainQ->post([this, changed] {
        store_.publishStats();
        if (changed > 0)
            store_.searchAgain();
    });

    if (!dirtyOrder_.empty() || !treeOrder_.empty())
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
