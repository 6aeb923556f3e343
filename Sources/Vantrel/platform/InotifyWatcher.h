#pragma once

// Watches folders with inotify and reports the paths that changed in them,
// in batches.
//
// One inotify instance and one thread of its own. The thread reads the
// kernel's event queue as events come (so a long piece of work elsewhere
// cannot make the queue overflow), keeps the watch set in step with the
// tree (folders that appear are watched, folders that go are dropped,
// renamed folders keep their watches under their new paths), and hands the
// changed paths over in batches, each `latency` after its first change.
//
// The set of folders to watch comes from whoever owns the index: a set-up
// pass asks a FolderSource for them, on the watcher's thread, and adds the
// missing watches a chunk at a time, reading events between chunks, so a
// large set never stalls the event stream.
//
// The kernel's watch limit belongs to the user, not to this program, and
// file managers and editors need their share of it: the watcher holds at
// most `budget` watches, by default half the user's limit. When it cannot
// have more it keeps the watches it has and says so once (limitReached).
//
// Folders beyond the budget get no watch. A sweep keeps them current
// instead: in small slices spread over its period, it reads the status of
// every folder the owner's index holds that has no watch (one status read
// per folder, relative to its open parent) and reports those whose
// modification time is newer than the sweep's last look at them. A changed
// folder time means entries were created, deleted or renamed in it; a file
// rewritten in place changes no folder time and is not seen.
//
// Free of Qt, so it can run in a forked child (the watch-limit tests do).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// A list of paths in one buffer: cheap to build for a hundred thousand
// folders and freed in one piece.
class PathList {
public:
    void add(std::string_view path)
    {
        starts_.push_back(bytes_.size());
        bytes_.append(path);
        bytes_.push_back('\0');
    }
    void clear()
    {
        bytes_.clear();
        starts_.clear();
    }
    size_t size() const { return starts_.size(); }
    std::string_view operator[](size_t i) const
    {
        const size_t end = i + 1 < starts_.size() ? starts_[i + 1] : bytes_.size();
        return std::string_view(bytes_).substr(starts_[i], end - starts_[i] - 1);
    }
    // Bytes held, for the memory figures.
    size_t footprint() const { return bytes_.capacity() + starts_.capacity() * sizeof(size_t); }

private:
    std::string bytes_;
    std::vector<size_t> starts_;
};

class InotifyWatcher {
public:
    struct Settings {
        // Only folders at or below these are watched.
        std::vector<std::string> roots;
        // A batch is handed over this long after its first change.
        std::chrono::milliseconds latency{1500};
        // Most watches to hold; 0 means defaultBudget().
        size_t budget = 0;
        // The sweep looks at every unwatched folder once per period, one
        // slice per tick.
        std::chrono::milliseconds sweepPeriod{240000};
        std::chrono::milliseconds sweepTick{1000};
    };

    // Called on the watcher's thread; they must not call back into the
    // watcher.
    struct Callbacks {
        // A batch of changed paths (each reported once per batch): entries
        // created, deleted, renamed (both names), written or whose
        // attributes changed, and watched folders themselves when they are
        // deleted or moved.
        std::function<void(std::vector<std::string> paths)> changed;
        // The watch budget (or the kernel's limit) ran out: `watched`
        // folders are watched, `unwatched` wanted a watch and got none.
        // At most once per set-up pass that ran out (or, before any pass
        // ran out, when folders that appeared did), and only when the two
        // numbers differ from the last report.
        std::function<void(size_t watched, size_t unwatched)> limitReached;
        // The kernel dropped events (its queue overflowed): some changes
        // were not reported.
        std::function<void()> overflowed;
        // A set-up pass has ended; `watched` watches are held.
        std::function<void(size_t watched)> passDone;
        // Folders that appeared whole (created, moved in, renamed to), each
        // once per batch; handed over just before the batch's `changed`.
        std::function<void(std::vector<std::string> folders)> appeared;
        // Unwatched folders the sweep found changed (their entries changed).
        std::function<void(std::vector<std::string> folders)> swept;
        // A sweep round over every folder has ended: `checked` unwatched
        // folders were looked at and `changed` of them had changed.
        std::function<void(size_t checked, size_t changed)> sweepDone;
    };

    // One slice of the owner's folder table for the sweep. The sweep asks for
    // `want` folders from entry `next` on, `last` being the folder the
    // previous slice ended with ("" at the start of a round); the source
    // fills `folders`, sets `next` past them and `last` to the last one,
    // `total` to the size of the table, and `end` when the table is done.
    struct SweepSlice {
        uint64_t next = 0;
        std::string last;
        size_t want = 0;
        PathList folders;
        uint64_t total = 0;
        bool end = false;
    };
    // Fills one slice; false when it cannot now (the owner is busy: the sweep
    // tries again one tick later). Runs on the watcher's thread.
    using SliceSource = std::function<bool(SweepSlice &slice)>;

