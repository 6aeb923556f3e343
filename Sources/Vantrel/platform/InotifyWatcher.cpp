#include "platform/InotifyWatcher.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a folder's watch reports: its entries created, deleted, renamed in
// or out, written or changed in their attributes (a modification time set
// by touch arrives as an attribute change), and the folder's own deletion
// and move. Entries already unlinked report nothing more.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY
    | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// Folders a set-up pass watches before it reads events again.
constexpr size_t kPassChunk = 512;

// Reads of the event queue before the loop looks at its other work; a
// flood of events cannot hold back batches and requests for longer.
constexpr int kReadsPerTurn = 64;

// The sweep's smallest slice, and the margin below its reference time (the
// file system's clock may run a little behind the system clock, and some
// file systems round times down).
constexpr size_t kSweepMinSlice = 64;
// Two seconds also cover file systems that keep whole or even seconds.
constexpr auto kSweepClockMargin = std::chrono::seconds(2);

// The limit assumed when the kernel's cannot be read (its historic default).
constexpr size_t kFallbackUserLimit = 8192;

// Nice value of the watcher's thread, relative to the process: the
// background work of the index queue runs at the same level.
constexpr int kNiceIncrement = 5;

void lowerThreadPriority()
{
    const pid_t tid = gettid();
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno == 0)
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), current + kNiceIncrement);
}

// A positive number from a /proc file, or 0.
size_t readLimit(const char *path)
{
    FILE *f = std::fopen(path, "re");
    if (!f)
        return 0;
    unsigned long long value = 0;
    const int got = std::fscanf(f, "%llu", &value);
    std::fclose(f);
    return got == 1 ? static_cast<size_t>(value) : 0;
}

// The path of `name` inside `dir`, joined as the index joins them.
std::string joinPath(std::string_view dir, std::string_view name)
{
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path.append(dir);
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path.append(name);
    return path;
}

// True when `path` is `base` or lies below it.
bool atOrBelow(std::string_view path, std::string_view base)
{
    if (base == "/")
        return !path.empty() && path.front() == '/';
    return path.size() >= base.size() && path.compare(0, base.size(), base) == 0
        && (path.size() == base.size() || path[base.size()] == '/');
}

