// GIFs of ordinary sizes (screen recordings, README demos) on a 1920 x 1080
// screen of the test's own: windows keep out of each other's way and on the
// screen, whatever their sizes.
#include "tests/support/animation_fixtures.h"
#include "tests/support/geometry_print.h"
#include "tests/support/test_folder.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zarvel::xtest {
namespace {

namespace fs = std::filesystem;

const XRect kScreen{0, 0, 1920, 1080};

bool overlap(const XRect& a, const XRect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool inside(const XRect& r, const XRect& area)
{
    return r.x >= area.x && r.y >= area.y && r.x + r.width <= area.x + area.width
           && r.y + r.height <= area.y + area.height;
}

class RealSizePlacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        display = PrivateDisplay::start(kScreen.width, kScreen.height, {}, error);
        ASSERT_NE(display, nullptr) << error;
        x = XSession::connect(display->name());
        ASSERT_NE(x, nullptr);
    }

    // A GIF of this size in the test's folder.
    std::string gif(const std::string& name, int width, int height)
    {
        const std::string made = test::writeAnimation(name, 2, 20, width, height);
        const std::string path = (folder / name).string();
        fs::rename(made, path);
        return path;
    }

    // The one window of a launch with `file`, once it shows its first frame.
    WindowId startWith(const std::string& file)
    {
        app = launchZarvel({file}, display->environment());
        EXPECT_NE(app, nullptr);
        if (!app)
            return 0;
        const auto windows = x->waitForWindowsOfPid(app->pid(), 1);
        EXPECT_EQ(windows.size(), 1u) << app->errorOutput();
        if (windows.empty() || !x->waitUntilShowingAFrame(windows[0]))
            return 0;
        return windows[0];
    }

    bool titleBecomes(WindowId w, const std::string& title)
    {
        return waitUntil([&] { return x->title(w) == title; }, 5s);
    }

    // Waits until the client area has this width, and returns the frame then.
    std::optional<XRect> frameOnceContentWide(WindowId w, int width)
    {
        std::optional<XRect> frame;
        waitUntil([&] {
            const auto client = x->clientGeometry(w);
            frame = x->frameGeometry(w);
            return client && frame && client->width == width;
        }, 5s);
        return frame;
    }

    std::unique_ptr<PrivateDisplay> display;
    std::unique_ptr<XSession> x;
    std::unique_ptr<Child> app;
    test::TestFolder folder;
};

TEST_F(RealSizePlacement, StepsToWideGifsNearTheRightEdgeStayWhollyOnScreen)
{
    const std::string a = gif("a.gif", 300, 200);
    gif("b.gif", 1312, 272);
    gif("c.gif", 1312, 272);
    const WindowId w = startWith(a);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(x->requestMove(w, 1700, 300));
    ASSERT_TRUE(waitUntil([&] {
        const auto client = x->clientGeometry(w);
        return client && client->x == 1700 && client->y == 300;
    }, 5s));
    const XRect area = x->workArea();
    const int top = x->frameGeometry(w)->y;

    // Fitted to 60 % of the screen's width: 1152 wide. The frame moves left
    // just far enough to end at the right edge, its top edge kept.
    for (const char* next : {"b.gif", "c.gif"}) {
        ASSERT_TRUE(x->sendKeys(w, {"Right"}));
        ASSERT_TRUE(titleBecomes(w, next)) << x->title(w).value_or("");
        const auto frame = frameOnceContentWide(w, 1152);
        ASSERT_TRUE(frame) << next;
        waitUntil([] { return false; }, 300ms);
        const XRect settled = *x->frameGeometry(w);
        EXPECT_TRUE(inside(settled, area)) << next << " " << ::testing::PrintToString(settled);
        EXPECT_EQ(settled.x + settled.width, area.x + area.width) << next << " " << ::testing::PrintToString(settled);
        EXPECT_EQ(settled.y, top) << next;
    }
}

TEST_F(RealSizePlacement, AWindowResizedRightAfterAStepIsNotCoveredByTheNextGifOpened)
{
    const std::string a = gif("a.gif", 400, 300);
    gif("b.gif", 500, 300);
    const WindowId w = startWith(a);
    ASSERT_NE(w, 0u);

    // The step keeps the top-left corner: the window is only resized.
    ASSERT_TRUE(x->sendKeys(w, {"Right"}));
    ASSERT_TRUE(titleBecomes(w, "b.gif"));
    ASSERT_TRUE(frameOnceContentWide(w, 500));
    // Right away the user makes it larger, keeping its proportions.
    ASSERT_TRUE(x->requestResize(w, 800, 480));
    ASSERT_TRUE(frameOnceContentWide(w, 800));
    const XRect resized = *x->frameGeometry(w);

    // A later launch opens one more GIF beside it, well within 5 s.
    const std::string other = test::writeTempFile("other.gif", test::encodeGif(test::solidGif(300, 200, 0x20A040)));
    auto later = launchZarvel({other}, display->environment());
    ASSERT_NE(later, nullptr);
    const auto ended = later->waitForExit(10s);
    ASSERT_TRUE(ended && ended->success()) << later->errorOutput();
    const auto windows = x->waitForWindowsOfPid(app->pid(), 2);
    ASSERT_EQ(windows.size(), 2u);
    const WindowId added = windows[0] == w ? windows[1] : windows[0];
    ASSERT_TRUE(x->waitUntilShowingAFrame(added));
    const auto placed = frameOnceContentWide(added, 300);
    ASSERT_TRUE(placed);
    EXPECT_EQ(*x->frameGeometry(w), resized);
    EXPECT_FALSE(overlap(*placed, resized))
        << ::testing::PrintToString(*placed) << " over " << ::testing::PrintToString(resized);
    // Right of it, touching.
    EXPECT_EQ(placed->x, resized.x + resized.width);
}

} // namespace
} // namespace zarvel::xtest
