// The frame timer: fires once, never after invalidate, and a wake-up of a
// timer since re-armed does not run the new action early.
#include "platform/one_shot_timer.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <unistd.h>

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

} // namespace
} // namespace zarvel::platform
