#include "service/SerialQueue.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Nice value of a utility queue's thread, relative to the process.
constexpr int kUtilityNiceIncrement = 5;

void applyThreadPriority(QueuePriority priority)
{
    if (priority != QueuePriority::utility)
        return;
    // On Linux a nice value belongs to the thread, not the process. Failure
    // only leaves the thread at the normal priority.
    const pid_t tid = gettid();
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno == 0)
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), current + kUtilityNiceIncrement);
}

} // namespace

SerialQueue::SerialQueue(std::string label, QueuePriority priority)
    : label_(std::move(label))
{
    thread_ = std::thread([this, priority] { run(priority); });
}

SerialQueue::~SerialQueue()
{
    shutdown();
}

void SerialQueue::async(Task task)
{
    {
        std::lock_guard guard(mutex_);
        if (stopping_)
            return;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

namespace {

// Wakes a sync() caller when the closure it submitted is gone: after it ran,
// or when shutdown() dropped it unrun.
struct SyncSignal {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
};

struct SyncNotifier {
    std::shared_ptr<SyncSignal> signal;
    explicit SyncNotifier(std::shared_ptr<SyncSignal> s)
        : signal(std::move(s))
    {
    }
    SyncNotifier(const SyncNotifier &) = delete;
    SyncNotifier &operator=(const SyncNotifier &) = delete;
    ~SyncNotifier()
    {
        std::lock_guard guard(signal->mutex);
        signal->done = true;
        signal->cv.notify_one();
    }
};

} // namespace

void SerialQueue::sync(const Task &task)
{
    if (isCurrent()) {
        task();
        return;
    }
    auto signal = std::make_shared<SyncSignal>();
    {
        auto notifier = std::make_shared<SyncNotifier>(signal);
        std::lock_guard guard(mutex_);
        if (stopping_)
            return;
        tasks_.push_back([&task, notifier] { task(); });
    }
    wake_.notify_one();
    std::unique_lock doneLock(signal->mutex);
    signal->cv.wait(doneLock, [&] { return signal->done; });
}

std::shared_ptr<QueueTimer> SerialQueue::schedule(std::chrono::milliseconds delay,
                                                  std::chrono::milliseconds interval,
                                                  Task handler)
{
    auto timer = std::make_shared<QueueTimer>();
    timer->handler_ = std::move(handler);
    timer->interval_ = interval;
    {
        std::lock_guard guard(mutex_);
        if (stopping_) {
            timer->cancel();
            return timer;
        }
        timers_.emplace(Clock::now() + delay, timer);
    }
    wake_.notify_one();
    return timer;
}

size_t SerialQueue::pending() const
{
    std::lock_guard guard(mutex_);
    return tasks_.size();
}

void SerialQueue::shutdown()
{
    {
        std::lock_guard guard(mutex_);
        if (stopping_ && !thread_.joinable())
            return;
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        if (isCurrent())
            thread_.detach(); // cannot join itself; the loop ends after this task
        else
            thread_.join();
    }
    // Destroy what never ran outside the lock: closures may own objects whose
    // destructors do real work.
    std::deque<Task> dropped;
    std::multimap<Clock::time_point, std::shared_ptr<QueueTimer>> droppedTimers;
    {
        std::lock_guard guard(mutex_);
        dropped.swap(tasks_);
        droppedTimers.swap(timers_);
    }
}

void SerialQueue::run(QueuePriority priority)
{
    // Thread names are limited to 15 bytes on Linux.
    pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
    applyThreadPriority(priority);

    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_)
            return;

        // Submitted closures first, in order.
        if (!tasks_.empty()) {
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            task = nullptr; // captured state dies on the queue, outside the lock
            lock.lock();
            continue;
        }

        // Then the earliest timer, when it is due.
        if (!timers_.empty()) {
            auto first = timers_.begin();
            const Clock::time_point due = first->first;
            if (due > Clock::now()) {
                wake_.wait_until(lock, due);
                continue;
            }
            std::shared_ptr<QueueTimer> timer = std::move(first->second);
            timers_.erase(first);
            if (timer->isCancelled())
                continue;
            lock.unlock();
            timer->handler_();
            lock.lock();
            if (timer->interval_.count() > 0 && !timer->isCancelled() && !stopping_) {
                // Fixed rate; after a long handler the next tick comes at once.
                timers_.emplace(due + timer->interval_, std::move(timer));
            }
            continue;
        }

        wake_.wait(lock);
    }
}

MainQueue::MainQueue(QObject *parent)
    : QObject(parent)
{
}

void MainQueue::post(std::function<void()> task)
{
    bool wake = false;
    {
        std::lock_guard guard(mutex_);
        tasks_.push_back(std::move(task));
        if (!wakePending_) {
            wakePending_ = true;
            wake = true;
        }
    }
    // The wake-up carries no data; the closures travel through the mutex.
    if (wake)
        QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

void MainQueue::drain()
{
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard guard(mutex_);
        batch.swap(tasks_);
        wakePending_ = false;
    }
    for (auto &task : batch)
        task();
}
