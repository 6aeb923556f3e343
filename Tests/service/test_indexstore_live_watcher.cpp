// The inotify watch under the live updates: which paths a change reports,
// how changes are gathered into batches, how the watch set follows folders
// that appear, move and go, and how it stays within its share of the
// kernel's watch limit.

#include "platform/InotifyWatcher.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>

#include <sched.h>
#include <sys/inotify.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kWait = 30s;

// What the watcher reported, and a way to wait for it.
class Recorder {
public:
    InotifyWatcher::Callbacks callbacks()
    {
        InotifyWatcher::Callbacks c;
        c.changed = [this](std::vector<std::string> paths) {
            std::lock_guard guard(mutex_);
            batches_.push_back(std::move(paths));
            cv_.notify_all();
        };
        c.limitReached = [this](size_t watched, size_t unwatched) {
            std::lock_guard guard(mutex_);
            limits_.emplace_back(watched, unwatched);
            cv_.notify_all();
        };
        c.overflowed = [this] {
            std::lock_guard guard(mutex_);
            ++overflows_;
            cv_.notify_all();
        };
        c.passDone = [this](size_t) {
            std::lock_guard guard(mutex_);
            ++passes_;
            cv_.notify_all();
        };
        return c;
    }

    bool waitFor(const std::function<bool()> &done)
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, kWait, done);
    }
    bool waitForPasses(size_t n)
    {
        return waitFor([&] { return passes_ >= n; });
    }
    bool waitForOverflow()
    {
        return waitFor([&] { return overflows_ > 0; });
    }
    // Waits until every path in `paths` was reported.
    bool waitForPaths(const std::set<std::string> &paths)
    {
        return waitFor([&] {
            std::set<std::string> seen;
            for (const auto &batch : batches_)
                seen.insert(batch.begin(), batch.end());
            return std::includes(seen.begin(), seen.end(), paths.begin(), paths.end());
        });
    }

    std::vector<std::vector<std::string>> batches()
    {
        std::lock_guard guard(mutex_);
        return batches_;
    }
    std::vector<std::pair<size_t, size_t>> limits()
    {
        std::lock_guard guard(mutex_);
        return limits_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::vector<std::string>> batches_;
    std::vector<std::pair<size_t, size_t>> limits_;
    size_t passes_ = 0;
    size_t overflows_ = 0;
};

// The kernel's queue length of a new inotify instance; 0 when unknown.
size_t queuedEventsLimit()
{
    std::ifstream in("/proc/sys/fs/inotify/max_queued_events");
    size_t limit = 0;
    return in >> limit ? limit : 0;
}

