// Two monitors side by side (Qt's offscreen platform configured with two
// screens; see tests/CMakeLists.txt): new windows wind around the first
// visible window on that window's own monitor and never straddle the seam.
#include "layout/spiral_frame.h"
#include "main/app_delegate.h"
#include "platform/x11/screen.h"
#include "tests/support/animation_fixtures.h"
#include "tests/support/event_loop.h"
#include "tests/support/geometry_print.h"
#include "viewer/gif_window.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdlib>

namespace zarvel {
namespace {

bool inside(const Rect& r, const Rect& area)
{
    return r.minX() >= area.minX() && r.maxX() <= area.maxX() && r.minY() >= area.minY()
        && r.maxY() <= area.maxY();
}

class TwoScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::screens().size() != 2) {
            // The run made for these tests must have its two screens.
            if (std::getenv("ZARVEL_EXPECT_TWO_SCREENS"))
                FAIL() << "the two-screen configuration did not load";
            GTEST_SKIP() << "runs under the two-screen offscreen configuration only";
        }
        left = platform::visibleFrame(*QGuiApplication::screens()[0]);
        right = platform::visibleFrame(*QGuiApplication::screens()[1]);
    }
    void TearDown() override
    {
        for (const auto& gw : delegate->gifWindows())
            gw->window().close();
        testing::drainMainQueue();
    }

    Rect left;
    Rect right;
    std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
};

TEST_F(TwoScreens, WindowsWindAroundTheFirstOnItsOwnMonitor)
{
    // The primary monitor is 800 x 600; the right one, 1000 x 700, starts at x 800.
    ASSERT_EQ(left, (Rect{0, 0, 800, 600}));
    ASSERT_EQ(right, (Rect{800, -100, 1000, 700}));

    const std::string first = test::writeAnimation("first.gif", 2, 10, 300, 200);
    delegate->open({Url(first)});
    ASSERT_EQ(delegate->gifWindows().size(), 1u);
    GifWindow& a = *delegate->gifWindows()[0];
    // Placed on the primary monitor, centred.
    EXPECT_EQ(a.window().frame(), (Rect{250, 200, 300, 200}));

    // The user moves it onto the right monitor, near the seam.
    a.window().setFrame(Rect{820, 150, 300, 200});
    ASSERT_TRUE(testing::runUntil([&] { return a.window().screenVisibleFrame() == right; }));

    // 560 x 420 fits to the right of A, 320 x 240 nowhere on that side: each
    // goes where the spiral on the right monitor puts it, never left of the
    // seam, although the left monitor has room.
    const std::string wide = test::writeAnimation("wide.gif", 2, 10, 560, 420);
    const std::string small = test::writeAnimation("small.gif", 2, 10, 320, 240);
    const std::string third = test::writeAnimation("third.gif", 2, 10, 200, 150);
    delegate->open({Url(wide), Url(small), Url(third)});
    const auto& all = delegate->gifWindows();
    ASSERT_EQ(all.size(), 4u);

    std::vector<Rect> placed = {Rect{820, 150, 300, 200}};
    int64_t step = 0;
    for (size_t i = 1; i < all.size(); ++i) {
        const Rect frame = all[i]->window().frame();
        const Size gif = all[i]->gifSize();
        const Size size = all[i]->window().frameRectForContentRect(Rect{0, 0, gif.width, gif.height}).size();
        EXPECT_EQ(frame, spiralFrame(size, placed, right, step)) << i;
        EXPECT_TRUE(inside(frame, right)) << i << ": " << ::testing::PrintToString(frame);
        placed.push_back(frame);
    }
}

} // namespace
} // namespace zarvel
