#pragma once

// StoreCore: what the parts of IndexStore share. The engine index in use,
// the one lock that guards it, and the two serial queues:
//  - workQ "vtl.search": one search at a time;
//  - indexQ "vtl.index": rebuild scans and the live-update work, one at a
//    time, so a scan never overlaps a directory re-index;
// and mainQ, which posts to the GUI thread.
//
// `lock` guards the index. It is held while `current` is replaced, for a
// whole search including the building of its hits, for a whole directory
// re-index, and while the statistics are read. It is never taken twice and
// no other lock is taken while it is held. `prepareLock` (see
// prepareSearch) is the only other one.

#include "service/SerialQueue.h"

#include <vtl_core.h>

#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

struct StoreCore {
    explicit StoreCore(QObject *owner) : mainQ(new MainQueue(owner)) {}

    // Installs `fresh`, scanned from `roots`, as the index in use and
    // returns the one it replaced, for the caller to free once nothing
    // refers to it. `made`: when the scan behind it began (for a loaded
    // file, when the file was written).
    vtl_index *swap(vtl_index *fresh, QStringList roots = {},
                    std::chrono::system_clock::time_point made = {})
    {
        // A prepare under way reads the index in use without `lock`: it is
        // stopped, and waited for, before that index is replaced (and then
        // freed by the caller).
        __atomic_store_n(&cancelPrepare, 1, __ATOMIC_RELAXED);
        std::lock_guard preparing(prepareLock);
        __atomic_store_n(&cancelPrepare, 0, __ATOMIC_RELAXED);
        std::lock_guard guard(lock);
        vtl_index *old = current;
        current = fresh;
        currentRoots = std::move(roots);
        madeAt.store(made.time_since_epoch().count(), std::memory_order_relaxed);
        ++generation;
        return old;
    }

    // Builds the search aids of the index in use on indexQ, after the work
    // queued before (a load or rebuild leaves the index without them; a
    // live update keeps them current unless memory ran out, and then this
    // returns at once). indexQ runs every change of the index, so
    // none overlaps the building; searches go on meanwhile and use the aids
    // once they are published. Requests queued while one waits are one.
    void prepareSearch()
    {
        if (prepareQueued.exchange(true))
            return;
        indexQ.async([this] {
            prepareQueued.store(false);
            std::lock_guard preparing(prepareLock);
            vtl_index *idx = nullptr;
            quint64 gen = 0;
            {
                std::lock_guard guard(lock);
                idx = current;
                gen = generation;
            }
            if (idx && vtl_index_prepare(idx, &cancelPrepare) == 0 && gen != preparedGeneration) {
                preparedGeneration = gen;
                if (onPrepared)
                    onPrepared();
            }
        });
    }
    // Called on indexQ once the index in use has its aids, once per
    // generation (see `generation`).
    std::function<void()> onPrepared;
    quint64 preparedGeneration = ~quint64(0); // read and written on indexQ only
    // Held for a whole vtl_index_prepare, and by swap; taken before `lock`,
    // never while it is held.
    std::mutex prepareLock;
    // Raised (atomically) by swap and when the store shuts down: a prepare
    // under way stops at its next step.
    int32_t cancelPrepare = 0;
    std::atomic<bool> prepareQueued{false};

    vtl_index *current = nullptr; // replaced only while `lock` is held
    QStringList currentRoots;     // the roots `current` was scanned from; with it
    // Changes with every replacement, and with every live update that may
    // have changed the folder table; guarded by `lock`.
    quint64 generation = 0;
    // When the index in use was made (see swap), in system_clock ticks since
    // the epoch; 0 when unknown. Read without the lock.
    std::atomic<std::chrono::system_clock::rep> madeAt{0};
    std::mutex lock;

    SerialQueue workQ{"vtl.search", QueuePriority::userInitiated};
    SerialQueue indexQ{"vtl.index", QueuePriority::utility};
    MainQueue *mainQ; // a child of the store

    // isIndexing as the background queues may read it (the live-update
    // flush must not re-index while a rebuild is under way).
    std::atomic<bool> indexing{false};
};
