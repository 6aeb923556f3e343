#pragma once

// DiskProbe: the store's disk-access probe, run on a queue of its own so
// neither the window nor a search waits for a slow or hung disk. It lists
// the folders a user expects to be searchable and that access rules most
// often keep closed: the user's desktop, documents and downloads folders
// (under the names xdg-user-dirs gives them) and the mounted volumes.

#include "service/SerialQueue.h"

#include <QList>

#include <functional>

class IndexStore;
struct FolderAccess;
struct StoreCore;

class DiskProbe {
public:
    DiskProbe(IndexStore &store, StoreCore &core);

    // IndexStore::probe. GUI thread.
    void start(std::function<void(const QList<FolderAccess> &)> done);
    // Drops probes not yet begun and waits for the running one.
    void shutdown();

    // IndexStore::probeAccess: the probe itself, on the calling thread.
    static QList<FolderAccess> run();

private:
    IndexStore &store_;
    StoreCore &core_;
    SerialQueue probeQ_{"vtl.probe", QueuePriority::utility};
};
