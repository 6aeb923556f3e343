#pragma once

// IndexStore: the application's one owner of the index engine.
//
// It holds the engine index that searches run against and the lock that
// protects it, runs every piece of index work on two serial queues of its
// own, and publishes the state the search window, the settings sheet and the
// disk-access guide show. The views hold IndexStore::shared() and redraw on
// the published properties' NOTIFY signals.
//
// Threads:
//  - GUI thread: every published property (written only here, each write
//    that changes a value emits its NOTIFY signal), bootstrap(),
//    publishStats(), rebuild(), scheduleSearch(), search().
//  - workQ "vtl.search": one search at a time.
//  - indexQ "vtl.index": rebuild scans, and the live-update work, one at a
//    time, so a scan never overlaps a directory re-index.
//  - watchdogQ "vtl.watchdog": the scan watchdog's ticks, at low priority.
//  - The engine's own threads, inside its calls only.
//
// `lock` is the service's only lock. It is held while `current` is
// replaced, for a whole search including the building of its hits, for a
// whole directory re-index, and while the statistics are read. It is never
// taken twice and no other lock is taken while it is held. Background code
// changes published state only by posting to the GUI thread (mainQ).

#include "service/SearchTypes.h"
#include "service/SerialQueue.h"

#include <vtl_core.h>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class InotifyWatcher;
class MountWatcher;
class PathList;
class QTimer;
class SleepInhibitor;

// One folder of the disk-access probe and whether it could be listed.
struct FolderAccess {
    QString path;
    bool readable = false;
    bool operator==(const FolderAccess &) const = default;
};

// The scan's progress callback as the engine calls it: `context` is the
// IndexStore (no reference taken; nothing is done when it is null), `path`
// the entry just recorded or null, `count` the records seen so far. The
// reserved fourth argument is ignored.
extern "C" void vtlProgressTrampoline(void *context, const char *path, uint64_t count,
                                      uint64_t reserved);

class IndexStore : public QObject {
    Q_OBJECT

    // Rows of the newest search, in the engine's order.
    Q_PROPERTY(QList<SearchHit> hits READ hits NOTIFY hitsChanged)
    // Records in the index in use.
    Q_PROPERTY(quint64 totalCount READ totalCount NOTIFY totalCountChanged)
    // A rebuild is running.
    Q_PROPERTY(bool isIndexing READ isIndexing NOTIFY isIndexingChanged)
    // One line about the last or running rebuild.
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressTextChanged)
    // Engine milliseconds of the newest published search.
    Q_PROPERTY(double lastSearchMS READ lastSearchMS NOTIFY lastSearchMSChanged)
    // The engine's estimate of the index's memory, bytes.
    Q_PROPERTY(quint64 indexBytes READ indexBytes NOTIFY indexBytesChanged)
    // An index is available (loaded or built); never goes back to false.
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    // When the index in use was made (UTC); invalid when unknown.
    Q_PROPERTY(QDateTime indexAge READ indexAge NOTIFY indexAgeChanged)
    // Folders the scan behind the index in use was refused or gave up on.
    Q_PROPERTY(quint32 deniedCount READ deniedCount NOTIFY deniedCountChanged)
    // One such folder (a given-up one first); empty when there is none.
    Q_PROPERTY(QString deniedPath READ deniedPath NOTIFY deniedPathChanged)
    // The running scan has made no progress for 20 seconds or more.
    Q_PROPERTY(bool waitingPermission READ waitingPermission NOTIFY waitingPermissionChanged)
    // The last rebuild was kept out because it found far fewer records.
    Q_PROPERTY(bool permissionSuspect READ permissionSuspect NOTIFY permissionSuspectChanged)

