// On a scaled screen GIFs keep their size in points, whole multiples stay
// sharp, and the spiral stays edge to edge to the device pixel although the
// window manager's borders are not whole points.
#include "layout/spiral_frame.h"
#include "tests/support/animation_fixtures.h"
#include "tests/support/geometry_print.h"
#include "tests/support/gif_writer.h"
#include "tests/support/started_zarvel.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace zarvel::xtest {
namespace {

bool overlap(const XRect& a, const XRect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Whether a and b share a stretch of edge without overlapping.
bool touch(const XRect& a, const XRect& b)
{
    const bool sideBySide = (a.x + a.width == b.x || b.x + b.width == a.x)
                            && a.y < b.y + b.height && b.y < a.y + a.height;
    const bool stacked = (a.y + a.height == b.y || b.y + b.height == a.y)
                         && a.x < b.x + b.width && b.x < a.x + a.width;
    return !overlap(a, b) && (sideBySide || stacked);
}

class ScaledPlacement : public ZarvelTest, public ::testing::WithParamInterface<double> {};

TEST_P(ScaledPlacement, ThreeGifsWindEdgeToEdgeAtTheirSizeInPoints)
{
    const double scale = GetParam();
    const test::GifSpec picture = test::randomColours(48, 36, 7);
    const std::string first = test::writeTempFile("noise.gif", test::encodeGif(picture));
    const std::string second = test::writeAnimation("second.gif", 2, 20, 60, 40);
    const std::string third = test::writeAnimation("third.gif", 2, 20, 50, 30);
    const struct { int width, height; } sizes[] = {{48, 36}, {60, 40}, {50, 30}};

    std::ostringstream factor;
    factor << scale;
    ASSERT_TRUE(start({first, second, third}, 3, Ready::managed, {{"QT_SCALE_FACTOR", factor.str()}}));

    // Each content area is the GIF's size in points: scale times its pixels
    // (to the nearest device pixel where that is not whole).
    const auto contentAtSize = [&](size_t i) {
        const auto client = x->clientGeometry(windows[i]);
        return client && std::abs(client->width - sizes[i].width * scale) <= 0.5
               && std::abs(client->height - sizes[i].height * scale) <= 0.5;
    };
    // Where the spiral puts them, worked out in points from the frames'
    // sizes. A centred window may stand on half a device pixel, which
    // rounds either way.
    const double heightInPoints = x->screenHeight() / scale;
    const auto toPoints = [&](const XRect& r) {
        return Rect{r.x / scale, heightInPoints - (r.y + r.height) / scale, r.width / scale, r.height / scale};
    };
    const Rect area = toPoints(x->workArea());
    const auto spiralPlaces = [&](const std::vector<XRect>& frames) {
        int64_t step = 0;
        std::vector<Rect> placed, expected;
        for (const XRect& frame : frames) {
            expected.push_back(spiralFrame(toPoints(frame).size(), placed, area, step));
            placed.push_back(toPoints(frame));
        }
        return expected;
    };
    const auto atSpiralPlace = [&](const Rect& actual, const Rect& expected) {
        return std::abs(actual.x - expected.x) <= 0.5 / scale && std::abs(actual.y - expected.y) <= 0.5 / scale;
    };

    // Until the window manager has framed all three where they were asked:
    // a window is first mapped at the nearest whole points, a device pixel
    // off, and only then moved to its exact place.
    std::vector<XRect> frames(3);
    const bool settled = waitUntil([&] {
        for (size_t i = 0; i < 3; ++i) {
            const auto frame = x->frameGeometry(windows[i]);
            if (!contentAtSize(i) || !frame)
                return false;
            frames[i] = *frame;
        }
        const std::vector<Rect> expected = spiralPlaces(frames);
        for (size_t i = 0; i < 3; ++i)
            if (!atSpiralPlace(toPoints(frames[i]), expected[i]))
                return false;
        return true;
    }, 10s);
    EXPECT_TRUE(settled) << ::testing::PrintToString(frames);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(contentAtSize(i)) << i << ": " << ::testing::PrintToString(x->clientGeometry(windows[i]));
    EXPECT_TRUE(touch(frames[0], frames[1]) && (touch(frames[2], frames[0]) || touch(frames[2], frames[1])))
        << ::testing::PrintToString(frames);
    EXPECT_FALSE(overlap(frames[0], frames[1]) || overlap(frames[0], frames[2]) || overlap(frames[1], frames[2]));
    const std::vector<Rect> expected = spiralPlaces(frames);
    for (size_t i = 0; i < 3; ++i) {
        const Rect actual = toPoints(frames[i]);
        EXPECT_NEAR(actual.x, expected[i].x, 0.5 / scale) << "window " << i;
        EXPECT_NEAR(actual.y, expected[i].y, 0.5 / scale) << "window " << i;
    }

    // At a whole multiple every GIF pixel is a square of exactly its colour.
    if (scale != std::floor(scale))
        return;
    const int k = int(scale);
    Screenshot shot;
    const bool sharp = waitUntil([&] {
        shot = x->captureWindow(windows[0]);
        if (shot.width != k * picture.width || shot.height != k * picture.height)
            return false;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) {
                const uint32_t c = picture.globalPalette[picture.frames[0].indices[size_t(y / k * picture.width + x / k)]];
                if (shot.at(x, y) != Rgb{uint8_t(c >> 16), uint8_t(c >> 8 & 0xFF), uint8_t(c & 0xFF)})
                    return false;
            }
        return true;
    }, 10s);
    EXPECT_TRUE(sharp) << "window shows " << shot.width << " x " << shot.height;
}

TEST_P(ScaledPlacement, AGifShrunkToFitBesideAnotherTouchesItToTheDevicePixel)
{
    // Two 400 x 250 GIFs: beside the first, centred, the second finds room
    // only shrunk (on 720 x 450 points at x2, 960 x 600 at x1.5), a size in
    // points that is no whole number of device pixels.
    const double scale = GetParam();
    const std::string first = test::writeAnimation("first.gif", 2, 20, 400, 250);
    const std::string second = test::writeAnimation("second.gif", 2, 20, 400, 250);
    std::ostringstream factor;
    factor << scale;
    ASSERT_TRUE(start({first, second}, 2, Ready::managed, {{"QT_SCALE_FACTOR", factor.str()}}));
    std::vector<XRect> frames(2);
    const bool settled = waitUntil([&] {
        for (size_t i = 0; i < 2; ++i) {
            const auto frame = x->frameGeometry(windows[i]);
            if (!frame)
                return false;
            frames[i] = *frame;
        }
        return touch(frames[0], frames[1]);
    }, 10s);
    EXPECT_TRUE(settled) << ::testing::PrintToString(frames);
    EXPECT_FALSE(overlap(frames[0], frames[1])) << ::testing::PrintToString(frames);
    const auto shrunk = x->clientGeometry(windows[1]);
    ASSERT_TRUE(shrunk);
    EXPECT_LT(shrunk->width, 400 * scale - 1);
    EXPECT_NEAR(double(shrunk->width) / shrunk->height, 400.0 / 250, 1.5 / shrunk->height);
    const XRect area = x->workArea();
    EXPECT_LE(frames[1].x + frames[1].width, area.x + area.width);
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledPlacement, ::testing::Values(2.0, 1.5),
                         [](const auto& info) { return info.param == 2.0 ? std::string("Twice") : std::string("OneAndAHalf"); });

} // namespace
} // namespace zarvel::xtest
