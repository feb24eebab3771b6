// Decode queues: one window's tasks run one at a time in order; different
// windows' queues run side by side.
#include "platform/system/serial_queue.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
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

TEST(SerialQueue, QueuesMadeReadyTogetherAllRunWhileEachWaitsForTheOthers)
{
    // As many queues as there are workers, each given a task that waits
    // until all of them have started: they finish only if every worker is
    // woken, though the tasks arrive together, faster than workers wake.
    // Twice: the second burst finds every worker already made and asleep.
    const int n = SerialQueue::maxWorkers();
    for (int burst = 0; burst < 2; ++burst) {
        // Shared with the tasks, which may outlive a failed wait.
        struct Counts {
            std::atomic<int> started{0};
            std::atomic<int> finished{0};
            std::atomic<bool> allMet{true};
        };
        const auto counts = std::make_shared<Counts>();
        std::vector<std::unique_ptr<SerialQueue>> queues;
        for (int i = 0; i < n; ++i)
            queues.push_back(std::make_unique<SerialQueue>("zarvel.decode"));
        for (auto& queue : queues)
            queue->async([counts, n] {
                ++counts->started;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                while (counts->started < n && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (counts->started < n)
                    counts->allMet = false;
                ++counts->finished;
            });
        ASSERT_TRUE(zarvel::testing::runUntil([&] { return counts->finished == n; }, 20)) << "burst " << burst;
        EXPECT_TRUE(counts->allMet) << "burst " << burst;
        // Long enough for every worker to be back asleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Runs 20 empty tasks on each queue, so the pool takes both for quick ones;
// false when they did not all run.
bool timeAsQuick(SerialQueue& first, SerialQueue& second)
{
    std::atomic<int> ran{0};
    for (int i = 0; i < 20; ++i) {
        first.async([&] { ++ran; });
        second.async([&] { ++ran; });
    }
    return zarvel::testing::runUntil([&] { return ran == 40; }, 10);
}

// Queues whose tasks have been quick run with fewer workers awake; a task
// that then runs long still leaves work submitted after it to another worker.
TEST(SerialQueue, AQuickQueuesTaskThatRunsLongLeavesWorkSubmittedLaterToAnotherWorker)
{
    SerialQueue slow("zarvel.decode");
    SerialQueue other("zarvel.decode");
    ASSERT_TRUE(timeAsQuick(slow, other));

    std::atomic<bool> slowStarted{false};
    std::atomic<bool> otherRan{false};
    std::atomic<bool> slowSawOther{false};
    std::atomic<bool> slowDone{false};
    slow.async([&] {
        slowStarted = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!otherRan && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        slowSawOther = otherRan.load();
        slowDone = true;
    });
    ASSERT_TRUE(zarvel::testing::runUntil([&] { return slowStarted.load(); }, 10));
    other.async([&] { otherRan = true; });
    ASSERT_TRUE(zarvel::testing::runUntil([&] { return slowDone.load(); }, 10));
    EXPECT_TRUE(slowSawOther);
}

// Two windows ask for frames in one go; the first task taken then runs far
// longer than its queue's earlier ones. The other queue's task, expected to
// be quick and made ready in the same moment, must not wait for it while
// workers sleep: here the long task ends only once the other has run (or
// after 3 s, which fails the round).
TEST(SerialQueue, AQueueMadeReadyBesideATaskThatRunsLongWithoutWarningDoesNotWaitForIt)
{
    SerialQueue slow("zarvel.decode");
    SerialQueue quick("zarvel.decode");
    ASSERT_TRUE(timeAsQuick(slow, quick));
    for (int round = 0; round < 5; ++round) {
        // Long enough for every worker to be back asleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        struct Round {
            std::atomic<bool> quickRan{false};
            std::atomic<bool> slowSawQuick{false};
            std::atomic<bool> slowDone{false};
        };
        const auto state = std::make_shared<Round>();
        slow.async([state] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (!state->quickRan && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            state->slowSawQuick = state->quickRan.load();
            state->slowDone = true;
        });
        quick.async([state] { state->quickRan = true; });
        ASSERT_TRUE(zarvel::testing::runUntil([&] { return state->slowDone.load(); }, 10)) << "round " << round;
        EXPECT_TRUE(state->slowSawQuick) << "round " << round;
        ASSERT_TRUE(zarvel::testing::runUntil([&] { return state->quickRan.load(); }, 10)) << "round " << round;
    }
}

TEST(SerialQueue, DestroyingDropsWaitingTasksAndLetsTheRunningOneFinish)
{
    std::atomic<bool> release{false};
    std::atomic<bool> started{false};
    std::atomic<int> ran{0};
    {
        SerialQueue queue("zarvel.decode");
        queue.async([&] {
            started = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++ran;
        });
        for (int i = 0; i < 5; ++i)
            queue.async([&] { ran += 100; });
        ASSERT_TRUE(zarvel::testing::runUntil([&] { return started.load(); }));
    } // the owner does not wait for the running task
    release = true;
    ASSERT_TRUE(zarvel::testing::runUntil([&] { return ran > 0; }));
    zarvel::testing::runFor(0.05);
    EXPECT_EQ(ran, 1);
}

TEST(SerialQueue, ManyMoreQueuesThanWorkersEachKeepTheirOrder)
{
    // Hundreds of windows share a few workers: every queue's tasks still run
    // one at a time, in order, and all of them run.
    constexpr int queues = 300;
    constexpr int tasksEach = 20;
    std::vector<std::unique_ptr<SerialQueue>> all;
    std::vector<std::vector<int>> seen(queues);
    std::vector<std::atomic<int>> running(queues);
    std::atomic<int> overlaps{0};
    std::atomic<int> done{0};
    std::mutex threadsMutex;
    std::set<std::thread::id> threads;
    for (int q = 0; q < queues; ++q)
        all.push_back(std::make_unique<SerialQueue>("zarvel.decode"));
    for (int t = 0; t < tasksEach; ++t)
        for (int q = 0; q < queues; ++q)
            all[size_t(q)]->async([&, q, t] {
                if (++running[size_t(q)] != 1)
                    ++overlaps;
                seen[size_t(q)].push_back(t);   // only this queue's tasks touch it
                {
                    std::lock_guard lock(threadsMutex);
                    threads.insert(std::this_thread::get_id());
                }
                --running[size_t(q)];
                ++done;
            });
    ASSERT_TRUE(zarvel::testing::runUntil([&] { return done == queues * tasksEach; }, 20));
    EXPECT_EQ(overlaps, 0);
    std::vector<int> expected(tasksEach);
    for (int t = 0; t < tasksEach; ++t)
        expected[size_t(t)] = t;
    for (int q = 0; q < queues; ++q)
        ASSERT_EQ(seen[size_t(q)], expected) << "queue " << q;
    EXPECT_LE(int(threads.size()), SerialQueue::maxWorkers());
}

// What quitting relies on: once stopAll returns, no task runs any more, so
// none can post to a main queue that is going away. Runs in the child process
// of a death test: the pool stays stopped for good, as it does when the
// application quits, and the rest of this process keeps its workers. Each
// failed check is named on standard error; the exit status is their count.
void stopAllThenExit()
{
    int failures = 0;
    const auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what);
            ++failures;
        }
    };
    SerialQueue queue("zarvel.decode");
    SerialQueue other("zarvel.decode");
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<int> later{0};
    queue.async([&] {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        finished = true;
    });
    for (int i = 0; i < 5; ++i)
        queue.async([&] { ++later; });
    check(zarvel::testing::runUntil([&] { return started.load(); }), "the first task started");
    other.async([&] { ++later; });   // may run or be dropped; must not run after
    SerialQueue::stopAll();
    check(finished, "stopAll waited for the running task");
    const int afterStop = later;
    check(afterStop <= 1, "the waiting tasks were dropped");
    queue.async([&] { ++later; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    check(later == afterStop, "a task submitted after stopAll was dropped");
    std::fflush(stderr);
    std::_Exit(failures);
}

// Quitting does not wait for a long task: stopAll with a bound says so and
// returns while the task runs on.
void stopAllWithABoundThenExit()
{
    SerialQueue queue("zarvel.decode");
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    queue.async([&] {
        started = true;
        std::this_thread::sleep_for(std::chrono::seconds(3));
        finished = true;
    });
    if (!zarvel::testing::runUntil([&] { return started.load(); }))
        std::_Exit(10);
    const bool stopped = SerialQueue::stopAll(std::chrono::milliseconds(20));
    std::_Exit(stopped ? 11 : finished ? 12 : 0);
}

TEST(SerialQueueDeathTest, StopAllWithABoundLeavesALongTaskToRunOut)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(stopAllWithABoundThenExit(), ::testing::ExitedWithCode(0), "");
}

TEST(SerialQueueDeathTest, StopAllWaitsForRunningTasksAndDropsTheRest)
{
    // The child starts afresh from main rather than forking this process's
    // threads mid-flight.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(stopAllThenExit(), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace zarvel::platform
