#pragma once

// Serial queues: a thread of their own that runs submitted closures one at a
// time, in submission order, plus one-shot and repeating timers whose
// handlers run on the same thread, between the closures.
//
// The queues are built on the standard library's threads, mutexes and
// condition variables rather than on Qt's event loop, so that every hand-off
// between threads is visible to ThreadSanitizer. MainQueue is the matching
// mailbox for posting closures to the GUI thread.

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// How urgent a queue's work is. On Linux this becomes the thread's nice
// value: user-initiated work runs at the process's own priority, utility
// work below it, so a rebuild never competes with typing.
enum class QueuePriority { userInitiated, utility };

class SerialQueue;

// A timer of a SerialQueue. Cancelling is final; a cancelled timer never
// fires again. cancel() may be called from any thread, including from the
// timer's own handler; called from another thread it does not wait for a
// handler that is running at that moment (run cancel() through sync() for
// that).
class QueueTimer {
public:
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }

private:
    friend class SerialQueue;
    std::function<void()> handler_;
    std::chrono::milliseconds interval_{0}; // 0: one-shot
    std::atomic<bool> cancelled_{false};
};

class SerialQueue {
public:
    using Task = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    SerialQueue(std::string label, QueuePriority priority);
    // Same as shutdown().
    ~SerialQueue();

    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    const std::string &label() const { return label_; }

    // Runs `task` on the queue after everything submitted before it.
    void async(Task task);

    // Runs `task` on the queue and waits for it. Called on the queue's own
    // thread it runs `task` at once, to avoid waiting on itself.
    void sync(const Task &task);

    // Runs `handler` on the queue `delay` from now, and then every
    // `interval` when that is positive, until the timer is cancelled.
    std::shared_ptr<QueueTimer> schedule(std::chrono::milliseconds delay,
                                         std::chrono::milliseconds interval, Task handler);

    // Closures submitted and not yet started.
    size_t pending() const;

    // True on the queue's own thread.
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

    // Discards every closure and timer not yet started, waits for the one
    // running, and ends the thread. Later submissions are dropped.
    void shutdown();

private:
    void run(QueuePriority priority);

    std::string label_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    std::multimap<Clock::time_point, std::shared_ptr<QueueTimer>> timers_;
    bool stopping_ = false;
    std::thread thread_;
};

// A mailbox for closures that must run on the GUI thread (the thread the
// MainQueue lives in). post() may be called from any thread; the closures
// run in the order they were posted, from the event loop. Closures still
// waiting when the MainQueue is destroyed are dropped.
class MainQueue : public QObject {
    Q_OBJECT
public:
    explicit MainQueue(QObject *parent = nullptr);

    void post(std::function<void()> task);

private:
    Q_INVOKABLE void drain();

    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool wakePending_ = false;
};