// A set-up pass whose source waits until released: it keeps the watcher's
// thread from reading events meanwhile.
class HeldSource {
public:
    InotifyWatcher::FolderSource source(InotifyWatcher::FolderSource then)
    {
        return [this, then](PathList &out) {
            std::unique_lock lock(mutex_);
            entered_ = true;
            cv_.notify_all();
            cv_.wait(lock, [&] { return released_; });
            lock.unlock();
            then(out);
        };
    }
    bool waitEntered()
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, kWait, [&] { return entered_; });
    }
    void release()
    {
        std::lock_guard guard(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    ~HeldSource() { release(); }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool entered_ = false;
    bool released_ = false;
};

// Every folder at or below `root`, as the index lists them (root first).
InotifyWatcher::FolderSource foldersOf(const std::string &root)
{
    return [root](PathList &out) {
        out.add(root);
        for (const auto &entry : fs::recursive_directory_iterator(root))
            if (entry.is_directory() && !entry.is_symlink())
                out.add(entry.path().string());
    };
}

void touchFile(const std::string &path, const std::string &data = {})
{
    std::ofstream(path, std::ios::app) << data;
}

// A temporary tree (root/a, root/b, root/a/sub/child) and a watcher over it.
struct Rig {
    Rig()
    {
        root = tmp.path().toStdString() + "/root";
        for (const char *dir : {"a", "b", "a/sub/child"})
            fs::create_directories(root + "/" + dir);
    }

    // Starts the watcher and waits for its first set-up pass.
    bool start(size_t budget = 0, std::chrono::milliseconds latency = 50ms,
               InotifyWatcher::FolderSource source = {})
    {
        InotifyWatcher::Settings settings;
        settings.roots = {root};
        settings.latency = latency;
        settings.budget = budget;
        watcher = InotifyWatcher::start(settings, recorder.callbacks());
        if (!watcher)
            return false;
        watcher->watchFolders(source ? source : foldersOf(root));
        return recorder.waitForPasses(1);
    }

    // Polls the watch set until `path` is in it (or, with `watched` false,
    // out of it): the watcher changes the set as it reads the events.
    bool waitWatched(const std::string &path, bool watched = true)
    {
        for (auto until = std::chrono::steady_clock::now() + kWait;
             std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(10ms)) {
            const auto folders = watcher->watchedFolders();
            if ((std::find(folders.begin(), folders.end(), path) != folders.end()) == watched)
                return true;
        }
        return false;
    }

    std::string p(const std::string &rel) const { return root + "/" + rel; }

    QTemporaryDir tmp;
    std::string root;
    Recorder recorder;
    std::unique_ptr<InotifyWatcher> watcher; // last: stops before the rest goes
};

class Watcher : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig.tmp.isValid()); }
    void start(size_t budget = 0, std::chrono::milliseconds latency = 50ms,
               InotifyWatcher::FolderSource source = {})
    {
        ASSERT_TRUE(rig.start(budget, latency, std::move(source)));
    }
    bool waitWatched(const std::string &path, bool watched = true)
    {
        return rig.waitWatched(path, watched);
    }
    std::string p(const std::string &rel) const { return rig.p(rel); }

    Rig rig;
    InotifyWatcher *watcher() { return rig.watcher.get(); }
    Recorder &recorder = rig.recorder;
    const std::string &root = rig.root;
    const QTemporaryDir &tmp = rig.tmp;
};

struct ChangeCase {
    const char *what;
    std::function<void(const std::string &root)> prepare; // before the watch
    std::function<void(const std::string &root)> change;
    std::set<std::string> reported; // relative to the root
};

TEST_F(Watcher, ReportsEachKindOfChangeWithThePathsItTouched)
{
    const ChangeCase cases[] = {
        {"file created", {}, [](auto &r) { touchFile(r + "/a/new.txt"); }, {"a/new.txt"}},
        {"file deleted", [](auto &r) { touchFile(r + "/a/old.txt"); },
         [](auto &r) { fs::remove(r + "/a/old.txt"); }, {"a/old.txt"}},
        {"renamed in its folder", [](auto &r) { touchFile(r + "/a/x.txt"); },
         [](auto &r) { fs::rename(r + "/a/x.txt", r + "/a/y.txt"); }, {"a/x.txt", "a/y.txt"}},
        {"moved to another folder", [](auto &r) { touchFile(r + "/a/x.txt"); },
         [](auto &r) { fs::rename(r + "/a/x.txt", r + "/b/x.txt"); }, {"a/x.txt", "b/x.txt"}},
        {"written", [](auto &r) { touchFile(r + "/a/w.txt"); },
         [](auto &r) { touchFile(r + "/a/w.txt", "more"); }, {"a/w.txt"}},
        // touch -d: only the modification time changes.
        {"time set", [](auto &r) { touchFile(r + "/b/t.txt"); },
         [](auto &r) {
             struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
             utimes((r + "/b/t.txt").c_str(), times);
         },
         {"b/t.txt"}},
        {"folder created", {}, [](auto &r) { fs::create_directory(r + "/b/made"); }, {"b/made"}},
        {"watched folder deleted", [](auto &r) { fs::create_directory(r + "/b/gone"); },
         [](auto &r) { fs::remove(r + "/b/gone"); }, {"b/gone"}},
        {"link created", {}, [](auto &r) { fs::create_symlink("/nowhere", r + "/a/dangling"); },
         {"a/dangling"}},
        {"change deep down", {}, [](auto &r) { touchFile(r + "/a/sub/child/deep.txt"); },
         {"a/sub/child/deep.txt"}},
    };
    for (const ChangeCase &c : cases) {
        SCOPED_TRACE(c.what);
        Rig fresh;
        if (c.prepare)
            c.prepare(fresh.root);
        ASSERT_TRUE(fresh.start());
        c.change(fresh.root);
        std::set<std::string> expected;
        for (const std::string &rel : c.reported)
            expected.insert(fresh.p(rel));
        EXPECT_TRUE(fresh.recorder.waitForPaths(expected));
    }
}

