// Stepping through a folder with the arrow keys in the real binary: files
// that do not load are stepped over, and a window the user or the window
// manager sized keeps that size.
#include "tests/support/animation_fixtures.h"
#include "tests/support/bell_watch.h"
#include "tests/support/geometry_print.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace zarvel::xtest {
namespace {

namespace fs = std::filesystem;

// Checks arrow-key steps from outside the viewer, by title, frame geometry, window state and bell
// count. Each test has a folder of its own, filled through gif and write before startWith launches
// the viewer on one file. A key press is followed by a wait for its visible effect, since the next
// step starts from whichever file is then shown. Checks that nothing more happened come after a
// fixed pause, made with a waitUntil whose condition is never true.
class FolderStepping : public ::testing::Test {
protected:
    void SetUp() override
    {
        x = XSession::connect();
        ASSERT_NE(x, nullptr) << "no X server on $DISPLAY";
        folder = fs::temp_directory_path()
                 / ("zarvel-e2e-" + std::to_string(::getpid()) + "-"
                    + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removing the folder first means a leftover file from an earlier run cannot become an
        // extra stop for the arrow keys.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string gif(const std::string& name, int width, int height)
    {
        const std::string path = (folder / name).string();
        // The animation is made elsewhere and moved in. fs::rename works within one file system
        // and throws if the two places are on different ones.
        fs::rename(test::writeAnimation(name, 2, 20, width, height), path);
        return path;
    }
    void write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }

    // Returns 0 if the viewer did not start or showed no window, and the tests stop on that value.
    // Otherwise it returns once a frame is showing, so keys are not sent to a window that is still
    // loading.
    WindowId startWith(const std::string& path)
    {
        app = launchZarvel({path});
        EXPECT_NE(app, nullptr);
        if (!app)
            return 0;
        const auto windows = x->waitForWindowsOfPid(app->pid(), 1);
        EXPECT_EQ(windows.size(), 1u);
        if (windows.empty())
            return 0;
        EXPECT_TRUE(x->waitUntilShowingAFrame(windows[0]));
        return windows[0];
    }

    bool titleBecomes(WindowId w, const std::string& title)
    {
        return waitUntil([&] { return x->title(w) == title; }, 5s);
    }

    // An exact match on the state's name, so one maximised direction is not taken for the other.
    bool hasState(WindowId w, const std::string& state)
    {
        const auto s = x->states(w);
        return std::find(s.begin(), s.end(), state) != s.end();
    }

    std::unique_ptr<XSession> x;
    std::unique_ptr<Child> app;
    fs::path folder;
};

TEST_F(FolderStepping, FilesThatDoNotLoadAreSteppedOverBothWays)
{
    // Between a.gif and d.gif in name order: text under a GIF's name, a
    // header cut short at 8 bytes, and a companion file a copy from another
    // system leaves behind.
    const std::string a = gif("a.gif", 100, 80);
    write("b.gif", "not a picture, only some text\n");
    // The explicit lengths keep the zero bytes in these strings. Built without them, this one
    // would be 7 bytes long and the next would be empty.
    write("c.gif", std::string("GIF89a\x40\x00", 8));
    write("._a.gif", std::string("\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X", 16));
    gif("d.gif", 120, 60);
    write("e.gif", "");
    gif("f.gif", 90, 90);
    auto bells = BellWatch::start();
    ASSERT_NE(bells, nullptr);

    const WindowId w = startWith(a);
    ASSERT_NE(w, 0u);
    const int bellsBefore = bells->count();
    // The six steps form a round trip: a, d, f and back to a with Right, then f, d and a with
    // Left. Both directions cross the end of the list, and both have to pass b.gif, c.gif and
    // e.gif.
    for (const auto& [key, title] : std::vector<std::pair<std::string, std::string>>{
             {"Right", "d.gif"}, {"Right", "f.gif"}, {"Right", "a.gif"},
             {"Left", "f.gif"}, {"Left", "d.gif"}, {"Left", "a.gif"}}) {
        ASSERT_TRUE(x->sendKeys(w, {key}));
        // Waiting for the title here keeps two key presses from running together.
        ASSERT_TRUE(titleBecomes(w, title)) << key << " gave " << x->title(w).value_or("");
        // Each step fits the window to the GIF it reached.
        ASSERT_TRUE(x->waitUntilShowingAFrame(w));
    }
    waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(bells->count(), bellsBefore) << "a step that reached a GIF rang the bell";
}

TEST_F(FolderStepping, WithNoOtherGifThatLoadsTheWindowKeepsItsOwnAndRingsOnce)
{
    const std::string only = gif("only.gif", 100, 80);
    write("broken.gif", "GIF8");
    write("notes.gif", "some notes\n");
    auto bells = BellWatch::start();
    ASSERT_NE(bells, nullptr);
    const WindowId w = startWith(only);
    ASSERT_NE(w, 0u);
    const XRect before = *x->frameGeometry(w);
    const int bellsBefore = bells->count();

    ASSERT_TRUE(x->sendKeys(w, {"Right"}));
    // Waits for a first ring, then checks for exactly one after the pause. Both broken.gif and
    // notes.gif fail during this step, so a ring per file would give two.
    ASSERT_TRUE(waitUntil([&] { return bells->count() > bellsBefore; }, 5s));
    waitUntil([] { return false; }, 500ms);
    EXPECT_EQ(bells->count(), bellsBefore + 1) << "one step, one alert";
    EXPECT_EQ(x->title(w), "only.gif");
    EXPECT_EQ(x->frameGeometry(w), before);

    // A second step must ring again, so the total is two: the alert belongs to the step and is not
    // given just once per folder.
    ASSERT_TRUE(x->sendKeys(w, {"Left"}));
    EXPECT_TRUE(waitUntil([&] { return bells->count() == bellsBefore + 2; }, 5s));
    EXPECT_EQ(x->title(w), "only.gif");
    EXPECT_TRUE(app->running());
}

TEST_F(FolderStepping, AMaximisedTiledOrFullScreenWindowKeepsItsStateAndSize)
{
    const std::string a = gif("a.gif", 200, 150);
    gif("b.gif", 120, 100);
    const WindowId w = startWith(a);
    ASSERT_NE(w, 0u);

    struct Case {
        const char* state;
        const char* second; // empty: one-way, as tiling to a half is
        const char* title;  // reached by Right
    };
    // Each title follows from the case before it: from a.gif, Right gives b.gif, then a.gif, then
    // b.gif. Adding or moving a case shifts the titles after it and the final step back to a.gif.
    const Case cases[] = {
        {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", "b.gif"},
        {"_NET_WM_STATE_FULLSCREEN", "", "a.gif"},
        {"_NET_WM_STATE_MAXIMIZED_VERT", "", "b.gif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " " + c.second);
        ASSERT_TRUE(x->requestState(w, true, c.state, c.second));
        ASSERT_TRUE(waitUntil([&] { return hasState(w, c.state); }, 5s));
        // Until the window manager's resize has reached the window.
        std::optional<XRect> sized;
        // The state can be set before the new size arrives, so this reads the geometry until two
        // readings in a row are equal. The last reading stays in sized as the value to compare
        // with after the step.
        waitUntil([&] {
            const auto now = x->frameGeometry(w);
            const bool still = now && sized && *now == *sized;
            sized = now;
            return still;
        }, 2s, 200ms);
        ASSERT_TRUE(sized);

        ASSERT_TRUE(x->sendKeys(w, {"Right"}));
        ASSERT_TRUE(titleBecomes(w, c.title));
        // Leaves time for an unwanted refit, which could come after the title has changed.
        waitUntil([] { return false; }, 700ms);
        EXPECT_TRUE(hasState(w, c.state));
        if (*c.second)
            EXPECT_TRUE(hasState(w, c.second));
        // Position and size must both be unchanged in all three cases, including the one maximised
        // in height alone.
        EXPECT_EQ(x->frameGeometry(w), sized);

        ASSERT_TRUE(x->requestState(w, false, c.state, c.second));
        ASSERT_TRUE(waitUntil([&] { return !hasState(w, c.state); }, 5s));
        // Lets the restored window settle before the next case changes its state again.
        waitUntil([] { return false; }, 500ms);
    }

    // Back to normal, a step refits the window to the GIF again.
    ASSERT_TRUE(x->sendKeys(w, {"Right"}));
    ASSERT_TRUE(titleBecomes(w, "a.gif"));
    EXPECT_TRUE(waitUntil([&] {
        const auto g = x->clientGeometry(w);
        return g && g->width == 200 && g->height == 150;
    }, 5s)) << ::testing::PrintToString(x->clientGeometry(w));
}

} // namespace
} // namespace zarvel::xtest
