// Commands from real key presses and the context menu, on the real binary.
#include "layout/spiral_frame.h"
#include "tests/support/animation_fixtures.h"
#include "tests/support/geometry_print.h"
#include "tests/support/started_zarvel.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

namespace zarvel::xtest {
namespace {

class Commands : public ZarvelTest {
protected:

    bool titleBecomes(WindowId w, const std::string& title, Duration timeout = 5s)
    {
        return waitUntil([&] { return x->title(w) == title; }, timeout);
    }

    // Presses Ctrl+O in the window, the only one, and waits for the file
    // chooser to be active; 0 when it is not.
    WindowId openChooser(WindowId w)
    {
        if (!x->sendKeys(w, {"ctrl+o"}))
            return 0;
        const auto windows = x->waitForWindowsOfPid(app->pid(), 2, 10s);
        EXPECT_EQ(windows.size(), 2u);
        if (windows.size() != 2)
            return 0;
        const WindowId chooser = windows[1];
        return waitUntil([&] { return x->activeWindow() == chooser; }, 5s) ? chooser : 0;
    }

    // What Zarvel has written to its standard output so far, line by line.
    std::vector<std::string> outputLines()
    {
        std::vector<std::string> lines;
        std::istringstream in(app->output());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

TEST_F(Commands, SpacePausesAndArrowsThenStepFramesOnScreen)
{
    const std::string gif = test::writeAnimation("keys.gif", 5, 20, 120, 90);
    ASSERT_TRUE(start({gif}, 1));
    const WindowId w = windows[0];

    ASSERT_TRUE(x->sendKeys(w, {"space"}));
    std::string title;
    ASSERT_TRUE(waitUntil([&] {
        title = x->title(w).value_or("");
        return title.starts_with("keys.gif (frame ");
    }, 5s)) << title;
    int shown = 0;
    ASSERT_EQ(std::sscanf(title.c_str(), "keys.gif (frame %d of 5)", &shown), 1) << title;

    // Right, Right, Left: one frame on from the paused one, wrapping at 5.
    struct Step {
        const char* key;
        int by;
    };
    for (const Step s : {Step{"Right", 1}, Step{"Right", 1}, Step{"Left", -1}}) {
        shown = (shown - 1 + s.by + 5) % 5 + 1;
        ASSERT_TRUE(x->sendKeys(w, {s.key}));
        const std::string expected = "keys.gif (frame " + std::to_string(shown) + " of 5)";
        EXPECT_TRUE(titleBecomes(w, expected)) << s.key << ": " << x->title(w).value_or("");
        EXPECT_TRUE(waitUntil([&] { return centreColour(w) == test::frameColour(shown - 1); }, 5s))
            << s.key;
    }
    // Paused: the picture stays.
    waitUntil([] { return false; }, 600ms);
    EXPECT_EQ(centreColour(w), test::frameColour(shown - 1));

    ASSERT_TRUE(x->sendKeys(w, {"space"}));
    EXPECT_TRUE(titleBecomes(w, "keys.gif"));
    EXPECT_TRUE(waitUntil([&] { return centreColour(w) != test::frameColour(shown - 1); }, 5s))
        << "playing again";
}

TEST_F(Commands, HeldArrowKeyStepsOnAndShowsTheLastFrameAskedFor)
{
    const std::string gif = test::writeAnimation("held.gif", 12, 50, 80, 60);
    ASSERT_TRUE(start({gif}, 1));
    const WindowId w = windows[0];
    ASSERT_TRUE(x->sendKeys(w, {"space"}));
    ASSERT_TRUE(waitUntil([&] { return x->title(w).value_or("").find("(frame") != std::string::npos; }, 5s));
    // Nine quick presses, as key repeat delivers them.
    int before = 0;
    ASSERT_EQ(std::sscanf(x->title(w)->c_str(), "held.gif (frame %d", &before), 1);
    ASSERT_TRUE(runCommand({"xdotool", "key", "--delay", "15", "Right", "Right", "Right", "Right",
                            "Right", "Right", "Right", "Right", "Right"})
                    .status.success());
    const int after = (before - 1 + 9) % 12 + 1;
    EXPECT_TRUE(titleBecomes(w, "held.gif (frame " + std::to_string(after) + " of 12)"))
        << x->title(w).value_or("");
    EXPECT_TRUE(waitUntil([&] { return centreColour(w) == test::frameColour(after - 1); }, 5s));
}

TEST_F(Commands, SpeedKeysChangeTheRateDeliveredWithNoLateFrames)
{
    // Ten frames a second at 1x.
    const std::string gif = test::writeAnimation("tenfps.gif", 10, 10, 64, 48);
    ASSERT_TRUE(start({gif}, 1, Ready::showingAFrame, {{"ZARVEL_STATS", "1"}}));
    const WindowId w = windows[0];
    struct Row { std::vector<std::string> keys; double rate; };
    const Row rows[] = {{{"bracketright"}, 20}, {{"bracketleft", "bracketleft"}, 5}, {{"BackSpace"}, 10}};
    // The note's dark plate over the top of the picture, where no frame
    // of the GIF has that colour.
    const auto noteShown = [&] {
        const Screenshot shot = x->captureWindow(w);
        return !shot.empty() && shot.at(shot.width / 2, 2) == Rgb{32, 32, 32};
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keys.front());
        ASSERT_TRUE(x->sendKeys(w, row.keys));
        EXPECT_TRUE(waitUntil(noteShown, 2s, 10ms)) << "no note over the picture";
        // The line under way when the keys arrived, and possibly the next,
        // mix two speeds; the two after it are all at the new one.
        const size_t pressedAt = outputLines().size();
        ASSERT_TRUE(waitUntil([&] { return outputLines().size() >= pressedAt + 4; }, 20s)) << app->output();
        const auto lines = outputLines();
        for (size_t i = pressedAt + 2; i < pressedAt + 4; ++i) {
            double rate = -1;
            int late = -1;
            ASSERT_EQ(std::sscanf(lines[i].c_str(), "tenfps.gif: %lf frames per second, %d late", &rate, &late), 2)
                << lines[i];
            EXPECT_GE(rate, row.rate * 0.95) << lines[i];
            EXPECT_LE(rate, row.rate * 1.02) << lines[i];
            EXPECT_EQ(late, 0) << lines[i];
        }
        // The title keeps its text: the speed is said over the picture,
        // for a moment.
        EXPECT_EQ(x->title(w), "tenfps.gif");
        EXPECT_FALSE(noteShown());
    }
}

TEST_F(Commands, HomeAndEndShowTheFirstAndLastFrameWhilePaused)
{
    const std::string gif = test::writeAnimation("ends.gif", 6, 20, 90, 70);
    ASSERT_TRUE(start({gif}, 1));
    const WindowId w = windows[0];
    // Playing, they do nothing: the title stays without a frame number.
    ASSERT_TRUE(x->sendKeys(w, {"End", "Home"}));
    waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(x->title(w), "ends.gif");

    ASSERT_TRUE(x->sendKeys(w, {"space"}));
    ASSERT_TRUE(waitUntil([&] { return x->title(w).value_or("").starts_with("ends.gif (frame "); }, 5s));
    struct Row { const char* key; int frame; };
    for (const Row row : {Row{"End", 6}, Row{"Home", 1}, Row{"Left", 6}, Row{"Home", 1}, Row{"End", 6}}) {
        ASSERT_TRUE(x->sendKeys(w, {row.key}));
        EXPECT_TRUE(titleBecomes(w, "ends.gif (frame " + std::to_string(row.frame) + " of 6)"))
            << row.key << ": " << x->title(w).value_or("");
        EXPECT_TRUE(waitUntil([&] { return centreColour(w) == test::frameColour(row.frame - 1); }, 5s)) << row.key;
    }
}

TEST_F(Commands, AZoomStepThatWouldLeaveTheScreenIsNotTakenAndOneThatFitsMovesUpOnlyAsFarAsItMust)
{
    // 400 x 300 is fitted at its own size; 800 x 600 fits the 1440 x 900
    // screen only moved up, 1200 x 900 not at all.
    const std::string gif = test::writeAnimation("zoomed.gif", 2, 50, 400, 300);
    ASSERT_TRUE(start({gif}, 1));
    const WindowId w = windows[0];
    const XRect area = x->workArea();
    const auto before = x->frameGeometry(w);
    ASSERT_TRUE(before);
    ASSERT_EQ(x->clientGeometry(w)->width, 400);
    const auto contentIs = [&](int width, int height) {
        const auto g = x->clientGeometry(w);
        return g && g->width == width && g->height == height;
    };

    ASSERT_TRUE(x->sendKeys(w, {"ctrl+equal"}));
    ASSERT_TRUE(waitUntil([&] { return contentIs(800, 600); }, 5s))
        << ::testing::PrintToString(x->clientGeometry(w));
    const auto zoomed = x->frameGeometry(w);
    ASSERT_TRUE(zoomed);
    EXPECT_EQ(zoomed->x, before->x) << "moved sideways though it fits";
    const int bottom = area.y + area.height;
    ASSERT_GT(before->y + zoomed->height, bottom) << "the fixture must need to move up";
    EXPECT_EQ(zoomed->y + zoomed->height, bottom) << "not moved up just far enough";

    ASSERT_TRUE(x->sendKeys(w, {"ctrl+equal"}));
    waitUntil([] { return false; }, 700ms);
    EXPECT_TRUE(contentIs(800, 600)) << ::testing::PrintToString(x->clientGeometry(w));
    EXPECT_EQ(x->frameGeometry(w), zoomed);

    // The wheel with Ctrl held, a notch towards the user and one away.
    const auto client = x->clientGeometry(w);
    ASSERT_TRUE(client);
    const auto wheel = [&](const char* button) {
        return runCommand({"xdotool", "mousemove", std::to_string(client->x + 50), std::to_string(client->y + 50),
                           "keydown", "ctrl", "click", button, "keyup", "ctrl"})
            .status.success();
    };
    ASSERT_TRUE(wheel("5"));
    EXPECT_TRUE(waitUntil([&] { return contentIs(400, 300); }, 5s)) << ::testing::PrintToString(x->clientGeometry(w));
    ASSERT_TRUE(wheel("4"));
    EXPECT_TRUE(waitUntil([&] { return contentIs(800, 600); }, 5s)) << ::testing::PrintToString(x->clientGeometry(w));
    // Without Ctrl the wheel zooms nothing.
    ASSERT_TRUE(runCommand({"xdotool", "click", "5"}).status.success());
    waitUntil([] { return false; }, 500ms);
    EXPECT_TRUE(contentIs(800, 600));
}

TEST_F(Commands, KeysReachOnlyTheKeyWindow)
{
    const std::string a = test::writeAnimation("first.gif", 4, 10, 100, 80);
    const std::string b = test::writeAnimation("second.gif", 4, 10, 100, 80);
    ASSERT_TRUE(start({a, b}, 2));
    // Launching makes the last window key; only then may the user pick another.
    ASSERT_TRUE(waitUntil([&] { return x->activeWindow() == windows[1]; }, 5s));
    ASSERT_TRUE(x->sendKeys(windows[0], {"space"}));
    EXPECT_TRUE(waitUntil([&] { return x->title(windows[0]).value_or("").starts_with("first.gif (frame"); }, 5s));
    waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(x->title(windows[1]), "second.gif");
}

TEST_F(Commands, CloseOnTheLastWindowEndsTheProcess)
{
    const std::string a = test::writeAnimation("closeme.gif", 2, 10, 60, 60);
    ASSERT_TRUE(start({a}, 1));
    ASSERT_TRUE(x->sendKeys(windows[0], {"ctrl+w"}));
    const auto status = app->waitForExit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->success()) << status->describe() << app->errorOutput();
}

TEST_F(Commands, QuitEndsTheProcessWithEveryWindowOpen)
{
    const std::string a = test::writeAnimation("q1.gif", 2, 10, 60, 60);
    const std::string b = test::writeAnimation("q2.gif", 2, 10, 60, 60);
    ASSERT_TRUE(start({a, b}, 2));
    ASSERT_TRUE(x->sendKeys(windows[1], {"ctrl+q"}));
    const auto status = app->waitForExit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->success()) << status->describe() << app->errorOutput();
}

TEST_F(Commands, OpenShowsTheFileChooserAndEscapeDismissesIt)
{
    const std::string gif = test::writeAnimation("chooser.gif", 2, 10, 100, 80);
    ASSERT_TRUE(start({gif}, 1));
    const WindowId chooser = openChooser(windows[0]);
    ASSERT_NE(chooser, 0u);
    ASSERT_TRUE(x->sendKeys(chooser, {"Escape"}));
    EXPECT_TRUE(waitUntil([&] { return x->windowsOfPid(app->pid()).size() == 1; }, 5s));
    EXPECT_EQ(x->title(windows[0]), "chooser.gif");
    EXPECT_TRUE(app->running());
}

TEST_F(Commands, OpenStartsInTheFolderOfTheGifInFrontAtAReadableSize)
{
    // The chooser's file name field takes a name relative to the folder it
    // shows: typing only the neighbour's name opens it if that is the
    // folder of the GIF in front.
    const std::filesystem::path folder = std::filesystem::temp_directory_path()
                                         / ("zarvel-chooser-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string shown = (folder / "shown.gif").string();
    std::filesystem::rename(test::writeAnimation("shown.gif", 2, 10, 100, 80), shown);
    std::filesystem::rename(test::writeAnimation("neighbour.gif", 2, 10, 90, 70), folder / "neighbour.gif");
    ASSERT_TRUE(start({shown}, 1));
    const WindowId chooser = openChooser(windows[0]);
    ASSERT_NE(chooser, 0u);
    const auto size = x->clientGeometry(chooser);
    ASSERT_TRUE(size);
    // Room for the name, size, type and date columns side by side.
    EXPECT_GE(size->width, 900);
    EXPECT_GE(size->height, 500);

    waitUntil([] { return false; }, 500ms);
    ASSERT_TRUE(x->sendKeys(chooser, {"n", "e", "i", "g", "h", "b", "o", "u", "r", "period", "g", "i", "f", "Return"}));
    EXPECT_TRUE(waitUntil([&] { return !x->windowsTitled("neighbour.gif").empty(); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return x->windowsOfPid(app->pid()).size() == 2; }, 5s));
    std::filesystem::remove_all(folder);
}

TEST_F(Commands, TheContextMenuReachesTheCommands)
{
    const std::string gif = test::writeAnimation("menu.gif", 4, 20, 200, 150);
    ASSERT_TRUE(start({gif}, 1));
    const WindowId w = windows[0];
    ASSERT_TRUE(x->activate(w));
    const auto client = x->clientGeometry(w);
    ASSERT_TRUE(client);
    // Opened near the bottom-right corner, the menu reaches down and right
    // from there, over the window's edge.
    ASSERT_TRUE(runCommand({"xdotool", "mousemove", std::to_string(client->x + client->width - 20),
                            std::to_string(client->y + client->height - 20), "click", "3"})
                    .status.success());
    // The animation goes on while the menu is open: the corner the menu
    // leaves free shows more than one frame.
    std::set<uint32_t> seen;
    waitUntil([&] {
        const Screenshot shot = x->captureWindow(w);
        if (!shot.empty()) {
            const Rgb c = shot.at(5, 5);
            seen.insert(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
        }
        return seen.size() >= 3;
    }, 3s, 30ms);
    EXPECT_GE(seen.size(), 3u) << "frames seen with the menu open";
    // The popup takes the keyboard, and every command is one step away:
    // down past "Quit Zarvel", "Open…", "Close" and the copy command (the
    // separators between their menus are passed over) to "Play or Pause".
    ASSERT_TRUE(runCommand({"xdotool", "key", "--delay", "100", "Down", "Down", "Down", "Down", "Down", "Return"})
                    .status.success());
    EXPECT_TRUE(waitUntil([&] { return x->title(w).value_or("").starts_with("menu.gif (frame "); }, 5s))
        << x->title(w).value_or("");
}

TEST_F(Commands, RebuildSpiralPutsAMovedWindowBack)
{
    const std::string a = test::writeAnimation("s1.gif", 2, 10, 200, 150);
    const std::string b = test::writeAnimation("s2.gif", 2, 10, 160, 240);
    const std::string c = test::writeAnimation("s3.gif", 2, 10, 300, 100);
    ASSERT_TRUE(start({a, b, c}, 3));
    std::vector<Rect> before;
    for (WindowId w : windows)
        before.push_back(toBottomLeft(*x->frameGeometry(w), x->screenHeight()));

    ASSERT_TRUE(runCommand({"xdotool", "windowmove", std::to_string(windows[0]), "10", "10"})
                    .status.success());
    ASSERT_TRUE(waitUntil([&] { return x->clientGeometry(windows[0])->x < 50; }, 5s));
    ASSERT_TRUE(x->sendKeys(windows[2], {"ctrl+g"}));

    // The spiral from scratch, in registry order, is where they were first put.
    for (size_t i = 0; i < windows.size(); ++i)
        EXPECT_TRUE(waitUntil([&] {
            const Rect now = toBottomLeft(*x->frameGeometry(windows[i]), x->screenHeight());
            return now == before[i];
        }, 5s)) << "window " << i;
    // The key window stays key.
    EXPECT_EQ(x->activeWindow(), windows[2]);
}

} // namespace
} // namespace zarvel::xtest
