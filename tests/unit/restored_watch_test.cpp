// Waiting for a window the window manager sized (maximised, tiled, full
// screen) to be restored: the state and the restoring resize come as two
// events in either order, and the callback runs only once both are in.
#include "platform/x11/window_manager_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarvel::platform {
namespace {

const Rect maximised{0, 0, 1440, 870};
const Rect normal{100, 200, 320, 240};

struct Look { bool sized; Rect frame; };

TEST(RestoredWatch, RunsOnceTheWindowIsRestoredToAnotherFrame)
{
    struct Case {
        std::string name;
        bool sizedAtWatch;
        std::vector<Look> looks;
        // Looks before the callback has run, 0 for never.
        size_t runsAfter;
    };
    const Case cases[] = {
        {"state cleared, then the resize", true, {{false, maximised}, {false, normal}}, 2},
        {"both at once", true, {{false, normal}}, 1},
        {"still sized", true, {{true, maximised}, {true, maximised}}, 0},
        {"maximised again on the way", true, {{false, maximised}, {true, maximised}, {false, maximised}}, 0},
        {"sized after the watch began", false, {{true, maximised}, {false, maximised}, {false, normal}}, 3},
        {"not sized at all", false, {{false, normal}}, 1},
    };
    for (const Case& c : cases) {
        RestoredWatch watch;
        int runs = 0;
        size_t ranAt = 0;
        size_t looked = 0;
        watch.watch([&] { ++runs; ranAt = looked; }, c.sizedAtWatch, maximised);
        for (const Look& l : c.looks) {
            ++looked;
            watch.look(l.sized, l.frame);
        }
        EXPECT_EQ(runs, c.runsAfter ? 1 : 0) << c.name;
        EXPECT_EQ(ranAt, c.runsAfter) << c.name;
        EXPECT_EQ(watch.isWaiting(), c.runsAfter == 0) << c.name;
        if (c.runsAfter) {
            // Once is all.
            watch.look(false, Rect{1, 2, 3, 4});
            EXPECT_EQ(runs, 1) << c.name;
        }
    }
}

TEST(RestoredWatch, ALaterWatchReplacesTheOneWaiting)
{
    RestoredWatch watch;
    std::vector<std::string> ran;
    watch.watch([&] { ran.push_back("first"); }, true, maximised);
    watch.watch([&] { ran.push_back("second"); }, true, maximised);
    EXPECT_TRUE(watch.isWaiting());
    watch.look(false, normal);
    EXPECT_EQ(ran, std::vector<std::string>{"second"});
    EXPECT_FALSE(watch.isWaiting());
}

} // namespace
} // namespace zarvel::platform