std::string normalizedRoot(std::string root)
{
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

bool isFolderEntry(const std::string &dir, const struct dirent *entry)
{
    if (entry->d_type == DT_DIR)
        return true;
    if (entry->d_type != DT_UNKNOWN)
        return false;
    struct stat st {};
    return ::lstat(joinPath(dir, entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// ---- Life ---------------------------------------------------------------------------

std::unique_ptr<InotifyWatcher> InotifyWatcher::start(Settings settings, Callbacks callbacks)
{
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        ::close(fd);
        return nullptr;
    }
    for (std::string &root : settings.roots)
        root = normalizedRoot(std::move(root));

    std::unique_ptr<InotifyWatcher> watcher(
        new InotifyWatcher(std::move(settings), std::move(callbacks), fd, wake));
    watcher->thread_ = std::thread([w = watcher.get()] { w->run(); });
    return watcher;
}

InotifyWatcher::InotifyWatcher(Settings settings, Callbacks callbacks, int inotifyFd, int wakeFd)
    : settings_(std::move(settings))
    , callbacks_(std::move(callbacks))
    , fd_(inotifyFd)
    , wakeFd_(wakeFd)
{
    budget_ = settings_.budget > 0 ? settings_.budget : defaultBudget();
}

InotifyWatcher::~InotifyWatcher()
{
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    const uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    if (thread_.joinable())
        thread_.join();
    ::close(fd_); // drops every watch
    ::close(wakeFd_);
    if (sweep_.parentFd >= 0)
        ::close(sweep_.parentFd);
}

size_t InotifyWatcher::defaultBudget()
{
    size_t limit = readLimit("/proc/sys/fs/inotify/max_user_watches");
    const size_t inNamespace = readLimit("/proc/sys/user/max_inotify_watches");
    if (inNamespace > 0 && (limit == 0 || inNamespace < limit))
        limit = inNamespace;
    if (limit == 0)
        limit = kFallbackUserLimit;
    return std::max<size_t>(1, limit / 2);
}

// ---- Requests from other threads ------------------------------------------------------

void InotifyWatcher::watchFolders(FolderSource source)
{
    {
        std::lock_guard guard(mutex_);
        if (stopping_)
            return;
        passRequests_.push_back(std::move(source));
    }
    const uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
}

void InotifyWatcher::sweepFolders(SliceSource source, std::chrono::system_clock::time_point since)
{
    {
        std::lock_guard guard(mutex_);
        if (stopping_)
            return;
        sweepRequest_ = std::move(source);
        sweepRequestSince_ = since;
    }
    const uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
}

std::vector<std::string> InotifyWatcher::watchedFolders()
{
    std::vector<std::string> folders;
    bool done = false;
    {
        std::lock_guard guard(mutex_);
        if (stopping_)
            return folders;
        inspections_.push_back([this, &folders, &done] {
            for (const auto &[wd, path] : pathOf_)
                folders.push_back(path);
            std::lock_guard doneGuard(mutex_);
            done = true;
            inspected_.notify_all();
        });
    }
    const uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    std::unique_lock lock(mutex_);
    inspected_.wait(lock, [&] { return done || stopping_; });
    lock.unlock();
    std::sort(folders.begin(), folders.end());
    return folders;
}

// ---- The thread -----------------------------------------------------------------------

void InotifyWatcher::run()
{
    pthread_setname_np(pthread_self(), "vtl.watch");
    lowerThreadPriority();

    FolderSource queued; // the next pass, when one waits
    for (;;) {
        std::vector<std::function<void()>> inspections;
        {
            std::lock_guard guard(mutex_);
            if (stopping_)
                break;
            // Passes over the same source give the same result: of several
            // waiting requests only the newest is kept.
            if (!passRequests_.empty()) {
                queued = std::move(passRequests_.back());
                passRequests_.clear();
            }
            inspections.swap(inspections_);
            if (sweepRequest_) {
                // A new index: the sweep starts over on it.
                if (sweep_.parentFd >= 0)
                    ::close(sweep_.parentFd);
                sweep_ = Sweep{};
                sweep_.source = std::move(sweepRequest_);
                sweepRequest_ = nullptr;
                sweep_.since = sweepRequestSince_;
                sweep_.due = Clock::now() + settings_.sweepTick;
            }
        }
        for (auto &inspect : inspections)
            inspect();
        if (!pass_ && queued) {
            beginPass(queued);
            queued = nullptr;
        }

        int timeoutMs = -1;
        if (pass_) {
            timeoutMs = 0;
        } else if (!batch_.empty() || overflowed_) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(batchDue_ - Clock::now());
            timeoutMs = static_cast<int>(std::max<int64_t>(0, left.count()));
        }
        if (sweep_.source && timeoutMs != 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(sweep_.due - Clock::now());
            const int sweepMs = static_cast<int>(std::max<int64_t>(0, left.count()));
            timeoutMs = timeoutMs < 0 ? sweepMs : std::min(timeoutMs, sweepMs);
        }
        struct pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            (void)!::read(wakeFd_, &count, sizeof count);
        }
        if (fds[0].revents & POLLIN)
            readEvents();
        if (pass_)
            continuePass();
        deliverIfDue();
        if (sweep_.source && Clock::now() >= sweep_.due)
            sweepStep();
    }
}

void InotifyWatcher::readEvents()
{
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (int reads = 0; reads < kReadsPerTurn; ++reads) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The queue is empty: a rename whose second half has not come
            // by now moved its folder out of sight.
            settleMoves();
            return;
        }
        for (const char *p = buffer; p < buffer + n;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(p);
            const std::string_view name =
                event->len ? std::string_view(event->name, ::strnlen(event->name, event->len))
                           : std::string_view();
            handleEvent(event->wd, event->mask, event->cookie, name);
            p += sizeof(struct inotify_event) + event->len;
        }
    }
}

