// Decode queues: one window's tasks run one at a time in order; different
// windows' queues run side by side.
#include "platform/serial_queue.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace zarvel::platform {
namespace {

TEST(SerialQueue, RunsTasksOneAtATimeInSubmissionOrder)
{
    SerialQueue queue("zarvel.decode");
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<int> done{0};
    for (int i = 0; i < 50; ++i)
        queue.async([&, i] {
            const int now = ++running;
            mostAtOnce = std::max(mostAtOnce.load(), now);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            --running;
            ++done;
        });
    ASSERT_TRUE(zarvel::testing::runUntil([&] { return done == 50; }));
    EXPECT_EQ(mostAtOnce, 1);
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i)
        expected[size_t(i)] = i;
    EXPECT_EQ(order, expected);
}

TEST(SerialQueue, TwoQueuesRunSideBySide)
{
    SerialQueue first("zarvel.decode");
    SerialQueue second("zarvel.decode");
    // Each task waits for the other queue's task to start: only parallel queues finish.
    std::atomic<bool> firstStarted{false};
    std::atomic<bool> secondStarted{false};
    std::atomic<int> finished{0};
    const auto waitFor = [](std::atomic<bool>& flag) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!flag && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return flag.load();
    };
    std::atomic<bool> bothSawEachOther{true};
    first.async([&] {
        firstStarted = true;
        if (!waitFor(secondStarted))
            bothSawEachOther = false;
        ++finished;
    });
    second.async([&] {
        secondStarted = true;
        if (!waitFor(firstStarted))
            bothSawEachOther = false;
        ++finished;
    });
    ASSERT_TRUE(zarvel::testing::runUntil([&] { return finished == 2; }, 10));
    EXPECT_TRUE(bothSawEachOther);
}

TEST(SerialQueue, DestroyingDropsWaitingTasksAndLetsTheRunningOneFinish)
{
    std::atomic<bool> release{false};
    std::atomic<int> ran{0};
    {
        SerialQueue queue("zarvel.decode");
        queue.async([&] {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++ran;
        });
        for (int i = 0; i < 5; ++i)
            queue.async([&] { ran += 100; });
        // Give the worker time to pick up the first task.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } // the owner does not wait for the running task
    release = true;
    EXPECT_TRUE(SerialQueue::waitForRetiredWorkers(5.0));
    EXPECT_EQ(ran, 1);
}

} // namespace
} // namespace zarvel::platform
