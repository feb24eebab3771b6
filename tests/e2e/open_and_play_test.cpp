// The real binary opening GIFs given on its command line, in a real X session:
// where the windows go, what they are titled, what they show, and the
// statistics lines.
#include "layout/spiral_frame.h"
#include "platform/gif/gif_source.h"
#include "tests/support/animation_fixtures.h"
#include "tests/support/geometry_print.h"
#include "tests/support/gif_writer.h"
#include "tests/support/started_zarvel.h"
#include "tests/support/x_event_watch.h"
#include "tests/support/x_session.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <set>
#include <utility>

namespace zarvel::xtest {
namespace {

class OpenAndPlay : public ZarvelTest {};

// Outer frames in screen coordinates (origin bottom-left, y up).
Rect frameOf(XSession& x, WindowId w)
{
    const auto frame = x.frameGeometry(w);
    EXPECT_TRUE(frame.has_value());
    return frame ? toBottomLeft(*frame, x.screenHeight()) : Rect{};
}

TEST_F(OpenAndPlay, ThreeGifsWindAroundTheFirstAtTheirOwnSizes)
{
    const std::string a = test::writeAnimation("wide.gif", 3, 20, 200, 150);
    const std::string b = test::writeAnimation("tall.gif", 3, 20, 160, 240);
    const std::string c = test::writeAnimation("strip.gif", 3, 20, 300, 100);
    ASSERT_TRUE(start({a, b, c}, 3, Ready::managed));

    // The last file's window ends up key.
    EXPECT_TRUE(waitUntil([&] { return x->activeWindow() == windows[2]; }, 5s));

    const std::vector<std::string> titles = {"wide.gif", "tall.gif", "strip.gif"};
    const std::vector<Size> contents = {{200, 150}, {160, 240}, {300, 100}};
    const Rect screen = toBottomLeft(x->workArea(), x->screenHeight());
    std::vector<Rect> placed;
    int64_t step = 0;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(x->title(windows[i]), titles[i]);
        const auto client = x->clientGeometry(windows[i]);
        ASSERT_TRUE(client);
        EXPECT_EQ(client->width, contents[i].width) << titles[i];
        EXPECT_EQ(client->height, contents[i].height) << titles[i];
        const auto extents = x->frameExtents(windows[i]);
        ASSERT_TRUE(extents);
        const Size frameSize{contents[i].width + extents->left + extents->right,
                             contents[i].height + extents->top + extents->bottom};
        const Rect expected = spiralFrame(frameSize, placed, screen, step);
        // The screen has whole pixels; the spiral may ask for half points.
        const Rect actual = frameOf(*x, windows[i]);
        EXPECT_NEAR(actual.x, expected.x, 0.5) << titles[i];
        EXPECT_NEAR(actual.y, expected.y, 0.5) << titles[i];
        EXPECT_EQ(actual.size(), expected.size()) << titles[i];
        placed.push_back(expected);
    }
}

// Each window of a launch is placed against where the windows before it
// stand, also while the window manager is still framing them: none takes a
// spot that another already has. Whether a window is caught mid-framing is
// down to timing, so the launch is made more than once.
TEST_F(OpenAndPlay, GifsOpenedTogetherEachGetASpotOfTheirOwn)
{
    constexpr int count = 150;
    std::vector<std::string> gifs;
    for (int i = 0; i < count; ++i)
        gifs.push_back(test::writeAnimation("spot" + std::to_string(i) + ".gif", 2, 20, 64, 36));
    for (int launch = 0; launch < 2 && !HasFailure(); ++launch) {
        ASSERT_TRUE(start(gifs, count, Ready::managed, {}, 60s));

        // Settled: the same frames twice in a row, a moment apart.
        std::vector<Rect> frames, before;
        waitUntil(
            [&] {
                before = std::exchange(frames, {});
                for (const WindowId w : windows)
                    frames.push_back(frameOf(*x, w));
                return frames == before;
            },
            10s, 300ms);
        for (size_t i = 0; i < frames.size(); ++i)
            for (size_t k = i + 1; k < frames.size(); ++k) {
                const Rect& a = frames[i];
                const Rect& b = frames[k];
                const double acrossX = std::min(a.maxX(), b.maxX()) - std::max(a.x, b.x);
                const double acrossY = std::min(a.maxY(), b.maxY()) - std::max(a.y, b.y);
                EXPECT_FALSE(acrossX > 0.5 && acrossY > 0.5)
                    << "launch " << launch << ": window " << k << " at " << testing::PrintToString(b)
                    << " covers window " << i << " at " << testing::PrintToString(a);
            }
        app->terminate();
    }
}

// GIFs opened together do not take the focus each in turn on the way to the
// last one: with hundreds of files that alone kept the window manager and
// the viewer busy for seconds.
TEST_F(OpenAndPlay, GifsOpenedTogetherLeaveTheFocusToTheLastOnly)
{
    XEventWatch watch;
    ASSERT_TRUE(watch.connected());
    xcb_connection_t* c = watch.connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    ASSERT_TRUE(watch.succeeded(xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, mask)));
    const char name[] = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    ASSERT_NE(atom, nullptr);
    const xcb_atom_t active = atom->atom;
    std::free(atom);
    // Every window made active, read as soon as the window manager says it
    // changed. Other tests share the display: only our windows count below.
    std::set<xcb_window_t> madeActive;
    auto sample = [&] {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
                && reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == active) {
                xcb_get_property_reply_t* value = xcb_get_property_reply(
                    c, xcb_get_property(c, 0, root, active, XCB_ATOM_WINDOW, 0, 1), nullptr);
                if (value && xcb_get_property_value_length(value) == 4)
                    madeActive.insert(*static_cast<xcb_window_t*>(xcb_get_property_value(value)));
                std::free(value);
            }
            std::free(event);
        }
    };

    std::vector<std::string> gifs;
    for (int i = 0; i < 8; ++i)
        gifs.push_back(test::writeAnimation("focus" + std::to_string(i) + ".gif", 2, 20, 64, 48));
    auto app = launchZarvel(gifs);
    ASSERT_NE(app, nullptr);
    std::vector<WindowId> windows;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        sample();
        if (windows.size() < gifs.size())
            windows = x->waitForWindowsOfPid(app->pid(), gifs.size(), 5ms);
        else if (x->activeWindow() == windows.back())
            break;
    }
    ASSERT_EQ(windows.size(), gifs.size()) << app->errorOutput();
    ASSERT_EQ(x->activeWindow(), windows.back());
    sample();
    for (size_t i = 0; i + 1 < windows.size(); ++i)
        EXPECT_EQ(madeActive.count(windows[i]), 0u) << "window " << i << " took the focus on the way";
}

