// Tasks posted to run on the main thread at a time of their own: from any
// thread, in the order of their times, never more than a millisecond early,
// and those of an owner that cancels never at all.
#include "platform/system/main_queue.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <thread>
#include <vector>

namespace zarvel::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(TimedPosts, RunOnTheMainThreadInTheOrderOfTheirTimesAndNeverEarly)
{
    struct Ran {
        int id;
        Clock::duration early; // how long before its time it ran (negative: after)
        bool onMain;
    };
    std::vector<Ran> ran;
    // Posted out of order, from two other threads; one is due already.
    const struct {
        int id;
        std::chrono::milliseconds in;
    } posts[] = {{3, 60ms}, {1, 20ms}, {0, -5ms}, {4, 80ms}, {2, 40ms}};
    const Clock::time_point start = Clock::now();
    auto post = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const Clock::time_point at = start + posts[i].in;
            postToMainAt(at, [&ran, id = posts[i].id, at] {
                ran.push_back({id, at - Clock::now(), QThread::currentThread() == qApp->thread()});
            });
        }
    };
    std::thread first(post, 0, 3), second(post, 3, 5);
    first.join();
    second.join();
    ASSERT_TRUE(testing::runUntil([&] { return ran.size() == 5; }));
    for (size_t i = 0; i < ran.size(); ++i) {
        EXPECT_EQ(ran[i].id, int(i));
        EXPECT_LE(ran[i].early, Clock::duration(1ms)) << "task " << ran[i].id;
        EXPECT_TRUE(ran[i].onMain) << "task " << ran[i].id;
    }
}

TEST(TimedPosts, ACancelledOwnersTasksNeverRunAndOthersDo)
{
    int a = 0, b = 0;
    const int ownerA = 0, ownerB = 0;
    const Clock::time_point at = Clock::now() + 30ms;
    postToMainAt(at, [&] { ++a; }, &ownerA);
    postToMainAt(at + 10ms, [&] { ++a; }, &ownerA);
    postToMainAt(at, [&] { ++b; }, &ownerB);
    EXPECT_TRUE(hasPostsToMain(&ownerA));
    cancelPostsToMain(&ownerA);
    EXPECT_FALSE(hasPostsToMain(&ownerA));
    EXPECT_TRUE(hasPostsToMain(&ownerB));
    ASSERT_TRUE(testing::runUntil([&] { return b == 1; }));
    testing::runFor(0.1);
    EXPECT_EQ(a, 0);
    EXPECT_FALSE(hasPostsToMain(&ownerB));
}

} // namespace
} // namespace zarvel::platform