void InotifyWatcher::handleEvent(int wd, uint32_t mask, uint32_t cookie, std::string_view name)
{
    if (mask & IN_Q_OVERFLOW) {
        if (batch_.empty() && !overflowed_)
            batchDue_ = Clock::now() + settings_.latency;
        overflowed_ = true;
        return;
    }
    const auto it = pathOf_.find(wd);
    if (it == pathOf_.end())
        return; // a watch already dropped
    if (mask & IN_IGNORED) {
        forget(wd);
        return;
    }
    if (mask & IN_UNMOUNT)
        return; // the watch is dropped next (IN_IGNORED)

    std::string path = name.empty() ? it->second : joinPath(it->second, name);
    if ((mask & IN_ISDIR) && !name.empty() && (mask & (IN_CREATE | IN_MOVED_TO))
        && inAppeared_.insert(path).second)
        appeared_.push_back(path);
    if ((mask & IN_ISDIR) && !name.empty()) {
        if (mask & IN_CREATE) {
            watchTree(path);
        } else if (mask & IN_MOVED_FROM) {
            pendingMoves_[cookie] = path;
        } else if (mask & IN_MOVED_TO) {
            const auto move = pendingMoves_.find(cookie);
            if (move != pendingMoves_.end()) {
                const std::string from = std::move(move->second);
                pendingMoves_.erase(move);
                if (wdOf_.count(from))
                    renameTree(from, path); // the watches follow the folder
                else
                    watchTree(path);
            } else {
                watchTree(path); // moved in from elsewhere
            }
        }
    }
    report(std::move(path));
}

void InotifyWatcher::settleMoves()
{
    for (auto &[cookie, from] : pendingMoves_)
        unwatchTree(from);
    pendingMoves_.clear();
}

void InotifyWatcher::report(std::string path)
{
    if (inBatch_.count(path))
        return;
    if (batch_.empty() && !overflowed_)
        batchDue_ = Clock::now() + settings_.latency;
    inBatch_.insert(path);
    batch_.push_back(std::move(path));
}

void InotifyWatcher::deliverIfDue()
{
    if (batch_.empty() && !overflowed_)
        return;
    if (Clock::now() < batchDue_)
        return;
    std::vector<std::string> paths;
    paths.swap(batch_);
    inBatch_.clear();
    std::vector<std::string> appeared;
    appeared.swap(appeared_);
    inAppeared_.clear();
    if (overflowed_) {
        overflowed_ = false;
        if (callbacks_.overflowed)
            callbacks_.overflowed();
    }
    if (!appeared.empty() && callbacks_.appeared)
        callbacks_.appeared(std::move(appeared));
    if (!paths.empty() && callbacks_.changed)
        callbacks_.changed(std::move(paths));
}

// ---- The sweep of unwatched folders ----------------------------------------------------

void InotifyWatcher::sweepStep()
{
    Sweep &sw = sweep_;
    sw.due = Clock::now() + settings_.sweepTick;
    SweepSlice slice;
    slice.next = sw.next;
    slice.last = sw.last;
    slice.want = sw.want;
    if (!sw.source(slice))
        return; // not now; one tick later
    if (!sw.roundStarted) {
        sw.roundStarted = true;
        sw.roundStart = std::chrono::system_clock::now();
    }
    // Slices sized so that a round over the whole table takes one period.
    const uint64_t ticks = std::max<int64_t>(1, settings_.sweepPeriod / settings_.sweepTick);
    sw.want = std::max<size_t>(kSweepMinSlice, static_cast<size_t>((slice.total + ticks - 1) / ticks));

    std::vector<std::string> changed;
    for (size_t i = 0; i < slice.folders.size(); ++i) {
        const std::string_view folder = slice.folders[i];
        if (wdOf_.count(folder) || !underRoots(folder))
            continue; // watched: its events tell
        ++sw.checked;
        if (folderChanged(folder))
            changed.emplace_back(folder);
    }
    sw.next = slice.next;
    sw.last = std::move(slice.last);
    sw.changed += changed.size();
    if (!changed.empty() && callbacks_.swept)
        callbacks_.swept(std::move(changed));
    if (slice.end)
        endSweepRound();
}