TEST_F(Watcher, ABurstIsHandedOverAsOneBatchWithEachPathOnce)
{
    start(0, 400ms);
    std::set<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        const std::string file = p((i % 2 ? "a/" : "b/") + std::to_string(i) + ".txt");
        touchFile(file);
        touchFile(file, "x"); // a second change of the same path
        expected.insert(file);
    }
    ASSERT_TRUE(recorder.waitForPaths(expected));
    const auto batches = recorder.batches();
    ASSERT_EQ(batches.size(), 1u);
    const std::set<std::string> unique(batches[0].begin(), batches[0].end());
    EXPECT_EQ(unique.size(), batches[0].size());
    EXPECT_EQ(unique, expected);
}

TEST_F(Watcher, FoldersThatAppearAreWatchedWithTheFoldersTheyHold)
{
    start();
    fs::create_directories(p("a/new/q/r"));
    for (const char *rel : {"a/new", "a/new/q", "a/new/q/r"})
        EXPECT_TRUE(waitWatched(p(rel))) << rel;
    touchFile(p("a/new/q/r/inside.txt"));
    EXPECT_TRUE(recorder.waitForPaths({p("a/new/q/r/inside.txt")}));

    // A folder moved in from outside the roots brings its folders along.
    const std::string outside = tmp.path().toStdString() + "/outside";
    fs::create_directories(outside + "/inner");
    fs::rename(outside, p("b/arrived"));
    EXPECT_TRUE(waitWatched(p("b/arrived/inner")));
}

TEST_F(Watcher, RenamedFoldersKeepTheirWatchesUnderTheNewPath)
{
    start();
    fs::rename(p("a/sub"), p("b/moved"));
    EXPECT_TRUE(waitWatched(p("b/moved/child")));
    EXPECT_TRUE(waitWatched(p("a/sub"), false));
    const auto folders = watcher()->watchedFolders();
    EXPECT_EQ(std::count(folders.begin(), folders.end(), p("a/sub/child")), 0);

    touchFile(p("b/moved/child/later.txt"));
    EXPECT_TRUE(recorder.waitForPaths({p("b/moved/child/later.txt")}));
    // Both sides of the rename were reported.
    EXPECT_TRUE(recorder.waitForPaths({p("a/sub"), p("b/moved")}));
}

TEST_F(Watcher, FoldersThatGoLoseTheirWatches)
{
    start();
    const size_t before = watcher()->watchedCount();
    fs::remove_all(p("a/sub"));
    EXPECT_TRUE(waitWatched(p("a/sub/child"), false));
    EXPECT_TRUE(waitWatched(p("a/sub"), false));

    // Moved out of the roots: no longer ours to watch.
    fs::rename(p("b"), tmp.path().toStdString() + "/b-out");
    EXPECT_TRUE(waitWatched(p("b"), false));
    EXPECT_EQ(watcher()->watchedCount(), before - 3);
}

TEST_F(Watcher, WatchesOnlyBelowTheRootsShallowestFirstWithinTheBudget)
{
    // root, a, b, a/sub, a/sub/child, and one folder outside the roots.
    const std::string outside = tmp.path().toStdString() + "/elsewhere";
    fs::create_directories(outside);
    start(4, 50ms, [this, outside](PathList &out) {
        for (const std::string &f : {p("a/sub/child"), outside, p("a/sub"), p("a"), root, p("b")})
            out.add(f);
    });
    EXPECT_EQ(watcher()->watchedFolders(),
              (std::vector<std::string>{root, p("a"), p("a/sub"), p("b")}));
    ASSERT_EQ(recorder.limits(), (std::vector<std::pair<size_t, size_t>>{{4, 1}}));

    // Full: a folder that appears stays unwatched, and the limit, already
    // reported, is not reported again. Changes in watched folders still come.
    fs::create_directory(p("b/late"));
    touchFile(p("b/after.txt"));
    EXPECT_TRUE(recorder.waitForPaths({p("b/late"), p("b/after.txt")}));
    EXPECT_EQ(watcher()->watchedCount(), 4u);
    EXPECT_EQ(recorder.limits().size(), 1u);

    // The next set-up pass reports again, once, with the new numbers; a
    // pass that finds the same shortage stays quiet.
    watcher()->watchFolders(foldersOf(root));
    ASSERT_TRUE(recorder.waitForPasses(2));
    ASSERT_EQ(recorder.limits().size(), 2u);
    EXPECT_EQ(recorder.limits()[1], (std::pair<size_t, size_t>{4, 2})); // a/sub/child, b/late
    watcher()->watchFolders(foldersOf(root));
    ASSERT_TRUE(recorder.waitForPasses(3));
    EXPECT_EQ(recorder.limits().size(), 2u);
}

