// What the user and the window manager do to a placed window stays done:
// maximising, restoring and moving are never undone by the application, and a
// window stays inside the screen whatever the GIF's proportions.
#include "layout/spiral_frame.h"
#include "tests/support/animation_fixtures.h"
#include "tests/support/geometry_print.h"
#include "tests/support/started_zarvel.h"
#include "tests/support/test_folder.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace zarvel::xtest {
namespace {

class WindowManager : public ZarvelTest {
protected:
    // Launches zarvel with one GIF and waits until its window stands at the
    // GIF's size.
    WindowId openOne(const std::string& gif, int width, int height)
    {
        const ::testing::AssertionResult started = start({gif}, 1, Ready::managed);
        EXPECT_TRUE(started);
        if (!started)
            return 0;
        const WindowId w = windows[0];
        EXPECT_TRUE(waitUntil([&] {
            const auto g = x->clientGeometry(w);
            return g && g->width == width && g->height == height;
        }, 5s));
        return w;
    }

    bool maximized(WindowId w)
    {
        const auto s = x->states(w);
        const auto has = [&](const char* name) { return std::find(s.begin(), s.end(), name) != s.end(); };
        return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
    }

    // Maximises, checks that it stays so for a while at the size of the work
    // area, restores, and returns the outer frame once it has settled.
    std::optional<XRect> maximiseAndRestore(WindowId w)
    {
        EXPECT_TRUE(x->requestMaximized(w, true));
        const XRect area = x->workArea();
        const auto filling = [&] {
            const auto f = x->frameGeometry(w);
            return maximized(w) && f && f->width == area.width;
        };
        EXPECT_TRUE(waitUntil(filling, 5s));
        // The application gets to see the new margins and must leave the
        // window as the window manager made it.
        waitUntil([] { return false; }, 700ms);
        EXPECT_TRUE(filling()) << "left the maximised state, now at "
                               << ::testing::PrintToString(x->frameGeometry(w));
        EXPECT_TRUE(x->requestMaximized(w, false));
        EXPECT_TRUE(waitUntil([&] { return !maximized(w); }, 5s));
        waitUntil([] { return false; }, 500ms);
        return x->frameGeometry(w);
    }

};

TEST_F(WindowManager, AMaximisedWindowStaysMaximisedAndRestoresToItsPlace)
{
    const WindowId w = openOne(test::writeAnimation("max.gif", 2, 20, 200, 150), 200, 150);
    ASSERT_NE(w, 0u);
    const auto placed = x->frameGeometry(w);
    ASSERT_TRUE(placed);
    EXPECT_EQ(maximiseAndRestore(w), placed);
    const auto client = x->clientGeometry(w);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->width, 200);
    EXPECT_EQ(client->height, 150);
}

TEST_F(WindowManager, AWindowTheUserMovedRestoresToWhereTheUserPutIt)
{
    const WindowId w = openOne(test::writeAnimation("moved.gif", 2, 20, 160, 120), 160, 120);
    ASSERT_NE(w, 0u);
    const auto placed = x->frameGeometry(w);
    ASSERT_TRUE(placed);
    const auto extents = x->frameExtents(w);
    ASSERT_TRUE(extents);
    XRect wanted = *placed;
    wanted.x = std::max(0, placed->x - 137);
    wanted.y = placed->y + 61;
    ASSERT_TRUE(x->requestMove(w, wanted.x + extents->left, wanted.y + extents->top));
    ASSERT_TRUE(waitUntil([&] { return x->frameGeometry(w) == wanted; }, 5s))
        << ::testing::PrintToString(x->frameGeometry(w));
    waitUntil([] { return false; }, 300ms);
    ASSERT_EQ(x->frameGeometry(w), wanted) << "the move was undone";
    EXPECT_EQ(maximiseAndRestore(w), wanted) << app->errorOutput();
}

TEST_F(WindowManager, FullScreenAndBackLeavesTheWindowWhereItWas)
{
    const WindowId w = openOne(test::writeAnimation("full.gif", 2, 20, 120, 100), 120, 100);
    ASSERT_NE(w, 0u);
    const auto placed = x->frameGeometry(w);
    ASSERT_TRUE(placed);
    ASSERT_TRUE(x->requestState(w, true, "_NET_WM_STATE_FULLSCREEN"));
    const auto full = [&] {
        const auto g = x->clientGeometry(w);
        return g && g->width == x->screenWidth() && g->height == x->screenHeight();
    };
    ASSERT_TRUE(waitUntil(full, 5s));
    waitUntil([] { return false; }, 500ms);
    EXPECT_TRUE(full());
    ASSERT_TRUE(x->requestState(w, false, "_NET_WM_STATE_FULLSCREEN"));
    EXPECT_TRUE(waitUntil([&] { return x->frameGeometry(w) == placed; }, 5s))
        << ::testing::PrintToString(x->frameGeometry(w));
}

