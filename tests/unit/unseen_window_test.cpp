// A window nobody can see plays on without decoding its pictures, in a real
// X session: the X server says when the window is out of sight. These tests
// run in a run of their own (see tests/CMakeLists.txt) and skip offscreen.
#include "tests/support/animation_fixtures.h"
#include "tests/support/event_loop.h"
#include "tests/support/gif_window_probe.h"
#include "viewer/frame_view.h"
#include "viewer/gif_window.h"

#include <QGuiApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace zarvel {
namespace {

using testing::runFor;
using testing::runUntil;

TEST(UnseenWindow, PlaysOnWithoutDecodingAndDrawsItsFrameWhenSeenAgain)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        if (std::getenv("ZARVEL_EXPECT_X11"))
            FAIL() << "the run made for these tests has no X display";
        GTEST_SKIP() << "runs in a real X session only";
    }
    // Frames that need nothing before them: out of sight, none is drawn.
    const auto path = test::writeAnimation("unseen.gif", 12, 2, 64, 48);
    const auto w = GifWindow::create();
    int64_t presents = 0;
    w->presentObserver = [&](int64_t) { ++presents; };
    ASSERT_TRUE(w->load(Url(path)));
    w->window().makeKeyAndOrderFront();
    ASSERT_TRUE(runUntil([&] { return presents >= 5 && w->frameView().seen(); }));

    w->window().widget()->showMinimized();
    ASSERT_TRUE(runUntil([&] { return !w->frameView().seen(); }));
    // Frames asked for while it was still seen have landed by now.
    runFor(0.2);
    const std::optional<int64_t> drawnWhenHidden = GifWindowProbe::framesDrawn(*w);
    ASSERT_TRUE(drawnWhenHidden);
    const int64_t presentsWhenHidden = presents;
    ASSERT_TRUE(runUntil([&] { return presents >= presentsWhenHidden + 24; }))
        << "the clock stopped while out of sight";
    EXPECT_EQ(GifWindowProbe::framesDrawn(*w), drawnWhenHidden) << "pictures decoded that nobody could see";

    w->window().widget()->showNormal();
    ASSERT_TRUE(runUntil([&] { return w->frameView().seen(); }));
    EXPECT_TRUE(runUntil([&] {
        return (w->frameView().image().pixel(0, 0) & 0xffffff) == test::frameColour(int(w->frameIndex()));
    })) << "frame " << w->frameIndex();
    EXPECT_GT(GifWindowProbe::framesDrawn(*w).value_or(0), *drawnWhenHidden);

    w->window().close();
    testing::drainMainQueue();
}

} // namespace
} // namespace zarvel
