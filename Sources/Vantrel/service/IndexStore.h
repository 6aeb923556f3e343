#pragma once

// IndexStore: the application's one owner of the index engine, as the views
// see it: the state it publishes and the commands it takes.
//
// The views hold IndexStore::shared() and redraw on the published
// properties' NOTIFY signals; they never touch the engine, the index file or
// the settings of the index themselves. Behind this face the store owns one
// part per concern, each with its own state and header of its own:
//  - SearchRequests: debounced requests, run one at a time on workQ;
//  - IndexRebuild: the scan into a fresh index on indexQ, its progress and
//    its watchdog, and the keep-old rule;
//  - LiveUpdates: the file-system watch, the dirty folders re-indexed in
//    place, and the volume observer;
//  - DiskProbe: the disk-access probe, on a queue of its own.
//
// Threads: every published property is written on the GUI thread only, and
// each write that changes a value emits its NOTIFY signal. The commands are
// called on the GUI thread. Background work changes published state only by
// posting to the GUI thread.

#include "service/SearchTypes.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class DiskProbe;
namespace vtlq { class Server; }
class IndexRebuild;
class LiveUpdates;
class SearchRequests;
struct StoreCore;

// One folder of the disk-access probe and whether it could be listed.
struct FolderAccess {
    QString path;
    bool readable = false;
    bool operator==(const FolderAccess &) const = default;
};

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
    // Records the running scan has seen so far, as its last report said
    // (reports come at most every 150 ms); 0 before its first report.
    Q_PROPERTY(quint64 scannedCount READ scannedCount NOTIFY scannedCountChanged)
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
    // The index in use could not be written to the index file; the next
    // rebuild tries again.
    Q_PROPERTY(bool saveFailed READ saveFailed NOTIFY saveFailedChanged)
    // The newest disk-access probe's folders, in probing order; empty until
    // the first probe ends.
    Q_PROPERTY(QList<FolderAccess> folderAccess READ folderAccess NOTIFY folderAccessChanged)

public:
    // The one instance, created on first use (on the GUI thread) and never
    // destroyed.
    static IndexStore &shared();

    // ---- Start-up -----------------------------------------------------------

    // Loads the index file and installs it, rebuilds when there is none,
    // when it is more than 6 hours old, when it was built from other roots
    // than the configured ones, or when the last rebuild never finished (its
    // marker file is still there); then (re)starts the live updates and
    // probes disk access. Called each time the search window comes on
    // screen; every call does all of it.
    void bootstrap();
    // Whether bootstrap() has run on this store. A start at login (the
    // window hidden) runs it at once, so the index is loaded and kept
    // current before the window first comes on screen, which then does not
    // run it again.
    bool bootstrapped() const { return bootstrapped_; }

    // Reads the engine's counters under the lock and publishes totalCount,
    // indexBytes, deniedCount and deniedPath, in that order.
    void publishStats();

    // "$XDG_DATA_HOME/Vantrel/index.vtl"; creates the Vantrel folder when it
    // is missing (failure ignored).
    static QString indexURL();

    // "index.vtl.rebuilding" beside the index file: written when a rebuild
    // starts, removed when its outcome is settled (installed and saved, or
    // kept out). Found at start, it means the last rebuild never finished.
    static QString rebuildMarkerURL();

    // The folders to index: the settings' "indexRoots" when it is a
    // non-empty list of strings, otherwise "/".
    static QStringList indexRoots();

    // Stores `roots` as the folders to index (an empty list stands for the
    // whole system) and rebuilds from them.
    void setIndexRoots(const QStringList &roots);

    // Appends "[<ISO 8601 UTC time>] <message>" and a line feed to
    // "scan.log" beside the index file. Any thread; errors are ignored.
    static void log(const QString &message);

    // ---- Rebuild -------------------------------------------------------------

    // Builds a new index from indexRoots() on indexQ and installs it when
    // the keep-old rule allows: an index of the same roots as the one in use
    // must hold at least 85 % of its records; an index of other roots is
    // always installed. Returns at once; does nothing while a rebuild runs.
    // With options, a successful rebuild searches them after; without, it
    // searches the last request again.
    void rebuild(const std::optional<SearchOptions> &options = std::nullopt);

    // ---- Search --------------------------------------------------------------

    // Runs search(options) `debounceMs` from now, unless another call comes
    // first: of a burst of calls, only the last one runs.
    void scheduleSearch(const SearchOptions &options, int debounceMs);

    // Starts one search on workQ. Its result is published only when no
    // other search was started before it reached the GUI thread.
    void search(const SearchOptions &options);

    // The index in use has changed (a rebuild was installed, folders were
    // re-indexed): the last request is searched again, debounced like a
    // keystroke. Nothing happens before the first request.
    void searchAgain();

    // Answers `vtl search` of this user on the search socket at `path`
    // (by default the one beside the hand-over socket): a query about the
    // index file this store loads and saves is searched on workQ in the
    // index in use, so the command prints what this program holds; a query
    // about another file is declined and the command reads that file. False,
    // with the reason logged, when the socket cannot be made or another
    // instance answers there.
    bool serveQueries(const QString &path = {});
    // Stops answering and removes the socket. Also done by the destructor.
    void stopServingQueries();
    // Queries answered so far.
    quint64 queriesServed() const;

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

    // Probes disk access on the probe's own queue and publishes the result
    // as folderAccess; then, on the GUI thread, hands the result to `done`
    // when one is given (even when it equals the published one).
    void probe(std::function<void(const QList<FolderAccess> &)> done = {});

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
    quint64 scannedCount() const { return scannedCount_; }
    double lastSearchMS() const { return lastSearchMS_; }
    quint64 indexBytes() const { return indexBytes_; }
    bool ready() const { return ready_; }
    const QDateTime &indexAge() const { return indexAge_; }
    quint32 deniedCount() const { return deniedCount_; }
    const QString &deniedPath() const { return deniedPath_; }
    bool waitingPermission() const { return waitingPermission_; }
    bool permissionSuspect() const { return permissionSuspect_; }
    bool saveFailed() const { return saveFailed_; }
    const QList<FolderAccess> &folderAccess() const { return folderAccess_; }