public:
    // The one instance, created on first use (on the GUI thread) and never
    // destroyed.
    static IndexStore &shared();

    // ---- Start-up -----------------------------------------------------------

    // Loads the index file and installs it, rebuilds when there is none or
    // it is more than 6 hours old, then (re)starts the live updates. Called
    // each time the search window comes on screen; every call does all of it.
    void bootstrap();

    // Reads the engine's counters under the lock and publishes totalCount,
    // indexBytes, deniedCount and deniedPath, in that order.
    void publishStats();

    // "$XDG_DATA_HOME/Vantrel/index.vtl"; creates the Vantrel folder when it
    // is missing (failure ignored).
    static QString indexURL();

    // The folders to index: the settings' "indexRoots" when it is a
    // non-empty list of strings, otherwise "/".
    static QStringList indexRoots();

    // Appends "[<ISO 8601 UTC time>] <message>" and a line feed to
    // "scan.log" beside the index file. Any thread; errors are ignored.
    static void log(const QString &message);

    // ---- Rebuild -------------------------------------------------------------

    // Builds a new index from indexRoots() on indexQ and installs it when
    // the keep-old rule allows. Returns at once; does nothing while a
    // rebuild runs. With options, a successful rebuild searches them after.
    void rebuild(const std::optional<SearchOptions> &options = std::nullopt);

    // The engine's progress report, on the scanning thread.
    void onProgress(quint64 seen, const QString &path);

    // ---- Search --------------------------------------------------------------

    // Runs search(options) `debounceMs` from now, unless another call comes
    // first: of a burst of calls, only the last one runs.
    void scheduleSearch(const SearchOptions &options, int debounceMs);

    // Starts one search on workQ. Its result is published only when no
    // other search was started before it reached the GUI thread.
    void search(const SearchOptions &options);

    // ---- Live updates ----------------------------------------------------------

    // Watches every folder of the index in use below indexRoots() (inotify)
    // and re-indexes the folders whose entries change, 2 seconds after the
    // last batch of changes (batches come about 1.5 seconds after their
    // first change). The watches are set up in the background; with other roots
    // than the running watch's it starts over, with the same ones it only
    // adds what is missing. Without inotify there are no live updates, and
    // nothing is reported.
    void startWatching();

    // Watches the mount table, once per service: each volume mounted or
    // unmounted is logged and rebuilds the index 3 seconds later.
    void observeVolumes();

    // ---- Disk access -------------------------------------------------------------

    // Tries to list the home folder's Desktop, Documents and Downloads, then
    // every mounted local volume except "/" and paths beginning with
    // "/System/Volumes"; readable means the listing worked. Runs on the
    // calling thread (it touches no state of the service) and may take a
    // moment on a slow disk.
    static QList<FolderAccess> probeAccess();

    // ---- Published state -------------------------------------------------------

    const QList<SearchHit> &hits() const { return hits_; }
    quint64 totalCount() const { return totalCount_; }
    bool isIndexing() const { return isIndexing_; }
    const QString &progressText() const { return progressText_; }
    double lastSearchMS() const { return lastSearchMS_; }
    quint64 indexBytes() const { return indexBytes_; }
    bool ready() const { return ready_; }
    const QDateTime &indexAge() const { return indexAge_; }
    quint32 deniedCount() const { return deniedCount_; }
    const QString &deniedPath() const { return deniedPath_; }
    bool waitingPermission() const { return waitingPermission_; }
    bool permissionSuspect() const { return permissionSuspect_; }

signals:
    void hitsChanged();
    void totalCountChanged();
    void isIndexingChanged();
    void progressTextChanged();
    void lastSearchMSChanged();
    void indexBytesChanged();
    void readyChanged();
    void indexAgeChanged();
    void deniedCountChanged();
    void deniedPathChanged();
    void waitingPermissionChanged();
    void permissionSuspectChanged();