TEST_F(OpenAndPlay, ResizingKeepsTheGifsProportions)
{
    const std::string gif = test::writeAnimation("ratio.gif", 2, 50, 200, 100);
    ASSERT_TRUE(start({gif}, 1, Ready::managed));
    // As a user dragging the corner would: the window manager applies the hints.
    ASSERT_TRUE(runCommand({"xdotool", "windowsize", std::to_string(windows[0]), "400", "400"})
                    .status.success());
    ASSERT_TRUE(waitUntil([&] {
        const auto g = x->clientGeometry(windows[0]);
        return g && g->width != 200;
    }, 5s));
    const auto g = x->clientGeometry(windows[0]);
    ASSERT_TRUE(g);
    EXPECT_NEAR(double(g->width) / g->height, 2.0, 0.02) << g->width << " x " << g->height;
}

TEST_F(OpenAndPlay, TheScreenShowsTheFramesInTurn)
{
    // Five solid frames of 0.2 s each: every frame stays long enough to be seen.
    const std::string gif = test::writeAnimation("colours.gif", 5, 20, 120, 90);
    ASSERT_TRUE(start({gif}, 1, Ready::managed));
    const WindowId w = windows[0];

    std::set<int> seen;
    std::vector<int> order;
    waitUntil(
        [&] {
            const Screenshot shot = x->captureWindow(w);
            if (shot.empty())
                return false;
            const Rgb centre = shot.at(shot.width / 2, shot.height / 2);
            const uint32_t rgb = uint32_t(centre.r) << 16 | uint32_t(centre.g) << 8 | centre.b;
            for (int i = 0; i < 5; ++i)
                if (rgb == test::frameColour(i)) {
                    if (order.empty() || order.back() != i)
                        order.push_back(i);
                    seen.insert(i);
                }
            return seen.size() == 5 && order.size() >= 6;
        },
        10s, 30ms);
    EXPECT_EQ(seen.size(), 5u) << "frames seen on screen: " << seen.size();
    // Each change on screen is to the next frame, wrapping: none is skipped.
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_EQ(order[i], (order[i - 1] + 1) % 5) << "after frame " << order[i - 1];
}

