// A file that passes the header check but holds no frame tells the user so in
// its window, instead of staying black as if still loading.
#include "tests/support/gif_writer.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace zarvel::xtest {
namespace {

TEST(NoPicture, TheWindowSaysSoAndNoStatisticsArePrinted)
{
    auto x = XSession::connect();
    ASSERT_NE(x, nullptr) << "no X server on $DISPLAY";
    // Header and logical screen of 200 x 120, then the trailer.
    const std::string gif = test::writeTempFile(
        "nothing.gif", {'G', 'I', 'F', '8', '9', 'a', 200, 0, 120, 0, 0, 0, 0, 0x3B});
    auto app = launchZarvel({gif}, {{"ZARVEL_STATS", ""}});
    ASSERT_NE(app, nullptr);
    const auto windows = x->waitForWindowsOfPid(app->pid(), 1);
    ASSERT_EQ(windows.size(), 1u) << app->errorOutput();
    EXPECT_TRUE(waitUntil([&] { return x->title(windows[0]) == "nothing.gif"; }, 5s));

    // The message is drawn in light text on the black content.
    const auto lit = [&] {
        const Screenshot shot = x->captureWindow(windows[0]);
        int light = 0;
        for (const Rgb& p : shot.pixels)
            light += (p.r > 80 && p.g > 80 && p.b > 80) ? 1 : 0;
        return light > 20;
    };
    EXPECT_TRUE(waitUntil(lit, 5s));
    waitUntil([] { return false; }, 1500ms);
    EXPECT_EQ(app->output(), "");
    EXPECT_TRUE(app->running());
}

TEST(NoPicture, AFileOfOnlyEmptyImagesPlaysItsBlankFrames)
{
    auto x = XSession::connect();
    ASSERT_NE(x, nullptr) << "no X server on $DISPLAY";
    // Four images of 5 cs each, none with a pixel to draw: no width, no
    // height, no data, only the end code.
    test::GifSpec spec{120, 90, {0xFFFFFF, 0xFFFFFF}, {}, true};
    for (int i = 0; i < 4; ++i) {
        test::GifFrameSpec f;
        f.width = i == 0 ? 0 : 30;
        f.height = i == 1 ? 0 : 20;
        f.indices.assign(size_t(f.width * f.height), 0);
        f.delayCentiseconds = 5;
        if (i == 2)
            f.rawData = std::vector<uint8_t>{};
        if (i == 3)
            f.rawData = test::packCodes({{4, 3}, {5, 3}});
        spec.frames.push_back(f);
    }
    const std::string gif = test::writeTempFile("blank.gif", test::encodeGif(spec));
    auto app = launchZarvel({gif}, {{"ZARVEL_STATS", ""}});
    ASSERT_NE(app, nullptr);
    const auto windows = x->waitForWindowsOfPid(app->pid(), 1);
    ASSERT_EQ(windows.size(), 1u) << app->errorOutput();
    EXPECT_TRUE(waitUntil([&] { return x->title(windows[0]) == "blank.gif"; }, 5s));

    // Playing: statistics at the file's 20 frames a second.
    ASSERT_TRUE(app->waitForOutput("\n", 10s)) << app->errorOutput();
    double rate = -1;
    int late = -1;
    ASSERT_EQ(std::sscanf(app->output().c_str(), "blank.gif: %lf frames per second, %d late", &rate, &late), 2)
        << app->output();
    EXPECT_GT(rate, 10.0);
    EXPECT_LE(rate, 21.0);
    // And black: no message in place of the picture.
    const Screenshot shot = x->captureWindow(windows[0]);
    ASSERT_FALSE(shot.pixels.empty());
    for (const Rgb& p : shot.pixels)
        ASSERT_TRUE(p.r < 40 && p.g < 40 && p.b < 40) << "something drawn on the blank picture";
    EXPECT_TRUE(app->running());
}

} // namespace
} // namespace zarvel::xtest