TEST_F(Watcher, ReportsWhenTheKernelDroppedEvents)
{
    const size_t limit = queuedEventsLimit();
    if (limit == 0 || limit > 200000)
        GTEST_SKIP() << "the kernel's event queue is too long to fill here";
    start();
    HeldSource held;
    watcher()->watchFolders(held.source(foldersOf(root)));
    ASSERT_TRUE(held.waitEntered());
    // One event per new file: more than the queue holds.
    for (size_t i = 0; i < limit + 10; ++i)
        touchFile(p("a/f" + std::to_string(i)));
    held.release();
    EXPECT_TRUE(recorder.waitForOverflow());
}

TEST_F(Watcher, DefaultBudgetIsHalfTheUsersLimit)
{
    std::ifstream limitFile("/proc/sys/fs/inotify/max_user_watches");
    size_t limit = 0;
    if (!(limitFile >> limit))
        GTEST_SKIP() << "no inotify limit to read";
    std::ifstream nsFile("/proc/sys/user/max_inotify_watches");
    size_t inNamespace = 0;
    if (nsFile >> inNamespace && inNamespace < limit)
        limit = inNamespace;
    EXPECT_EQ(InotifyWatcher::defaultBudget(), limit / 2);
}

// In a user namespace of its own, a child process lowers the kernel's limit
// to 10 watches and lets another "program" hold 7 of them. The watcher's
// share is 5 but only 3 are left: it keeps the 3 it gets and reports the
// rest once. The child's exit status tells what went wrong.
TEST_F(Watcher, KeepsItsWatchesAndReportsOnceWhenTheKernelLimitIsReached)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer stops a forked child that starts threads";
#else
    for (int i = 0; i < 8; ++i)
        fs::create_directories(p("more/d" + std::to_string(i)));
    const std::string others = tmp.path().toStdString() + "/others";
    for (int i = 0; i < 7; ++i)
        fs::create_directories(others + "/o" + std::to_string(i));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWUSER) != 0)
            _exit(77);
        {
            std::ofstream limit("/proc/sys/user/max_inotify_watches");
            limit << 10;
            if (!limit.flush())
                _exit(77);
        }
        const int otherFd = inotify_init1(IN_CLOEXEC);
        for (int i = 0; i < 7; ++i)
            if (inotify_add_watch(otherFd, (others + "/o" + std::to_string(i)).c_str(), IN_CREATE) < 0)
                _exit(10);
        if (InotifyWatcher::defaultBudget() != 5)
            _exit(11);
        Recorder rec;
        InotifyWatcher::Settings settings;
        settings.roots = {root};
        auto w = InotifyWatcher::start(settings, rec.callbacks());
        if (!w)
            _exit(12);
        w->watchFolders(foldersOf(root)); // 14 folders
        if (!rec.waitForPasses(1))
            _exit(13);
        if (w->watchedCount() != 3)
            _exit(14);
        if (rec.limits() != std::vector<std::pair<size_t, size_t>>{{3, 11}})
            _exit(15);
        // The shallowest three: the root and two of its folders.
        const auto folders = w->watchedFolders();
        if (std::find(folders.begin(), folders.end(), root) == folders.end())
            _exit(16);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no user namespace with a writable watch limit here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "see the _exit codes in the child";
#endif
}

} // namespace