TEST_F(OpenAndPlay, ADeltaCodedGifShowsExactlyTheDecodedPictures)
{
    // Frames that draw only part of the screen, with transparency and each
    // disposal method: what the window shows must be the whole decoded picture
    // of one frame, never a mix of old and new pixels.
    test::GifSpec spec{80, 60, test::kLetterPalette, {}, true};
    const auto block = [](int left, int top, int width, int height, char letter, int disposal) {
        std::string rows;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                rows += (letter == 'G' && (x + y) % 3 == 0) ? '.' : letter;
            rows += '|';
        }
        test::GifFrameSpec frame = test::letterFrame(left, top, width, rows, disposal);
        frame.delayCentiseconds = 25;
        return frame;
    };
    spec.frames = {block(0, 0, 80, 60, 'R', 1), block(10, 10, 16, 12, 'B', 2),
                   block(40, 30, 20, 20, 'G', 1), block(0, 0, 8, 8, 'W', 3)};
    const std::vector<uint8_t> bytes = test::encodeGif(spec);
    const std::string gif = test::writeTempFile("delta.gif", bytes);

    // The expected pictures, as the screen shows them: transparent is black.
    std::vector<std::vector<Rgb>> expected;
    auto source = platform::GifSource::open(platform::GifBytes::inMemory(bytes));
    ASSERT_NE(source, nullptr);
    for (int64_t i = 0; i < source->count(); ++i) {
        const QImage picture = source->frame(i)->convertToFormat(QImage::Format_RGB32);
        std::vector<Rgb> pixels;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb p = picture.pixel(x, y);
                pixels.push_back(Rgb{uint8_t(qRed(p)), uint8_t(qGreen(p)), uint8_t(qBlue(p))});
            }
        expected.push_back(std::move(pixels));
    }

    ASSERT_TRUE(start({gif}, 1, Ready::managed));
    std::set<size_t> matched;
    int captures = 0;
    int mismatches = 0;
    waitUntil(
        [&] {
            const Screenshot shot = x->captureWindow(windows[0]);
            if (shot.empty() || shot.width != 80 || shot.height != 60)
                return false;
            ++captures;
            bool any = false;
            for (size_t i = 0; i < expected.size(); ++i)
                if (shot.pixels == expected[i]) {
                    matched.insert(i);
                    any = true;
                }
            mismatches += any ? 0 : 1;
            return matched.size() == expected.size() && captures >= 12;
        },
        10s, 40ms);
    EXPECT_EQ(matched.size(), expected.size());
    // A capture may land between two parts of one repaint; stale pixels would
    // stay wrong for a whole frame and fail most captures.
    EXPECT_LE(mismatches, 2) << "of " << captures << " captures";
}

TEST_F(OpenAndPlay, StatisticsLinesReportEachWindowOnceASecond)
{
    const std::string gif = test::writeAnimation("stats.gif", 4, 5, 40, 40);
    auto app = launchZarvel({gif}, {{"ZARVEL_STATS", ""}});
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(app->waitForOutput("\n", 10s));
    ASSERT_TRUE(waitUntil([&] {
        const std::string out = app->output();
        return std::count(out.begin(), out.end(), '\n') >= 3;
    }, 10s));
    std::istringstream lines(app->output());
    std::string text;
    int checked = 0;
    while (std::getline(lines, text) && checked < 3) {
        double rate = -1;
        int late = -1;
        char tail = 0;
        ASSERT_EQ(std::sscanf(text.c_str(), "stats.gif: %lf frames per second, %d late%c", &rate,
                              &late, &tail),
                  2)
            << text;
        // One digit after the point, exactly as printed with %.1f.
        char again[64];
        std::snprintf(again, sizeof again, "%.1f", rate);
        EXPECT_NE(text.find(std::string(": ") + again + " frames"), std::string::npos) << text;
        // 0.05 s frames: about 20 a second, whatever the load of the machine.
        EXPECT_GT(rate, 10.0) << text;
        EXPECT_LE(rate, 21.0) << text;
        EXPECT_GE(late, 0);
        ++checked;
    }
}

TEST_F(OpenAndPlay, WithoutTheVariableNothingIsPrinted)
{
    const std::string gif = test::writeAnimation("quiet.gif", 4, 5, 40, 40);
    auto app = launchZarvel({gif}, {{"ZARVEL_STATS", std::nullopt}});
    ASSERT_NE(app, nullptr);
    ASSERT_EQ(x->waitForWindowsOfPid(app->pid(), 1).size(), 1u);
    waitUntil([] { return false; }, 1500ms);
    EXPECT_EQ(app->output(), "");
}

TEST_F(OpenAndPlay, LaunchedWithOnlyFilesThatDoNotOpenShowsOneEmptyWindow)
{
    const std::string text = test::writeTempFile("notes.txt", std::vector<uint8_t>(100, 'x'));
    ASSERT_TRUE(start({text, text}, 1, Ready::managed));
    EXPECT_EQ(x->title(windows[0]), "Zarvel");
    const auto client = x->clientGeometry(windows[0]);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->width, 480);
    EXPECT_EQ(client->height, 320);
    // And only that one, after the closed windows' removal has run.
    waitUntil([] { return false; }, 500ms);
    EXPECT_EQ(x->windowsOfPid(app->pid()).size(), 1u);
    EXPECT_TRUE(app->running());
}

TEST_F(OpenAndPlay, ClosingEveryWindowQuitsWithStatusZero)
{
    const std::string a = test::writeAnimation("one.gif", 2, 10, 50, 50);
    const std::string b = test::writeAnimation("two.gif", 2, 10, 50, 50);
    ASSERT_TRUE(start({a, b}, 2, Ready::managed));
    ASSERT_TRUE(x->requestClose(windows[0]));
    ASSERT_TRUE(waitUntil([&] { return x->windowsOfPid(app->pid()).size() == 1; }, 5s));
    EXPECT_TRUE(app->running());
    ASSERT_TRUE(x->requestClose(windows[1]));
    const auto status = app->waitForExit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->success()) << status->describe() << app->errorOutput();
}

} // namespace
} // namespace zarvel::xtest