TEST_F(WindowManager, F11AndADoubleClickMakeTheWindowFullScreenAndEscapeGivesBackItsFrame)
{
    const test::TestFolder folder;
    const std::string gif = (folder / "keys.gif").string();
    std::filesystem::rename(test::writeAnimation("keys.gif", 2, 20, 120, 100), gif);
    std::filesystem::rename(test::writeAnimation("next.gif", 2, 20, 90, 60), folder / "next.gif");
    const WindowId w = openOne(gif, 120, 100);
    ASSERT_NE(w, 0u);
    const auto placed = x->frameGeometry(w);
    ASSERT_TRUE(placed);
    const auto hasState = [&](const char* name) {
        const auto s = x->states(w);
        return std::find(s.begin(), s.end(), name) != s.end();
    };
    const auto full = [&] {
        const auto g = x->clientGeometry(w);
        return hasState("_NET_WM_STATE_FULLSCREEN") && g && g->width == x->screenWidth()
               && g->height == x->screenHeight();
    };
    const auto backWhereItWas = [&] {
        return !hasState("_NET_WM_STATE_FULLSCREEN") && x->frameGeometry(w) == placed;
    };
    const auto doubleClick = [&] {
        const auto g = x->clientGeometry(w);
        return g && x->activate(w)
               && runCommand({"xdotool", "mousemove", std::to_string(g->x + g->width / 2),
                              std::to_string(g->y + g->height / 2), "click", "--repeat", "2", "--delay", "60", "1"})
                      .status.success();
    };

    ASSERT_TRUE(x->sendKeys(w, {"F11"}));
    ASSERT_TRUE(waitUntil(full, 5s)) << ::testing::PrintToString(x->clientGeometry(w));
    // A folder step keeps it full screen.
    ASSERT_TRUE(x->sendKeys(w, {"Right"}));
    ASSERT_TRUE(waitUntil([&] { return x->title(w) == "next.gif"; }, 5s));
    waitUntil([] { return false; }, 500ms);
    EXPECT_TRUE(full());
    ASSERT_TRUE(x->sendKeys(w, {"Left"}));
    ASSERT_TRUE(waitUntil([&] { return x->title(w) == "keys.gif"; }, 5s));
    ASSERT_TRUE(x->sendKeys(w, {"Escape"}));
    EXPECT_TRUE(waitUntil(backWhereItWas, 5s)) << ::testing::PrintToString(x->frameGeometry(w));

    ASSERT_TRUE(doubleClick());
    ASSERT_TRUE(waitUntil(full, 5s)) << ::testing::PrintToString(x->clientGeometry(w));
    waitUntil([] { return false; }, 300ms);
    ASSERT_TRUE(doubleClick());
    EXPECT_TRUE(waitUntil(backWhereItWas, 5s)) << ::testing::PrintToString(x->frameGeometry(w));

    // F11 toggles back too; Escape on a window that is not full screen
    // changes nothing.
    ASSERT_TRUE(x->sendKeys(w, {"F11"}));
    ASSERT_TRUE(waitUntil(full, 5s));
    ASSERT_TRUE(x->sendKeys(w, {"F11"}));
    EXPECT_TRUE(waitUntil(backWhereItWas, 5s)) << ::testing::PrintToString(x->frameGeometry(w));
    ASSERT_TRUE(x->sendKeys(w, {"Escape"}));
    waitUntil([] { return false; }, 500ms);
    EXPECT_TRUE(backWhereItWas());
}

TEST_F(WindowManager, CtrlTKeepsTheWindowAboveOthersAndFollowsTheWindowManagersMenu)
{
    const WindowId w = openOne(test::writeAnimation("ontop.gif", 2, 20, 120, 100), 120, 100);
    ASSERT_NE(w, 0u);
    const auto above = [&] {
        const auto s = x->states(w);
        return std::find(s.begin(), s.end(), "_NET_WM_STATE_ABOVE") != s.end();
    };
    ASSERT_FALSE(above());
    ASSERT_TRUE(x->sendKeys(w, {"ctrl+t"}));
    ASSERT_TRUE(waitUntil(above, 5s));
    ASSERT_TRUE(x->sendKeys(w, {"ctrl+t"}));
    ASSERT_TRUE(waitUntil([&] { return !above(); }, 5s));
    // Turned on and off again from the window manager's side, as its window
    // menu does: the key goes by what the window manager says now.
    ASSERT_TRUE(x->requestState(w, true, "_NET_WM_STATE_ABOVE"));
    ASSERT_TRUE(waitUntil(above, 5s));
    ASSERT_TRUE(x->sendKeys(w, {"ctrl+t"}));
    ASSERT_TRUE(waitUntil([&] { return !above(); }, 5s));
    ASSERT_TRUE(x->sendKeys(w, {"ctrl+t"}));
    ASSERT_TRUE(waitUntil(above, 5s));
    ASSERT_TRUE(x->requestState(w, false, "_NET_WM_STATE_ABOVE"));
    ASSERT_TRUE(waitUntil([&] { return !above(); }, 5s));
    ASSERT_TRUE(x->sendKeys(w, {"ctrl+t"}));
    EXPECT_TRUE(waitUntil(above, 5s));
}