signals:
    void hitsChanged();
    void totalCountChanged();
    void isIndexingChanged();
    void progressTextChanged();
    void scannedCountChanged();
    void lastSearchMSChanged();
    void indexBytesChanged();
    void readyChanged();
    void indexAgeChanged();
    void deniedCountChanged();
    void deniedPathChanged();
    void waitingPermissionChanged();
    void permissionSuspectChanged();
    void saveFailedChanged();
    void folderAccessChanged();
    // The index in use has its search aids: from now on a query that
    // matches many records walks them instead of the whole index. Sent
    // after the start-up load, after a rebuild, and after a live update
    // that changed the folder table.
    void searchPrepared();

private:
    bool bootstrapped_ = false;
    // Tests make private instances and reach the parts through this.
    friend struct IndexStoreTesting;
    // The parts publish what they learn through the writers below.
    friend class DiskProbe;
    friend class IndexRebuild;
    friend class LiveUpdates;
    friend class SearchRequests;

    IndexStore();
    // Drops queued work, waits for the running tasks, frees the index.
    ~IndexStore() override;

    // Published-property writers; GUI thread only.
    void setHits(const QList<SearchHit> &value);
    void setTotalCount(quint64 value);
    void setIsIndexing(bool value);
    void setProgressText(const QString &value);
    void setScannedCount(quint64 value);
    void setLastSearchMS(double value);
    void setIndexBytes(quint64 value);
    void setReady(bool value);
    void setIndexAge(const QDateTime &value);
    void setDeniedCount(quint32 value);
    void setDeniedPath(const QString &value);
    void setWaitingPermission(bool value);
    void setPermissionSuspect(bool value);
    void setSaveFailed(bool value);
    void setFolderAccess(const QList<FolderAccess> &value);

    // ---- Published state (GUI thread) ----
    QList<SearchHit> hits_;
    quint64 totalCount_ = 0;
    bool isIndexing_ = false;
    QString progressText_;
    quint64 scannedCount_ = 0;
    double lastSearchMS_ = 0;
    quint64 indexBytes_ = 0;
    bool ready_ = false;
    QDateTime indexAge_;
    quint32 deniedCount_ = 0;
    QString deniedPath_;
    bool waitingPermission_ = false;
    bool permissionSuspect_ = false;
    bool saveFailed_ = false;
    QList<FolderAccess> folderAccess_;

    // ---- The parts ----
    // The index in use, its lock and the queues, shared by the parts.
    std::unique_ptr<StoreCore> core_;
    std::unique_ptr<SearchRequests> searches_;
    std::unique_ptr<IndexRebuild> rebuild_;
    std::unique_ptr<LiveUpdates> live_;
    std::unique_ptr<DiskProbe> probe_;
    // The search socket's server, while it runs.
    std::unique_ptr<vtlq::Server> queries_;
};
