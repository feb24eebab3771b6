// Dropping files on a window from another X client, over XDND.
#include "platform/x11/clipboard.h"
#include "tests/support/animation_fixtures.h"
#include "tests/support/bell_watch.h"
#include "tests/support/started_zarvel.h"
#include "tests/support/x_session.h"
#include "tests/support/xdnd_source.h"

#include <gtest/gtest.h>

namespace zarvel::xtest {
namespace {

// Drives a running viewer as another X client would: a test starts it, drops URIs on the middle of
// a window's content, and checks the window count and titles that result. The tests share x, app
// and windows with the ZarvelTest base, so start() has to succeed before dropOn() has a window to
// aim at. windows is a snapshot, read again with waitForWindowsOfPid once a drop should have
// opened more.
class Drop : public ZarvelTest {
protected:

    // Drops on the middle of the window's content.
    DropOutcome dropOn(WindowId w, const std::vector<std::string>& uris)
    {
        const auto g = x->clientGeometry(w);
        EXPECT_TRUE(g);
        // Content at x 300 and 100 wide is hit at 350. Without a geometry the failure is recorded
        // and an empty outcome returned, so nothing is dereferenced.
        return g ? dropUris(w, g->x + g->width / 2, g->y + g->height / 2, uris) : DropOutcome{};
    }

    static std::string uri(const std::string& path)
    {
        return platform::fileUri(path).toStdString();
    }
};

TEST_F(Drop, SeveralGifsOpenInOrderTheFirstInTheEmptyWindow)
{
    const std::string a = test::writeAnimation("drop-a.gif", 2, 10, 100, 80);
    const std::string b = test::writeAnimation("drop-b.gif", 2, 10, 90, 120);
    // The space must survive the trip through a URI and be a space again in the title checked
    // below.
    const std::string c = test::writeAnimation("drop c.gif", 2, 10, 140, 60);
    ASSERT_TRUE(start({}, 1, Ready::framed));
    const WindowId empty = windows[0];
    ASSERT_EQ(x->title(empty), "Zarvel");

    const DropOutcome outcome = dropOn(empty, {uri(a), uri(b), uri(c)});
    EXPECT_TRUE(outcome.statusAccepts);
    EXPECT_EQ(outcome.statusAction, "XdndActionCopy");
    EXPECT_TRUE(outcome.finished);
    EXPECT_TRUE(outcome.finishedAccepted);
    EXPECT_EQ(outcome.servedType, "text/uri-list");

    windows = x->waitForWindowsOfPid(app->pid(), 3);
    ASSERT_EQ(windows.size(), 3u);
    // The empty window takes the first file, so three files make three windows, not four.
    EXPECT_EQ(windows[0], empty);
    const std::vector<std::string> titles = {"drop-a.gif", "drop-b.gif", "drop c.gif"};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(waitUntil([&] { return x->title(windows[i]) == titles[i]; }, 5s))
            << i << ": " << x->title(windows[i]).value_or("");
    // The last one opened is key.
    EXPECT_TRUE(waitUntil([&] { return x->activeWindow() == windows[2]; }, 5s));
}

TEST_F(Drop, TheWindowDroppedOnKeepsItsGif)
{
    const std::string shown = test::writeAnimation("kept.gif", 2, 10, 100, 80);
    const std::string dropped = test::writeAnimation("new.gif", 2, 10, 80, 100);
    ASSERT_TRUE(start({shown}, 1, Ready::framed));
    const WindowId w = windows[0];
    ASSERT_TRUE(dropOn(w, {uri(dropped)}).finishedAccepted);
    windows = x->waitForWindowsOfPid(app->pid(), 2);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(x->title(w), "kept.gif");
    EXPECT_TRUE(waitUntil([&] { return x->title(windows[1]) == "new.gif"; }, 5s));
}

TEST_F(Drop, AWebAddressRingsTheBellAndChangesNothing)
{
    const std::string shown = test::writeAnimation("stays.gif", 2, 10, 100, 80);
    ASSERT_TRUE(start({shown}, 1, Ready::framed));
    const WindowId w = windows[0];
    const auto bells = BellWatch::start();
    ASSERT_NE(bells, nullptr);
    // Counted before the drop, so that earlier bells do not matter.
    const int before = bells->count();
    const auto frame = x->frameGeometry(w);

    dropOn(w, {"https://example.org/cat.gif"});
    EXPECT_TRUE(waitUntil([&] { return bells->count() == before + 1; }, 5s));
    // The condition never holds, so this waits the full 500 ms, time for a second bell or a stray
    // window to show up.
    waitUntil([] { return false; }, 500ms);
    EXPECT_EQ(bells->count(), before + 1);
    EXPECT_EQ(x->windowsOfPid(app->pid()), std::vector<WindowId>{w});
    EXPECT_EQ(x->title(w), "stays.gif");
    EXPECT_EQ(x->frameGeometry(w), frame);
}

} // namespace
} // namespace zarvel::xtest
