#pragma once

// Reaches IndexStore's private parts for tests, benchmarks and the
// end-to-end harness (the service names this struct a friend). The one
// definition of it: every test program includes this header.

#include "platform/InotifyWatcher.h"
#include "service/IndexRebuild.h"
#include "service/IndexStore.h"
#include "service/LiveUpdates.h"
#include "service/SearchRequests.h"
#include "service/StoreCore.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct IndexStoreTesting {
    // ---- Private instances ----
    static IndexStore *make() { return new IndexStore; }
    static void destroy(IndexStore *store) { delete store; }

    // ---- Published state, written as the service would ----
    static void setHits(IndexStore &s, const QList<SearchHit> &v) { s.setHits(v); }
    static void setTotalCount(IndexStore &s, quint64 v) { s.setTotalCount(v); }
    static void setIsIndexing(IndexStore &s, bool v) { s.setIsIndexing(v); }
    static void setProgressText(IndexStore &s, const QString &v) { s.setProgressText(v); }
    static void setLastSearchMS(IndexStore &s, double v) { s.setLastSearchMS(v); }
    static void setIndexBytes(IndexStore &s, quint64 v) { s.setIndexBytes(v); }
    static void setWaitingPermission(IndexStore &s, bool v) { s.setWaitingPermission(v); }
    static void setPermissionSuspect(IndexStore &s, bool v) { s.setPermissionSuspect(v); }
    static void setDeniedCount(IndexStore &s, quint32 v) { s.setDeniedCount(v); }
    static void setDeniedPath(IndexStore &s, const QString &v) { s.setDeniedPath(v); }
    static void setSaveFailed(IndexStore &s, bool v) { s.setSaveFailed(v); }
    static void setScannedCount(IndexStore &s, quint64 v) { s.setScannedCount(v); }

    // ---- The index and its lock ----
    // Installs `idx` as the index in use, as bootstrap() does, without
    // starting the watch.
    static void install(IndexStore &store, vtl_index *idx) { vtl_index_free(store.core_->swap(idx)); }
    // The service's lock, held by the caller until the returned guard goes.
    static std::unique_lock<std::mutex> holdLock(IndexStore &store)
    {
        return std::unique_lock<std::mutex>(store.core_->lock);
    }
    // The index in use; read it only while holding holdLock's guard.
    static const vtl_index *current(IndexStore &store) { return store.core_->current; }
    // Runs `task` on indexQ's thread (the thread that scans) and waits.
    static void onIndexQ(IndexStore &store, const std::function<void()> &task)
    {
        store.core_->indexQ.sync(task);
    }

    // ---- Search ----
    static quint64 searchSeq(const IndexStore &store) { return store.searches_->sequence(); }
    // Waits until workQ has finished what was submitted so far.
    static void drainWorkQ(IndexStore &store) { store.core_->workQ.sync([] {}); }

    // ---- Rebuild ----
    // The engine's progress report, as the scanning thread gives it.
    static void onProgress(IndexStore &store, quint64 seen, const QString &path)
    {
        store.rebuild_->onProgress(seen, path);
    }
    static void setWatchdogTick(IndexStore &store, std::chrono::milliseconds tick)
    {
        store.rebuild_->watchdogTick_ = tick;
    }

    // ---- Live updates ----
    // Shortens the live updates' waits: a change to its batch, the last
    // batch to the flush, a volume change to its rebuild.
    static void setLiveTiming(IndexStore &store, std::chrono::milliseconds latency,
                              std::chrono::milliseconds debounce,
                              std::chrono::milliseconds volumeDelay)
    {
        store.live_->eventLatency_ = latency;
        store.live_->dirtyDelay_ = debounce;
        store.live_->volumeDelay_ = volumeDelay;
    }
    static void setWatchBudget(IndexStore &store, size_t budget) { store.live_->watchBudget_ = budget; }
    // Shortens the sweep of unwatched folders: a round over every folder
    // per `period`, one slice per `tick`. Set before startWatching().
    static void setSweepTiming(IndexStore &store, std::chrono::milliseconds period,
                               std::chrono::milliseconds tick)
    {
        store.live_->sweepPeriod_ = period;
        store.live_->sweepTick_ = tick;
    }
    // Sweep rounds over the whole index finished so far.
    static quint64 sweepRounds(const IndexStore &store)
    {
        return store.live_->sweepRounds_.load(std::memory_order_acquire);
    }
    // Watch set-up passes finished so far.
    static quint64 watchPasses(const IndexStore &store)
    {
        return store.live_->watchPasses_.load(std::memory_order_acquire);
    }
    // Copies of the index's folder list the watch has begun (each set-up
    // makes one, on the watch's thread, before it takes the lock).
    static quint64 folderCopies(const IndexStore &store)
    {
        return store.live_->folderCopies_.load(std::memory_order_acquire);
    }
    static std::vector<std::string> watchedFolders(IndexStore &store)
    {
        const auto &stream = store.live_->eventStream_;
        return stream ? stream->watchedFolders() : std::vector<std::string>{};
    }
    static size_t watched(IndexStore &store) { return store.live_->eventStream_->watchedCount(); }
    static bool isWatching(const IndexStore &store) { return store.live_->eventStream_ != nullptr; }
    // Called on indexQ with the folders of each flush. Set it before the
    // first change.
    static void observeReindex(IndexStore &store,
                               std::function<void(const std::vector<std::string> &)> observer)
    {
        store.core_->indexQ.sync([&] { store.live_->reindexObserver_ = std::move(observer); });
    }
    // markDirty(paths) on indexQ, as a batch of events would.
    static void markDirty(IndexStore &store, std::vector<std::string> paths)
    {
        store.core_->indexQ.async([&store, paths = std::move(paths)] { store.live_->markDirty(paths); });
    }
    // Dirty folders waiting for a flush.
    static size_t dirtyCount(IndexStore &store)
    {
        size_t n = 0;
        store.core_->indexQ.sync([&] { n = store.live_->dirtyDirs_.size(); });
        return n;
    }
    static std::string parentDirectory(std::string_view path) { return LiveUpdates::parentDirectory(path); }
};
