// The serial queues the index service runs its work on.

#include "service/SerialQueue.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Exercises SerialQueue and its timers, then MainQueue, with tasks that record into locals of the
// test. The results are read after a point that orders them behind the work: a sync() behind the
// queued tasks, a promise set by a later timer, or a joined thread. Shutdown is driven from
// several threads, with one task held back so that others are still waiting when it begins.
// MainQueue needs the GUI thread's event loop to turn, so its test spins the loop instead of
// blocking.
TEST(SerialQueue, RunsTasksOneAtATimeInOrderOnItsOwnThread)
{
    SerialQueue q("test.order", QueuePriority::utility);
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    for (int i = 0; i < 200; ++i) {
        q.async([&, i] {
            // fetch_add returns the count before the add, so anything but 0 means another task is
            // still between its add and its sub.
            if (running.fetch_add(1) != 0)
                overlapped = true;
            EXPECT_TRUE(q.isCurrent());
            order.push_back(i);
            running.fetch_sub(1);
        });
    }
    // Queued behind the 200 tasks, so its return means they have run, and `order` and `overlapped`
    // can be read without a lock.
    q.sync([] {});
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(q.isCurrent());
}

TEST(SerialQueue, SyncFromTheQueueItselfRunsAtOnce)
{
    SerialQueue q("test.reentry", QueuePriority::userInitiated);
    bool inner = false;
    // The inner sync() must run in place: queued behind the outer task, it would wait for a task
    // that is waiting for it.
    q.sync([&] { q.sync([&] { inner = true; }); });
    EXPECT_TRUE(inner);
}

TEST(SerialQueue, RepeatingTimerStopsWhenCancelledFromItsHandler)
{
    SerialQueue q("test.timer", QueuePriority::utility);
    std::promise<void> done;
    int ticks = 0;
    // The handler needs its own timer, which exists only once schedule() returns. It reaches it
    // through this slot, and the weak pointer keeps the handler from owning its timer in a cycle.
    auto self = std::make_shared<std::weak_ptr<QueueTimer>>();
    // Scheduling from inside a task holds the 1 ms handler back until the slot is filled.
    q.sync([&] {
        auto timer = q.schedule(1ms, 1ms, [&, self] {
            if (++ticks == 3) {
                if (auto timer = self->lock())
                    timer->cancel();
                done.set_value();
            }
        });
        *self = timer;
    });
    ASSERT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
    // Anything still due after the cancel would run before this.
    q.schedule(5ms, 0ms, [] {});
    q.sync([] {});
    EXPECT_EQ(ticks, 3);
}

TEST(SerialQueue, CancelledTimerNeverFires)
{
    SerialQueue q("test.cancel", QueuePriority::utility);
    std::atomic<bool> fired{false};
    auto timer = q.schedule(20ms, 0ms, [&] { fired = true; });
    q.sync([&] { timer->cancel(); });
    std::promise<void> later;
    // Due about 20 ms after the cancelled timer, so once this one has fired, the other would have
    // had its turn.
    q.schedule(40ms, 0ms, [&] { later.set_value(); });
    ASSERT_EQ(later.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(fired);
}

TEST(SerialQueue, ShutdownDropsWaitingTasksAndReleasesSyncCallers)
{
    auto q = std::make_unique<SerialQueue>("test.shutdown", QueuePriority::utility);
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    q->async([&] {
        started.set_value();
        released.wait();
    });
    started.get_future().wait();

    // After the reset below, the closure is the sole owner, so `watch` expires only when the queue
    // destroys the dropped closure.
    auto owned = std::make_shared<int>(1);
    std::weak_ptr<int> watch = owned;
    bool ranDropped = false;
    q->async([&ranDropped, owned] { ranDropped = true; });
    owned.reset();

    // A sync() caller whose task is dropped must not wait forever.
    std::thread waiter([&] { q->sync([] {}); });
    while (q->pending() < 2)
        std::this_thread::yield();
    std::thread stopper([&] { q->shutdown(); });
    // Once the queue refuses new work it is stopping; only then let the
    // running task end.
    while (!q->schedule(1h, 0ms, [] {})->isCancelled())
        std::this_thread::yield();
    release.set_value();
    waiter.join();
    stopper.join();
    EXPECT_FALSE(ranDropped);
    EXPECT_TRUE(watch.expired()); // what the dropped task held is released
    q->async([&ranDropped] { ranDropped = true; });
    EXPECT_FALSE(ranDropped);
}

TEST(MainQueue, PostedClosuresRunOnTheGuiThreadInOrder)
{
    MainQueue mainQ;
    std::vector<int> order;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i)
            mainQ.post([&, i] {
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                order.push_back(i);
            });
    });
    poster.join();
    // `order` is touched on the GUI thread alone; the closures run while this wait turns its event
    // loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 100; }, 60000));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

} // namespace