void InotifyWatcher::endSweepRound()
{
    Sweep &sw = sweep_;
    if (callbacks_.sweepDone)
        callbacks_.sweepDone(sw.checked, sw.changed);
    // The next round looks for changes since this one began.
    sw.since = sw.roundStart;
    sw.roundStarted = false;
    sw.next = 0;
    sw.last.clear();
    sw.checked = 0;
    sw.changed = 0;
    if (sw.parentFd >= 0)
        ::close(sw.parentFd);
    sw.parentFd = -1;
    sw.parent.clear();
}

bool InotifyWatcher::folderChanged(std::string_view folder)
{
    Sweep &sw = sweep_;
    const size_t slash = folder.rfind('/');
    if (slash == std::string_view::npos || slash + 1 >= folder.size())
        return false;
    const std::string_view parent = slash == 0 ? std::string_view("/") : folder.substr(0, slash);
    const std::string name(folder.substr(slash + 1));
    // One status read per folder, relative to its parent (folders of one
    // parent stand together in the table, so the parent is opened once).
    if (sw.parentFd < 0 || sw.parent != parent) {
        if (sw.parentFd >= 0)
            ::close(sw.parentFd);
        sw.parent.assign(parent);
        sw.parentFd = ::open(sw.parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    struct stat st {};
    const int rc = sw.parentFd >= 0 ? ::fstatat(sw.parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                                    : ::lstat(std::string(folder).c_str(), &st);
    if (rc != 0)
        return false; // gone: its parent's change tells
    const auto mtime = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    return mtime >= sw.since - kSweepClockMargin;
}

// ---- Set-up passes ----------------------------------------------------------------------

void InotifyWatcher::beginPass(const FolderSource &source)
{
    auto pass = std::make_unique<Pass>();
    source(pass->folders);

    // Shallow folders first: when the budget runs out, the top of every
    // tree is still watched.
    std::vector<std::pair<uint32_t, uint32_t>> ranked; // depth, index
    ranked.reserve(pass->folders.size());
    for (size_t i = 0; i < pass->folders.size(); ++i) {
        const std::string_view folder = pass->folders[i];
        if (!underRoots(folder))
            continue;
        const auto depth = static_cast<uint32_t>(std::count(folder.begin(), folder.end(), '/'));
        ranked.emplace_back(depth, static_cast<uint32_t>(i));
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    pass->order.reserve(ranked.size());
    for (const auto &[depth, index] : ranked)
        pass->order.push_back(index);

    unwatched_ = 0;
    limitHit_ = false;
    limitReported_ = false;
    pass_ = std::move(pass);
}

void InotifyWatcher::continuePass()
{
    Pass &pass = *pass_;
    const size_t end = std::min(pass.order.size(), pass.next + kPassChunk);
    for (; pass.next < end; ++pass.next) {
        const std::string folder(pass.folders[pass.order[pass.next]]);
        if (limitHit_) {
            // No room left: only count what stays unwatched.
            if (!wdOf_.count(folder))
                ++unwatched_;
            continue;
        }
        if (addWatch(folder) == AddResult::noRoom) {
            limitHit_ = true;
            ++unwatched_;
        }
    }
    if (pass.next >= pass.order.size())
        finishPass();
}

void InotifyWatcher::finishPass()
{
    if (limitHit_ && !limitReported_)
        reportLimit();
    pass_.reset();
    if (callbacks_.passDone)
        callbacks_.passDone(pathOf_.size());
}

void InotifyWatcher::noteUnwatched(size_t n)
{
    unwatched_ += n;
    limitHit_ = true;
    // Within a pass the pass reports at its end.
    if (!pass_ && !limitReported_)
        reportLimit();
}

void InotifyWatcher::reportLimit()
{
    limitReported_ = true;
    // The same shortage found again (the service asks for a set-up pass
    // each time its window appears) is not news.
    const std::pair<size_t, size_t> counts{pathOf_.size(), unwatched_};
    if (counts == lastReported_)
        return;
    lastReported_ = counts;
    if (callbacks_.limitReached)
        callbacks_.limitReached(counts.first, counts.second);
}

// ---- The watch set --------------------------------------------------------------------------

InotifyWatcher::AddResult InotifyWatcher::addWatch(const std::string &path)
{
    if (wdOf_.count(path))
        return AddResult::already;
    if (pathOf_.size() >= budget_)
        return AddResult::noRoom;
    const int wd = inotify_add_watch(fd_, path.c_str(), kWatchMask);
    if (wd < 0)
        return errno == ENOSPC ? AddResult::noRoom : AddResult::failed;
    const auto [it, inserted] = pathOf_.try_emplace(wd, path);
    if (!inserted)
        return AddResult::already; // the same folder seen through another path (a bind mount)
    wdOf_[it->second] = wd;
    watchedCount_.store(pathOf_.size(), std::memory_order_relaxed);
    return AddResult::added;
}

void InotifyWatcher::watchTree(const std::string &path)
{
    // A folder that appears may already hold folders (mkdir -p, a move, an
    // unpacked archive): they are watched too.
    size_t noRoom = 0;
    std::vector<std::string> stack{path};
    while (!stack.empty()) {
        std::string dir = std::move(stack.back());
        stack.pop_back();
        const AddResult result = addWatch(dir);
        if (result == AddResult::noRoom) {
            ++noRoom;
            continue;
        }
        if (result != AddResult::added)
            continue;
        DIR *d = ::opendir(dir.c_str());
        if (!d)
            continue;
        while (const struct dirent *entry = ::readdir(d)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            if (isFolderEntry(dir, entry))
                stack.push_back(joinPath(dir, entry->d_name));
        }
        ::closedir(d);
    }
    if (noRoom > 0)
        noteUnwatched(noRoom);
}

void InotifyWatcher::forget(int wd)
{
    const auto it = pathOf_.find(wd);
    if (it == pathOf_.end())
        return;
    // The path may meanwhile belong to another watch (a folder replaced
    // before this one's end was read).
    const auto back = wdOf_.find(std::string_view(it->second));
    if (back != wdOf_.end() && back->second == wd)
        wdOf_.erase(back);
    pathOf_.erase(it);
    watchedCount_.store(pathOf_.size(), std::memory_order_relaxed);
}

void InotifyWatcher::unwatchTree(const std::string &path)
{
    std::vector<int> gone;
    for (const auto &[wd, folder] : pathOf_)
        if (atOrBelow(folder, path))
            gone.push_back(wd);
    for (const int wd : gone) {
        inotify_rm_watch(fd_, wd);
        forget(wd);
    }
}

void InotifyWatcher::renameTree(const std::string &from, const std::string &to)
{
    std::vector<int> moved;
    for (const auto &[wd, folder] : pathOf_)
        if (atOrBelow(folder, from))
            moved.push_back(wd);
    for (const int wd : moved) {
        std::string &folder = pathOf_[wd];
        const auto back = wdOf_.find(std::string_view(folder));
        if (back != wdOf_.end() && back->second == wd)
            wdOf_.erase(back);
        folder.replace(0, from.size(), to);
        // A stale entry under the new path (a folder that stood there and
        // whose end has not been read yet) gives way; its key views a
        // string that is not ours.
        wdOf_.erase(std::string_view(folder));
        wdOf_.emplace(std::string_view(folder), wd);
    }
}

bool InotifyWatcher::underRoots(std::string_view path) const
{
    for (const std::string &root : settings_.roots)
        if (atOrBelow(path, root))
            return true;
    return false;
}