private:
    // Tests make private instances and reach the seams through this.
    friend struct IndexStoreTesting;

    IndexStore();
    // Drops queued work, waits for the running tasks, frees the index.
    ~IndexStore() override;

    // The cancel flag handed to one scan. Shared by the rebuild and its
    // watchdog; written by the watchdog, read by the scanning thread.
    struct CancelCell {
        alignas(std::atomic_ref<int32_t>::required_alignment) int32_t value = 0;
        void raise() { std::atomic_ref<int32_t>(value).store(1, std::memory_order_relaxed); }
        const int32_t *flag() const { return &value; }
    };

    // The rebuild's work on indexQ.
    void runRebuild(std::shared_ptr<SleepInhibitor> activity, std::optional<SearchOptions> options);
    // One search's work on workQ.
    void runSearch(const SearchOptions &options, quint64 seq);

    // Starts the watchdog of one scan, replacing a running one. indexQ.
    void startWatchdog(std::shared_ptr<CancelCell> cancel);
    // Stops the watchdog; once this returns no tick runs any more. indexQ.
    void stopWatchdog();

    // Published-property writers; GUI thread only.
    void setHits(const QList<SearchHit> &value);
    void setTotalCount(quint64 value);
    void setIsIndexing(bool value);
    void setProgressText(const QString &value);
    void setLastSearchMS(double value);
    void setIndexBytes(quint64 value);
    void setReady(bool value);
    void setIndexAge(const QDateTime &value);
    void setDeniedCount(quint32 value);
    void setDeniedPath(const QString &value);
    void setWaitingPermission(bool value);
    void setPermissionSuspect(bool value);

    // ---- Published state (GUI thread) ----
    QList<SearchHit> hits_;
    quint64 totalCount_ = 0;
    bool isIndexing_ = false;
    QString progressText_;
    double lastSearchMS_ = 0;
    quint64 indexBytes_ = 0;
    bool ready_ = false;
    QDateTime indexAge_;
    quint32 deniedCount_ = 0;
    QString deniedPath_;
    bool waitingPermission_ = false;
    bool permissionSuspect_ = false;

    // ---- Index and its lock ----
    vtl_index *current = nullptr; // replaced only while `lock` is held
    std::mutex lock;

    // ---- Queues ----
    SerialQueue workQ{"vtl.search", QueuePriority::userInitiated};
    SerialQueue indexQ{"vtl.index", QueuePriority::utility};
    SerialQueue watchdogQ{"vtl.watchdog", QueuePriority::utility};
    MainQueue *mainQ = nullptr; // child; posts to the GUI thread

    // ---- Search (GUI thread) ----
    QTimer *pendingWork = nullptr; // the debounced search not yet started
    SearchOptions pendingOptions;  // what pendingWork will search
    quint64 searchSeq = 0;

    // ---- Rebuild ----
    std::atomic<quint64> seenCount{0};     // records seen by the running scan
    std::shared_ptr<CancelCell> cancelPtr; // the running scan's cell; indexQ
    std::shared_ptr<QueueTimer> watchdog;  // the scan watchdog; watchdogQ only
    std::chrono::milliseconds watchdogTick{10000};
    // isIndexing as the background queues may read it (the live-update
    // flush must not re-index while a rebuild is under way).
    std::atomic<bool> indexingFlag{false};

    // ---- Live updates ----

    // Marks the folders holding `paths` dirty and (re)starts the 2-second
    // wait before they are re-indexed. indexQ.
    void markDirty(const std::vector<std::string> &paths);
    // Re-indexes up to 300 dirty folders under the lock and publishes the
    // statistics; the rest wait for the next flush. indexQ.
    void flushDirty();
    // Starts the wait before the next flush, replacing a waiting one. indexQ.
    void armDirtyTimer();
    // The folder paths of `current`, copied a few thousand at a time under
    // the lock. Any thread but the lock holder's.
    void copyIndexFolders(PathList &folders);
    // Has the event stream watch the folders of `current`. GUI thread.
    void watchIndexFolders();
    // A volume was mounted or unmounted. GUI thread.
    void volumeChanged(const QString &notification, const QString &path);
    // The folder whose listing holds `path`: its last component removed,
    // "/" when nothing is left.
    static std::string parentDirectory(std::string_view path);

    std::unique_ptr<InotifyWatcher> eventStream; // the live-update watch; GUI thread
    std::unique_ptr<MountWatcher> volumeObserver; // GUI thread
    bool volumeObserverOn = false;                // GUI thread
    std::unordered_set<std::string> dirtyDirs;   // folders to re-index; indexQ
    std::deque<std::string> dirtyOrder;          // dirtyDirs in the order they came; indexQ
    std::shared_ptr<QueueTimer> dirtyTimer;      // the wait before the flush; indexQ
    // Changes with every replacement of `current`; guarded by `lock`.
    quint64 currentGeneration = 0;

    // Timing and limits of the live updates (tests shorten them).
    std::chrono::milliseconds eventLatency{1500}; // a change to its batch's hand-over
    std::chrono::milliseconds dirtyDelay{2000};   // the last batch to the flush
    std::chrono::milliseconds volumeDelay{3000};  // a volume change to its rebuild
    size_t watchBudget = 0;                       // most watches; 0: half the user's limit
    std::atomic<quint64> watchPasses{0};          // watch set-ups finished
    std::atomic<quint64> folderCopies{0};         // copies of the folder list begun
    // Tests see each flush's folders here (indexQ, outside the lock).
    std::function<void(const std::vector<std::string> &)> reindexObserver;
};
