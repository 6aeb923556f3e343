#pragma once

// LiveUpdates: the store's live updates. File-system changes bring their
// folders up to date in place; volume mounts and unmounts rebuild the whole
// index.
//
// The watch (platform/InotifyWatcher) holds an inotify watch on every folder
// of the index in use below the roots, as far as its budget goes, and hands
// batches of changed paths to indexQ, each about 1.5 s after its first
// change, with the folders that appeared whole (created, moved in, renamed
// to). On indexQ every path marks the folder that lists it dirty; 2 s after
// the last batch the dirty folders are brought up to date (vtl_index_update),
// at most 300 under the lock at a time, so searches never wait long: a
// folder's listing is read again, folders new to the index are walked whole
// as a scan walks them, and folders that went take their whole tree with
// them. The watcher reads the kernel's queue on its own thread: while a
// rebuild occupies indexQ its batches wait there, and are applied afterwards
// to whichever index is then in use.
//
// Folders beyond the watch budget are kept current by the watcher's sweep:
// every one of them has its modification time read at least once per sweep
// period (4 minutes), in small slices copied from the index under the lock
// when nobody else holds it and never during a rebuild; a folder changed
// since the sweep last looked is marked dirty like an event's folder. What
// no folder time shows (a file rewritten in place in an unwatched folder)
// waits for the next rebuild.

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/InotifyWatcher.h"

class IndexStore;
class MountWatcher;
class QueueTimer;
struct StoreCore;

class LiveUpdates {
public:
    LiveUpdates(IndexStore &store, StoreCore &core);
    ~LiveUpdates();

    // IndexStore::startWatching and IndexStore::observeVolumes. GUI thread.
    void startWatching();
    void observeVolumes();
    // Has the event stream watch the folders of the index in use. GUI thread.
    void watchIndexFolders();
    // Stops the watch and the volume observer (they post to indexQ and read
    // the index in use, so they stop before the queues). GUI thread.
    void stop();

    // The folder whose listing holds `path`: its last component removed,
    // "/" when nothing is left.
    static std::string parentDirectory(std::string_view path);

private:
    friend struct IndexStoreTesting;

    // Marks the folders holding `paths` dirty and (re)starts the 2-second
    // wait before they are re-indexed. indexQ.
    void markDirty(const std::vector<std::string> &paths);
    // Marks folders that appeared whole: whatever the index held at their
    // paths is replaced by a walk of them. indexQ.
    void markAppeared(const std::vector<std::string> &folders);
    // Marks folders whose own entries changed (the sweep found them). indexQ.
    void markFolders(const std::vector<std::string> &folders);
    // Brings up to 300 dirty folders up to date under the lock, logs the
    // trees it walked, and publishes the statistics; the rest wait for the
    // next flush. indexQ.
    void flushDirty();
    // Starts the wait before the next flush, replacing a waiting one. indexQ.
    void armDirtyTimer();
    // The folder paths of the index in use, copied a few thousand at a time
    // under the lock. Any thread but the lock holder's.
    void copyIndexFolders(PathList &folders);
    // One slice of the index's folders for the sweep; false while a rebuild
    // runs, there is no index, or the lock is held (a search runs): the
    // sweep yields and tries again later. The watcher's thread.
    bool copySweepSlice(InotifyWatcher::SweepSlice &slice);
    // A volume was mounted or unmounted. GUI thread.
    void volumeChanged(const QString &notification, const QString &path);

    IndexStore &store_;
    StoreCore &core_;

    std::unique_ptr<InotifyWatcher> eventStream_;  // the live-update watch; GUI thread
    std::unique_ptr<MountWatcher> volumeObserver_; // GUI thread
    bool volumeObserverOn_ = false;                // GUI thread
    std::unordered_set<std::string> dirtyDirs_;    // folders to re-index; indexQ
    std::deque<std::string> dirtyOrder_;           // dirtyDirs_ in the order they came; indexQ
    std::unordered_set<std::string> dirtyTrees_;   // folders that appeared whole; indexQ
    std::deque<std::string> treeOrder_;            // dirtyTrees_ in the order they came; indexQ
    std::shared_ptr<QueueTimer> dirtyTimer_;       // the wait before the flush; indexQ

    // Timing and limits (tests shorten them).
    std::chrono::milliseconds eventLatency_{1500}; // a change to its batch's hand-over
    std::chrono::milliseconds dirtyDelay_{2000};   // the last batch to the flush
    std::chrono::milliseconds volumeDelay_{3000};  // a volume change (or lost events) to its rebuild
    size_t watchBudget_ = 0;                       // most watches; 0: half the user's limit
    std::chrono::milliseconds sweepPeriod_{240000}; // every unwatched folder looked at once per period
    std::chrono::milliseconds sweepTick_{1000};     // one slice of the sweep per tick
    std::atomic<quint64> sweepRounds_{0};           // sweep rounds over the whole index finished
    std::atomic<quint64> watchPasses_{0};          // watch set-ups finished
    std::atomic<quint64> folderCopies_{0};         // copies of the folder list begun
    // Tests see each flush's folders here (indexQ, outside the lock).
    std::function<void(const std::vector<std::string> &)> reindexObserver_;
};
