#pragma once

// Reports volumes as they are mounted and unmounted, by watching the mount
// table: the kernel marks /proc/self/mountinfo with POLLPRI whenever the
// calling process's mount namespace changes, and a thread of its own
// re-reads the table then and compares it with the last one. Only volumes
// count (Volumes::isVolume): the system's own mounts come and go unseen.

#include "platform/Volumes.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class MountWatcher {
public:
    struct Change {
        bool mounted = false;   // true: mounted; false: unmounted
        std::string mountPoint; // the volume's path
        bool operator==(const Change &) const = default;
    };
    // Called on the watcher's thread, once per volume mounted or unmounted.
    using Handler = std::function<void(const Change &change)>;

    // Reads the table now, as the state later changes are measured
    // against, and starts watching it. Null when the table cannot be
    // opened.
    static std::unique_ptr<MountWatcher> start(Handler handler);

    // Stops the thread; the handler does not run once this has returned.
    ~MountWatcher();

    MountWatcher(const MountWatcher &) = delete;
    MountWatcher &operator=(const MountWatcher &) = delete;

    // The volume changes from one table to the next: every volume of
    // `before` missing from `after` (unmounted), then every volume of
    // `after` missing from `before` (mounted), each in table order. A
    // mount is the same one only with the same number, path, type and
    // source, so a volume unmounted and another mounted in its place
    // between two readings still shows as both.
    static std::vector<Change> changes(const std::vector<Volumes::Mount> &before,
                                       const std::vector<Volumes::Mount> &after);

private:
    MountWatcher(Handler handler, int tableFd, int wakeFd, std::vector<Volumes::Mount> table);
    void run();
    std::vector<Volumes::Mount> readTable() const;

    const Handler handler_;
    const int tableFd_;
    const int wakeFd_;
    std::vector<Volumes::Mount> table_; // the watcher thread's, after start
    std::thread thread_;
};
