// What a window's content area shows besides frames, in the real binary:
// black from the moment it is mapped, a picture that fills it, and a message
// that can be read whole.
#include "tests/support/gif_writer.h"
#include "tests/support/started_zarvel.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace zarvel::xtest {
namespace {

namespace fs = std::filesystem;

class WindowContent : public ZarvelTest {};

bool light(const Rgb& p)
{
    return p.r > 80 && p.g > 80 && p.b > 80;
}

// Whatever shows in the window's content, as (pixels that are not black,
// pixels that are `colour`).
std::pair<size_t, size_t> count(const Screenshot& shot, Rgb colour)
{
    size_t lit = 0, matching = 0;
    for (const Rgb& p : shot.pixels) {
        lit += p != Rgb{};
        matching += p == colour;
    }
    return {lit, matching};
}

TEST_F(WindowContent, ANewWindowIsBlackFromTheMomentItIsMappedNeverWhatItCovers)
{
    const Rgb white{255, 255, 255};
    const std::string under = test::writeTempFile("under.gif", test::encodeGif(test::solidGif(800, 500, 0xFFFFFF)));
    auto app = launchZarvel({under});
    ASSERT_NE(app, nullptr);
    const auto first = x->waitForWindowsOfPid(app->pid(), 1);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(x->waitUntilShowingAFrame(first[0]));
    // The window made ahead for the next file exists by now.
    waitUntil([] { return false; }, 1500ms);

    // Fits beside nothing, so it is centred over the white window; large,
    // so its picture takes a while.
    const std::string over = test::writeTempFile("over.gif", test::encodeGif(test::solidGif(3000, 2500, 0xE00000)));
    auto second = launchZarvel({over});
    ASSERT_NE(second, nullptr);
    // Stopped as soon as its window is managed: from then on what it shows
    // is what the X server shows for it.
    std::vector<WindowId> windows;
    ASSERT_TRUE(waitUntil([&] {
        windows = x->windowsOfPid(app->pid());
        return windows.size() >= 2;
    }, 10s, 1ms));
    ASSERT_EQ(::kill(app->pid(), SIGSTOP), 0);
    const WindowId w = windows[1];
    const bool viewable = waitUntil([&] { return x->isViewable(w); }, 5s);
    waitUntil([] { return false; }, 200ms);
    const Screenshot early = x->captureWindow(w);
    ::kill(app->pid(), SIGCONT);
    ASSERT_TRUE(viewable);
    ASSERT_FALSE(early.empty());
    EXPECT_EQ(count(early, white).second, 0u) << "the covered window shows through";

    // Where the window has not drawn (as when it is first mapped) the X
    // server shows its background: black, in its content and in the view
    // that shows the picture.
    ASSERT_TRUE(waitUntil([&] {
        const Screenshot now = x->captureWindow(w);
        return !now.empty() && now.at(now.width / 2, now.height / 2) == Rgb{0xE0, 0, 0};
    }, 20s));
    ASSERT_TRUE(x->clearToBackground(w));
    const Screenshot cleared = x->captureWindow(w);
    ASSERT_FALSE(cleared.empty());
    EXPECT_EQ(count(cleared, white).first, 0u) << "the window has no black background";
}

TEST_F(WindowContent, AnEmptyWindowIsBlackUnderItsHint)
{
    ASSERT_TRUE(start({}, 1, Ready::managed));
    const WindowId w = windows[0];
    // The hint drawn.
    ASSERT_TRUE(waitUntil([&] { return x->isViewable(w) && count(x->captureWindow(w), {}).first > 20; }, 10s));
    ASSERT_TRUE(x->clearToBackground(w));
    const Screenshot cleared = x->captureWindow(w);
    ASSERT_FALSE(cleared.empty());
    EXPECT_EQ(count(cleared, {}).first, 0u) << "the window has no black background";
}

TEST_F(WindowContent, AVeryWideGifFillsItsContentAreaToTheEdges)
{
    // Fitted to 60 % of the width its content is 43.2 points high, 43 on
    // screen: fitted strictly into that, the picture would leave black bars
    // at both ends.
    const uint32_t colour = 0x30A0F0;
    const std::string gif = test::writeTempFile("strip.gif", test::encodeGif(test::solidGif(2000, 100, colour)));
    ASSERT_TRUE(start({gif}, 1, Ready::managed));
    ASSERT_TRUE(x->waitUntilShowingAFrame(windows[0]));
    waitUntil([] { return false; }, 300ms);
    const Screenshot shot = x->captureWindow(windows[0]);
    ASSERT_FALSE(shot.empty());
    const XRect area = x->workArea();
    EXPECT_NEAR(shot.width, area.width * 0.6, 1);
    const Rgb want{uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
    for (const int y : {0, shot.height / 2, shot.height - 1})
        for (const int column : {0, 1, shot.width / 2, shot.width - 2, shot.width - 1}) {
            const Rgb p = shot.at(column, y);
            EXPECT_TRUE(std::abs(p.r - want.r) < 8 && std::abs(p.g - want.g) < 8 && std::abs(p.b - want.b) < 8)
                << "(" << column << ", " << y << ") of " << shot.width << " x " << shot.height;
        }
}

// Enough frames of a tiny GIF that the file is larger than one read: it is
// read where it lies while it plays, so cutting it short is seen.
std::vector<uint8_t> playingGifLargerThanOneRead(int width, int height)
{
    test::GifSpec spec = test::solidGif(width, height, 0x3366CC);
    const test::GifFrameSpec frame = spec.frames.front();
    for (;;) {
        std::vector<uint8_t> bytes = test::encodeGif(spec);
        if (bytes.size() > 160u * 1024)
            return bytes;
        for (size_t n = spec.frames.size(); n > 0; --n) {
            spec.frames.push_back(frame);
            spec.frames.back().delayCentiseconds = 5;
        }
    }
}

TEST_F(WindowContent, AMessageIsSaidWholeEvenInTheSmallestWindow)
{
    struct Case {
        const char* name;
        int width;
        int height;
    };
    // Each GIF plays, then its file is cut to nothing: its window says so.
    const Case cases[] = {{"small-window-cut-short.gif", 64, 48}, {"dot.gif", 1, 1}, {"n.gif", 200, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string gif = test::writeTempFile(c.name, playingGifLargerThanOneRead(c.width, c.height));
        ASSERT_TRUE(start({gif}, 1, Ready::managed, {{"ZARVEL_STATS", ""}}));
        ASSERT_TRUE(app->waitForOutput(std::string(c.name) + ": ", 10s)) << app->errorOutput();
        fs::resize_file(gif, 0);
        const WindowId w = windows[0];
        // The message, and the window at rest at the size it needs.
        std::optional<XRect> settled;
        ASSERT_TRUE(waitUntil([&] {
            const Screenshot shot = x->captureWindow(w);
            size_t lit = 0;
            for (const Rgb& p : shot.pixels)
                lit += light(p);
            const auto now = x->clientGeometry(w);
            const bool still = lit > 20 && now && settled && *now == *settled;
            settled = now;
            return still;
        }, 10s, 200ms));

        // Light text, kept clear of every edge: nothing of it is cut off.
        const Screenshot shot = x->captureWindow(w);
        int left = shot.width, right = -1, top = shot.height, bottom = -1;
        for (int y = 0; y < shot.height; ++y)
            for (int column = 0; column < shot.width; ++column)
                if (light(shot.at(column, y))) {
                    left = std::min(left, column);
                    right = std::max(right, column);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, 0);
        EXPECT_GE(left, 2) << shot.width << " x " << shot.height;
        EXPECT_LE(right, shot.width - 3) << shot.width << " x " << shot.height;
        EXPECT_GE(top, 2) << shot.width << " x " << shot.height;
        EXPECT_LE(bottom, shot.height - 3) << shot.width << " x " << shot.height;
        // Text of a readable height: a line is at least 8 pixels from the
        // top of its capitals to its lowest descender.
        EXPECT_GE(bottom - top, 8);
        EXPECT_TRUE(app->running());
    }
}

} // namespace
} // namespace zarvel::xtest
