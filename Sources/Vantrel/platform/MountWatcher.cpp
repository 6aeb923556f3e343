/*
 * Turns changes in the kernel's mount table into one handler call for each volume gone or added.
 * The starting thread takes the first reading into table_ before the watching thread exists; after
 * that only the watching thread touches it, so no lock is needed. That thread sleeps in poll on
 * two descriptors: the table, whose change leads to a fresh reading and a comparison with the last
 * one, and an eventfd, which the destructor writes to end the loop before it joins and closes
 * both.
 */
#include "platform/MountWatcher.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <tuple>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

constexpr const char *kMountTable = "/proc/self/mountinfo";

using MountKey = std::tuple<std::string, std::string, std::string, std::string>;

MountKey keyOf(const Volumes::Mount &mount)
{
    return {mount.id, mount.mountPoint, mount.fsType, mount.source};
}

// The volumes of `from` that `other` lacks, in `from`'s order (duplicates
// matched one for one).
std::vector<const Volumes::Mount *> missing(const std::vector<Volumes::Mount> &from,
                                            const std::vector<Volumes::Mount> &other)
{
    // Counts, not a plain set, pair off duplicates: with a key twice in `from` and once in
    // `other`, the first takes the count from 1 to 0 and the second is returned as missing.
    std::map<MountKey, int> present;
    for (const Volumes::Mount &mount : other)
        ++present[keyOf(mount)];
    // The pointers lead into `from`, which must outlive the result.
    std::vector<const Volumes::Mount *> result;
    for (const Volumes::Mount &mount : from) {
        if (!Volumes::isVolume(mount))
            continue;
        auto it = present.find(keyOf(mount));
        if (it != present.end() && it->second > 0)
            --it->second;
        else
            result.push_back(&mount);
    }
    return result;
}

} // namespace

std::vector<MountWatcher::Change> MountWatcher::changes(const std::vector<Volumes::Mount> &before,
                                                        const std::vector<Volumes::Mount> &after)
{
    std::vector<Change> result;
    // Unmounts come first, so a volume replaced at the same path ends as mounted for a handler
    // that follows the calls in order.
    for (const Volumes::Mount *gone : missing(before, after))
        result.push_back({false, gone->mountPoint});
    for (const Volumes::Mount *added : missing(after, before))
        result.push_back({true, added->mountPoint});
    return result;
}

std::unique_ptr<MountWatcher> MountWatcher::start(Handler handler)
{
    const int fd = ::open(kMountTable, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<MountWatcher> watcher(new MountWatcher(std::move(handler), fd, wake, {}));
    watcher->table_ = watcher->readTable();
    watcher->thread_ = std::thread([w = watcher.get()] { w->run(); });
    return watcher;
}

MountWatcher::MountWatcher(Handler handler, int tableFd, int wakeFd, std::vector<Volumes::Mount> table)
    : handler_(std::move(handler))
    , tableFd_(tableFd)
    , wakeFd_(wakeFd)
    , table_(std::move(table))
{
}

MountWatcher::~MountWatcher()
{
    // The loop never reads the eventfd, so it stays readable and a stop written before poll is
    // entered is not lost.
    const uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    if (thread_.joinable())
        thread_.join();
    ::close(tableFd_);
    ::close(wakeFd_);
}

std::vector<Volumes::Mount> MountWatcher::readTable() const
{
    // The table is generated afresh by each read from the start.
    std::string text;
    if (::lseek(tableFd_, 0, SEEK_SET) < 0)
        return {};
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(tableFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return Volumes::parseMountInfo(text);
}

void MountWatcher::run()
{
    pthread_setname_np(pthread_self(), "vtl.mounts");
    for (;;) {
        struct pollfd fds[2] = {{tableFd_, POLLPRI, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if ((fds[1].revents & POLLIN) || (fds[0].revents & POLLNVAL))
            return; // stopping
        // The kernel raises POLLERR along with POLLPRI when the mount table changes, so here it
        // marks a change and not a failure.
        if (fds[0].revents & (POLLPRI | POLLERR)) {
            std::vector<Volumes::Mount> now = readTable();
            if (now.empty())
                continue; // a failed read is no change
            for (const Change &change : changes(table_, now))
                handler_(change);
            table_ = std::move(now);
        }
    }
}
