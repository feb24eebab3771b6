// Two monitors side by side on an X server of the test's own: windows opened
// by a later launch wind around the first visible window on that window's own
// monitor, and none is placed across the seam.
#include "layout/spiral_frame.h"
#include "tests/support/animation_fixtures.h"
#include "tests/support/geometry_print.h"
#include "tests/support/started_zarvel.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zarvel::xtest {
namespace {

// The primary monitor, 800 x 600, and at its right a taller one, 1000 x 700.
// Below the primary monitor lies a strip of the X screen that no monitor shows.
const XRect kLeft{0, 0, 800, 600};
const XRect kRight{800, 0, 1000, 700};

bool inside(const XRect& r, const XRect& area)
{
    return r.x >= area.x && r.y >= area.y && r.x + r.width <= area.x + area.width
           && r.y + r.height <= area.y + area.height;
}

bool overlap(const XRect& a, const XRect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// In the application's coordinates: y up from the primary monitor's bottom.
Rect toScreen(const XRect& r)
{
    return toBottomLeft(r, kLeft.y + kLeft.height);
}

TEST(TwoMonitors, ALaterLaunchWindsAroundTheFirstWindowOnItsOwnMonitor)
{
    std::string error;
    const auto display = PrivateDisplay::start(1800, 700, {{"left", kLeft}, {"right", kRight}}, error);
    ASSERT_NE(display, nullptr) << error;
    const auto x = XSession::connect(display->name());
    ASSERT_NE(x, nullptr);

    const std::string first = test::writeAnimation("first.gif", 2, 10, 300, 200);
    StartedZarvel started;
    ASSERT_TRUE(startZarvel(*x, started, {first}, 1, Ready::managed, display->environment()));
    const auto& app = started.app;
    const WindowId a = started.windows[0];
    // A first window is centred on the primary monitor.
    std::optional<XRect> frame;
    EXPECT_TRUE(waitUntil([&] {
        frame = x->frameGeometry(a);
        return frame && x->isViewable(a) && frame->width > 300 && inside(*frame, kLeft)
               && std::abs(2 * frame->x + frame->width - kLeft.width) <= 1;
    }, 10s)) << ::testing::PrintToString(frame);

    // The user drags it onto the right monitor, close to the seam: to its
    // left only 29 pixels of that monitor remain, while the primary monitor
    // beside them has room for any of the windows below.
    ASSERT_TRUE(x->requestMove(a, 830, 200));
    std::optional<XRect> moved;
    ASSERT_TRUE(waitUntil([&] {
        moved = x->clientGeometry(a);
        return moved && moved->x == 830 && moved->y == 200;
    }, 10s)) << ::testing::PrintToString(moved);

    // Three more GIFs from a later launch, as a file manager opens them: the
    // spiral tries right of the first window, then below, then left (no room
    // on this monitor), then above.
    const std::vector<std::string> files = {test::writeAnimation("wide.gif", 2, 10, 560, 420),
                                            test::writeAnimation("small.gif", 2, 10, 320, 240),
                                            test::writeAnimation("third.gif", 2, 10, 200, 150)};
    auto later = launchZarvel(files, display->environment());
    ASSERT_NE(later, nullptr);
    const auto ended = later->waitForExit(20s);
    ASSERT_TRUE(ended && ended->success()) << (ended ? ended->describe() : "still running") << later->errorOutput();
    const auto windows = x->waitForWindowsOfPid(app->pid(), 4);
    ASSERT_EQ(windows.size(), 4u) << app->errorOutput();
    ASSERT_EQ(windows[0], a);

    // Once every window has its content size and has been placed, the frames
    // are where the spiral on the right monitor puts them, in opening order.
    const int contentSizes[][2] = {{560, 420}, {320, 240}, {200, 150}};
    std::vector<XRect> frames(4);
    std::vector<XRect> clients(4);
    const bool settled = waitUntil([&] {
        bool all = true;
        for (size_t i = 0; i < 4; ++i) {
            const auto f = x->frameGeometry(windows[i]);
            const auto client = x->clientGeometry(windows[i]);
            if (!f || !client || !x->isViewable(windows[i])) {
                all = false;
                continue;
            }
            frames[i] = *f;
            clients[i] = *client;
            if (i > 0 && (client->width != contentSizes[i - 1][0] || client->height != contentSizes[i - 1][1]))
                all = false;
        }
        return all;
    }, 10s);
    ASSERT_TRUE(settled) << "content " << ::testing::PrintToString(clients);
    int64_t step = 0;
    std::vector<Rect> placed = {toScreen(frames[0])};
    std::vector<Rect> expected;
    for (size_t i = 1; i < 4; ++i) {
        expected.push_back(spiralFrame(toScreen(frames[i]).size(), placed, toScreen(kRight), step));
        placed.push_back(expected.back());
    }
    // The window manager may still be moving a window there.
    const bool wherePlaced = waitUntil([&] {
        for (size_t i = 1; i < 4; ++i) {
            const auto f = x->frameGeometry(windows[i]);
            if (!f)
                return false;
            frames[i] = *f;
            if (toScreen(*f) != expected[i - 1])
                return false;
        }
        return true;
    }, 5s);
    EXPECT_TRUE(wherePlaced) << "frames " << ::testing::PrintToString(frames) << "\nexpected "
                             << ::testing::PrintToString(expected);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(inside(frames[i], kRight)) << "window " << i << " " << ::testing::PrintToString(frames[i]);
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(overlap(frames[i], frames[j])) << i << " and " << j;
    }
}

} // namespace
} // namespace zarvel::xtest
