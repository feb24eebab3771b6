// The frame timer: fires once, never after invalidate, and a wake-up of a
// timer since re-armed does not run the new action early. All timers share
// one kernel timer, so several pending at once must each keep their own time.
#include "platform/system/one_shot_timer.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/system/uptime.h"

#include <memory>
#include <vector>

namespace zarvel::platform {
namespace {

TEST(OneShotTimer, FiresOnceAndIsNoLongerPending)
{
    OneShotTimer timer;
    int fired = 0;
    timer.schedule(0.02, [&] { ++fired; });
    EXPECT_TRUE(timer.isPending());
    ASSERT_TRUE(zarvel::testing::runUntil([&] { return fired > 0; }));
    zarvel::testing::runFor(0.1);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.isPending());
}

TEST(OneShotTimer, InvalidatedNeverFires)
{
    OneShotTimer timer;
    int fired = 0;
    timer.schedule(0.01, [&] { ++fired; });
    timer.invalidate();
    EXPECT_FALSE(timer.isPending());
    zarvel::testing::runFor(0.1);
    EXPECT_EQ(fired, 0);
}

TEST(OneShotTimer, AnExpiryNotYetHandledDoesNotRunTheNextActionEarly)
{
    OneShotTimer timer;
    int early = 0;
    int late = 0;
    timer.schedule(0.0, [&] { ++early; });
    usleep(5000);   // expired, but the event loop has not run to handle it
    timer.invalidate();
    timer.schedule(60.0, [&] { ++late; });
    zarvel::testing::runFor(0.1);
    EXPECT_EQ(early, 0);
    EXPECT_EQ(late, 0);
    EXPECT_TRUE(timer.isPending());
}

TEST(OneShotTimer, SchedulingAgainReplacesThePendingAction)
{
    OneShotTimer timer;
    int first = 0;
    int second = 0;
    timer.schedule(0.01, [&] { ++first; });
    timer.schedule(0.02, [&] { ++second; });
    ASSERT_TRUE(zarvel::testing::runUntil([&] { return second > 0; }));
    zarvel::testing::runFor(0.05);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST(OneShotTimer, TheActionMayScheduleTheTimerAgain)
{
    OneShotTimer timer;
    int fired = 0;
    std::function<void()> again = [&] {
        if (++fired < 3)
            timer.schedule(0.005, again);
    };
    timer.schedule(0.005, again);
    ASSERT_TRUE(zarvel::testing::runUntil([&] { return fired == 3; }));
    EXPECT_FALSE(timer.isPending());
}

TEST(OneShotTimer, ManyTimersFireInDeadlineOrderAndNeverEarly)
{
    // Scheduled out of order; each must wait its own interval.
    const double intervals[] = {0.06, 0.01, 0.04, 0.02, 0.05, 0.03};
    std::vector<std::unique_ptr<OneShotTimer>> timers;
    std::vector<int> order;
    std::vector<double> earliness;
    for (int i = 0; i < 6; ++i) {
        timers.push_back(std::make_unique<OneShotTimer>());
        const double due = systemUptime() + intervals[i];
        timers.back()->schedule(intervals[i], [&, i, due] {
            order.push_back(i);
            earliness.push_back(due - systemUptime());
        });
    }
    ASSERT_TRUE(zarvel::testing::runUntil([&] { return order.size() == 6; }));
    EXPECT_EQ(order, (std::vector<int>{1, 3, 5, 2, 4, 0}));
    for (const double early : earliness)
        EXPECT_LE(early, 0.0);
}

TEST(OneShotTimer, AnActionMayCancelOrDestroyAnotherTimerDueWithIt)
{
    OneShotTimer first;
    auto second = std::make_unique<OneShotTimer>();
    OneShotTimer third;
    int secondFired = 0;
    int thirdFired = 0;
    // All due by the time the loop runs again: the first to run cancels the
    // second and destroys nothing else; the third still fires.
    first.schedule(0.001, [&] { second.reset(); });
    second->schedule(0.002, [&] { ++secondFired; });
    third.schedule(0.003, [&] { ++thirdFired; });
    usleep(10000);
    ASSERT_TRUE(zarvel::testing::runUntil([&] { return thirdFired > 0; }));
    EXPECT_EQ(secondFired, 0);
    EXPECT_EQ(thirdFired, 1);
}

} // namespace
} // namespace zarvel::platform