TEST_F(WindowManager, MarginsOfAMaximisedWindowAreNotAssumedForTheNext)
{
    const WindowId first = openOne(test::writeAnimation("big.gif", 2, 20, 200, 150), 200, 150);
    ASSERT_NE(first, 0u);
    const auto usual = x->frameExtents(first);
    ASSERT_TRUE(usual);
    ASSERT_TRUE(x->requestMaximized(first, true));
    ASSERT_TRUE(waitUntil([&] { return maximized(first) && x->frameExtents(first) != usual; }, 5s))
        << "the window manager gives a maximised window the same margins: nothing to tell apart";
    // Let the application see the maximised window's margins.
    waitUntil([] { return false; }, 500ms);

    // Handed to the running instance: a window placed with the margins last
    // seen on a usual window. Nothing fits beside a maximised window, so it
    // is shrunk as far as it goes and put where it hides least of it: all
    // reckoned with the usual margins.
    const Rect maximisedFrame = toBottomLeft(*x->frameGeometry(first), x->screenHeight());
    const std::string gif = test::writeAnimation("next.gif", 2, 20, 120, 90);
    auto second = launchZarvel({gif});
    ASSERT_NE(second, nullptr);
    const auto status = second->waitForExit(10s);
    ASSERT_TRUE(status && status->success());
    const auto windows = x->waitForWindowsOfPid(app->pid(), 2);
    ASSERT_EQ(windows.size(), 2u);
    const WindowId next = windows[1];
    EXPECT_TRUE(waitUntil([&] { return x->frameExtents(next) == usual; }, 5s));
    waitUntil([] { return false; }, 500ms);

    const Rect area = toBottomLeft(x->workArea(), x->screenHeight());
    const Size margins{double(usual->left + usual->right), double(usual->top + usual->bottom)};
    int64_t step = 0;
    const Rect expected = spiralFrame(Size{120.0 + margins.width, 90.0 + margins.height}, {maximisedFrame}, area,
                                      step, 0.0, Decoration{margins, double(usual->top)});
    const auto client = x->clientGeometry(next);
    ASSERT_TRUE(client);
    EXPECT_NEAR(client->width, expected.width - margins.width, 1);
    EXPECT_NEAR(client->height, expected.height - margins.height, 1);
    const auto frame = x->frameGeometry(next);
    ASSERT_TRUE(frame);
    const Rect actual = toBottomLeft(*frame, x->screenHeight());
    EXPECT_NEAR(actual.x, expected.x, 0.5) << ::testing::PrintToString(actual);
    EXPECT_NEAR(actual.maxY(), expected.maxY(), 0.5) << ::testing::PrintToString(actual);
}

TEST_F(WindowManager, ExtremeProportionsStayInsideTheScreen)
{
    struct Case { const char* name; int width; int height; };
    // Strips the window manager could not keep at their ratio on the screen,
    // and one it can (800 x 16 fits): each window lies inside the work area
    // with a content of at least 16 pixels a side.
    const Case cases[] = {{"wide.gif", 65535, 1}, {"tall.gif", 1, 65535}, {"strip.gif", 50, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string gif = test::writeAnimation(c.name, 1, 10, c.width, c.height);
        ASSERT_TRUE(start({gif}, 1, Ready::managed));
        ASSERT_TRUE(waitUntil([&] { return x->title(windows[0]) == c.name; }, 5s));
        waitUntil([] { return false; }, 500ms);
        const XRect area = x->workArea();
        const auto frame = x->frameGeometry(windows[0]);
        const auto client = x->clientGeometry(windows[0]);
        ASSERT_TRUE(frame && client);
        EXPECT_GE(frame->x, area.x) << ::testing::PrintToString(*frame);
        EXPECT_GE(frame->y, area.y) << ::testing::PrintToString(*frame);
        EXPECT_LE(frame->x + frame->width, area.x + area.width) << ::testing::PrintToString(*frame);
        EXPECT_LE(frame->y + frame->height, area.y + area.height) << ::testing::PrintToString(*frame);
        EXPECT_GE(client->width, 16);
        EXPECT_GE(client->height, 16);
    }
}

} // namespace
} // namespace zarvel::xtest
