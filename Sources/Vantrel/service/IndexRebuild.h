#pragma once

// IndexRebuild: the store's rebuilds. A rebuild scans into a fresh index of
// its own on indexQ, without the lock, while searches keep using the index
// in use; a watchdog on a queue of its own watches the scan's progress; at
// the end the keep-old rule decides whether the new index replaces the old
// one.

#include "service/SearchTypes.h"
#include "service/SerialQueue.h"

#include <vtl_core.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class IndexStore;
class SleepInhibitor;
struct StoreCore;

// The scan's progress callback as the engine calls it: `context` is the
// IndexRebuild (no reference taken; nothing is done when it is null), `path`
// the entry just recorded or null, `count` the records seen so far. The
// reserved fourth argument is ignored.
extern "C" void vtlProgressTrampoline(void *context, const char *path, uint64_t count,
                                      uint64_t reserved);

class IndexRebuild {
public:
    IndexRebuild(IndexStore &store, StoreCore &core);

    // GUI thread: starts a rebuild unless one runs (IndexStore::rebuild).
    void start(const std::optional<SearchOptions> &options);

    // The engine's progress report, on the scanning thread.
    void onProgress(quint64 seen, const QString &path);

    // Stops the watchdog for good. Called once indexQ has shut down.
    void shutdown();

private:
    friend struct IndexStoreTesting;

    // The cancel flag handed to one scan. Shared by the rebuild and its
    // watchdog; written by the watchdog, read by the scanning thread.
    struct CancelCell {
        alignas(std::atomic_ref<int32_t>::required_alignment) int32_t value = 0;
        void raise() { std::atomic_ref<int32_t>(value).store(1, std::memory_order_relaxed); }
        const int32_t *flag() const { return &value; }
    };

    // The rebuild's work on indexQ.
    void run(std::shared_ptr<SleepInhibitor> activity, std::optional<SearchOptions> options);
    // Writes `index` to the index file; logs a failure. indexQ.
    static bool save(const vtl_index *index);
    // Starts the watchdog of one scan, replacing a running one. indexQ.
    void startWatchdog(std::shared_ptr<CancelCell> cancel);
    // Stops the watchdog; once this returns no tick runs any more. indexQ.
    void stopWatchdog();

    IndexStore &store_;
    StoreCore &core_;
    // The watchdog's ticks, at low priority.
    SerialQueue watchdogQ_{"vtl.watchdog", QueuePriority::utility};

    std::atomic<quint64> seenCount_{0};     // records seen by the running scan
    std::shared_ptr<CancelCell> cancelPtr_; // the running scan's cell; indexQ
    // The index in use is not the one in the index file (its save failed);
    // indexQ.
    bool unsaved_ = false;
    std::shared_ptr<QueueTimer> watchdog_;  // the scan watchdog; watchdogQ only
    std::chrono::milliseconds watchdogTick_{10000};
};