    // Fills `folders` with the folders to watch. Runs on the watcher's
    // thread; may take locks of its own (the watcher holds none meanwhile).
    using FolderSource = std::function<void(PathList &folders)>;

    // Starts the watcher; null when inotify cannot be used.
    static std::unique_ptr<InotifyWatcher> start(Settings settings, Callbacks callbacks);

    // Stops the thread and closes the instance; no callback runs once this
    // has returned.
    ~InotifyWatcher();

    InotifyWatcher(const InotifyWatcher &) = delete;
    InotifyWatcher &operator=(const InotifyWatcher &) = delete;

    // Queues a set-up pass over the folders `source` gives: each one at or
    // below a root that is not watched yet gets a watch, shallow folders
    // first, while the budget lasts. Watches already held stay. Returns at
    // once.
    void watchFolders(FolderSource source);

    // Starts the sweep over the folders `source` hands out, or starts it
    // over with a new source (a new index). In the first round a folder
    // counts as changed when its time is at or after `since` (when the
    // index was made, less two seconds for the file system's clock); in later
    // rounds, after the start of the round before. Returns at once.
    void sweepFolders(SliceSource source, std::chrono::system_clock::time_point since);

    const std::vector<std::string> &roots() const { return settings_.roots; }
    size_t budget() const { return budget_; }
    size_t watchedCount() const { return watchedCount_.load(std::memory_order_relaxed); }

    // The watched folders, sorted; read on the watcher's thread (tests).
    std::vector<std::string> watchedFolders();

    // Half the user's inotify watch limit: the smaller of
    // /proc/sys/fs/inotify/max_user_watches and, inside a user namespace,
    // /proc/sys/user/max_inotify_watches; 8192 when neither can be read.
    static size_t defaultBudget();

private:
    InotifyWatcher(Settings settings, Callbacks callbacks, int inotifyFd, int wakeFd);

    using Clock = std::chrono::steady_clock;

    // The thread's loop and its parts; all state below is the thread's own
    // unless marked otherwise.
    void run();
    void readEvents();
    void handleEvent(int wd, uint32_t mask, uint32_t cookie, std::string_view name);
    void settleMoves();
    void deliverIfDue();
    void report(std::string path);
    void beginPass(const FolderSource &source);
    void continuePass();
    void finishPass();

    enum class AddResult { added, already, noRoom, failed };
    AddResult addWatch(const std::string &path);
    // Watches `path` and every folder below it, as far as the budget goes.
    void watchTree(const std::string &path);
    void forget(int wd);
    void unwatchTree(const std::string &path);
    void renameTree(const std::string &from, const std::string &to);
    bool underRoots(std::string_view path) const;
    void noteUnwatched(size_t n);
    void reportLimit();
    void sweepStep();
    void endSweepRound();
    bool folderChanged(std::string_view folder);

    const Settings settings_;
    const Callbacks callbacks_;
    const int fd_;
    const int wakeFd_;
    size_t budget_ = 0;

    // Watches: descriptor -> folder path, and back (the keys of wdOf_ view
    // the strings owned by pathOf_).
    std::unordered_map<int, std::string> pathOf_;
    std::unordered_map<std::string_view, int> wdOf_;
    std::atomic<size_t> watchedCount_{0};

    // Folders moved away whose other half of the rename has not been read
    // yet: cookie -> old path.
    std::unordered_map<uint32_t, std::string> pendingMoves_;

    // The batch being gathered.
    std::vector<std::string> batch_;
    std::unordered_set<std::string> inBatch_;
    std::vector<std::string> appeared_; // folders of the batch that appeared whole
    std::unordered_set<std::string> inAppeared_;
    Clock::time_point batchDue_{};
    bool overflowed_ = false;

    // The running set-up pass.
    struct Pass {
        PathList folders;
        std::vector<uint32_t> order; // indices into folders, shallow first
        size_t next = 0;
    };
    std::unique_ptr<Pass> pass_;
    // Folders that wanted a watch and got none since the limit was last
    // reported; whether it was reported.
    size_t unwatched_ = 0;
    bool limitHit_ = false;
    bool limitReported_ = false;
    std::pair<size_t, size_t> lastReported_{0, 0}; // watched, unwatched

    // Requests from other threads, guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable inspected_;
    bool stopping_ = false;
    std::deque<FolderSource> passRequests_;
    SliceSource sweepRequest_;
    std::chrono::system_clock::time_point sweepRequestSince_{};

    // The sweep (the thread's own).
    struct Sweep {
        SliceSource source;
        uint64_t next = 0;
        std::string last;
        size_t want = 64;
        std::chrono::system_clock::time_point since{};      // changed: at or after this
        std::chrono::system_clock::time_point roundStart{}; // since, for the next round
        bool roundStarted = false;
        size_t checked = 0;
        size_t changed = 0;
        Clock::time_point due{};
        // The parent folder open for the status reads, and its path.
        int parentFd = -1;
        std::string parent;
    };
    Sweep sweep_;
    std::vector<std::function<void()>> inspections_;

    std::thread thread_;
};
