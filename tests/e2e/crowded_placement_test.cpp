// Where windows go when the spiral has no room for them at their size, and when a GIF is
// opened into the launch's empty window, in the real binary.
#include "layout/spiral_frame.h"
#include "tests/support/geometry_print.h"
#include "tests/support/gif_writer.h"
#include "tests/support/started_zarvel.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <set>

namespace zarvel::xtest {
namespace {

class CrowdedPlacement : public ZarvelTest {
protected:
    Rect frameOf(WindowId w)
    {
        const auto frame = x->frameGeometry(w);
        EXPECT_TRUE(frame.has_value());
        return frame ? toBottomLeft(*frame, x->screenHeight()) : Rect{};
    }

};

TEST_F(CrowdedPlacement, GifsThatDoNotFitAtTheirSizeAreShrunkBesideEachOther)
{
    // Scaled to 60 % of the screen's height, each is too wide to stand
    // beside another and too tall to stand above or below one: each later
    // one is shrunk until it fits beside those before, and every picture
    // shows whole.
    const uint32_t colours[] = {0xE01010, 0x10C020, 0x2040F0};
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i)
        files.push_back(test::writeTempFile("crowd" + std::to_string(i) + ".gif",
                                            test::encodeGif(test::solidGif(1000, 700, colours[i]))));
    ASSERT_TRUE(start(files, 3, Ready::managed));
    for (const WindowId w : windows)
        ASSERT_TRUE(x->waitUntilShowingAFrame(w));
    waitUntil([] { return false; }, 300ms);

    const XRect area = x->workArea();
    std::vector<XRect> frames;
    for (const WindowId w : windows) {
        const auto frame = x->frameGeometry(w);
        ASSERT_TRUE(frame);
        EXPECT_GE(frame->x, area.x);
        EXPECT_GE(frame->y, area.y);
        EXPECT_LE(frame->x + frame->width, area.x + area.width);
        EXPECT_LE(frame->y + frame->height, area.y + area.height);
        // Content kept in proportion, to the pixel.
        const auto client = x->clientGeometry(w);
        ASSERT_TRUE(client);
        EXPECT_NEAR(double(client->width) / client->height, 1000.0 / 700, 2.0 / client->height);
        for (const XRect& before : frames)
            EXPECT_FALSE(before.x < frame->x + frame->width && frame->x < before.x + before.width
                         && before.y < frame->y + frame->height && frame->y < before.y + before.height)
                << ::testing::PrintToString(*frame) << " over " << ::testing::PrintToString(before);
        frames.push_back(*frame);
    }

    // On screen, every picture shows whole.
    const Screenshot shot = x->capture(area);
    ASSERT_FALSE(shot.empty());
    for (int i = 0; i < 3; ++i) {
        const Rgb want{uint8_t(colours[i] >> 16), uint8_t(colours[i] >> 8), uint8_t(colours[i])};
        size_t seen = 0;
        for (const Rgb& p : shot.pixels)
            seen += std::abs(p.r - want.r) < 8 && std::abs(p.g - want.g) < 8 && std::abs(p.b - want.b) < 8;
        const auto client = x->clientGeometry(windows[i]);
        EXPECT_GE(seen, size_t(client->width) * client->height * 99 / 100) << "window " << i << " is hidden";
    }
}

TEST_F(CrowdedPlacement, AGifOpenedIntoTheLaunchsEmptyWindowIsCentredNotPlacedBesideIt)
{
    ASSERT_TRUE(start({}, 1, Ready::managed));
    const WindowId empty = windows[0];
    ASSERT_TRUE(waitUntil([&] { return x->isViewable(empty) && x->frameExtents(empty); }, 10s));

    // Handed to the running instance, which loads it into its empty window:
    // the only window on screen, so centred, its old self no obstacle.
    const std::string gif = test::writeTempFile("into-empty.gif", test::encodeGif(test::solidGif(200, 120, 0x808000)));
    auto second = launchZarvel({gif});
    ASSERT_NE(second, nullptr);
    const auto status = second->waitForExit(10s);
    ASSERT_TRUE(status && status->success());
    ASSERT_TRUE(waitUntil([&] { return x->title(empty) == "into-empty.gif"; }, 5s));
    ASSERT_TRUE(waitUntil([&] {
        const auto g = x->clientGeometry(empty);
        return g && g->width == 200 && g->height == 120;
    }, 5s));
    waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(x->windowsOfPid(app->pid()).size(), 1u);

    const Rect area = toBottomLeft(x->workArea(), x->screenHeight());
    const Rect actual = frameOf(empty);
    int64_t step = 0;
    const Rect expected = spiralFrame(actual.size(), {}, area, step);
    EXPECT_NEAR(actual.x, expected.x, 0.5) << ::testing::PrintToString(actual);
    EXPECT_NEAR(actual.y, expected.y, 0.5) << ::testing::PrintToString(actual);
}

} // namespace
} // namespace zarvel::xtest
