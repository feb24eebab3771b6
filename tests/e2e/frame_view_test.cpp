// What the frame view shows of a delta-coded GIF in the real binary after
// partial repaints, at any scale.
#include "tests/support/animation_fixtures.h"
#include "tests/support/gif_writer.h"
#include "tests/support/started_zarvel.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

namespace zarvel::xtest {
namespace {

class FrameViewE2e : public ZarvelTest {
protected:
    // Asks for a client size as a user dragging the corner would, and waits
    // until the window has it.
    bool resizeTo(WindowId w, int width, int height)
    {
        if (!runCommand({"xdotool", "windowsize", std::to_string(w), std::to_string(width), std::to_string(height)})
                 .status.success())
            return false;
        return waitUntil([&] {
            const auto g = x->clientGeometry(w);
            return g && g->width == width && g->height == height;
        }, 5s);
    }

};

// Small patches with edges of strong contrast moving over a still
// background, each frame drawing only its patch: every frame after the
// first is a partial repaint. Frame 0 stays two seconds, long enough to
// resize the window before the patches come; the last stays ten minutes, so
// the animation comes to rest without a key press.
test::GifSpec movingPatches(int width, int height, int frames, uint32_t seed)
{
    std::mt19937 random(seed);
    test::GifSpec spec{width, height, {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF,
                                       0xFF00FF},
                       {}, true};
    test::GifFrameSpec background;
    background.width = width;
    background.height = height;
    for (int i = 0; i < width * height; ++i)
        background.indices.push_back(uint8_t((i / width + i % width) / 6 % 2 ? 4 : 3));
    background.delayCentiseconds = 200;
    spec.frames.push_back(background);
    for (int i = 1; i < frames; ++i) {
        test::GifFrameSpec f;
        f.width = 3 + int(random() % 8);
        f.height = 3 + int(random() % 8);
        f.left = int(random() % uint32_t(width - f.width));
        f.top = int(random() % uint32_t(height - f.height));
        for (int p = 0; p < f.width * f.height; ++p)
            f.indices.push_back(uint8_t(p % 3 == 0 ? 1 : 2 + i % 4));
        f.disposal = 1 + i % 2; // keep, or restore to the background colour
        f.delayCentiseconds = i + 1 < frames ? 6 : 60000;
        spec.frames.push_back(std::move(f));
    }
    return spec;
}

size_t differingPixels(const Screenshot& a, const Screenshot& b)
{
    if (a.width != b.width || a.height != b.height)
        return a.pixels.size() + b.pixels.size();
    size_t count = 0;
    int x0 = a.width, y0 = a.height, x1 = -1, y1 = -1;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        if (a.pixels[i] == b.pixels[i])
            continue;
        ++count;
        const int x = int(i % size_t(a.width)), y = int(i / size_t(a.width));
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    if (count)
        std::fprintf(stderr, "differ within (%d, %d)-(%d, %d) of %d x %d\n", x0, y0, x1, y1, a.width, a.height);
    return count;
}

TEST_F(FrameViewE2e, EnlargedWindowShowsWhatAFullRepaintShows)
{
    const int width = 80, height = 60;
    const std::string gif = test::writeTempFile("patches.gif", test::encodeGif(movingPatches(width, height, 24, 3)));
    // Whole multiples are drawn as sharp squares, other scales smoothed,
    // which reaches further than the changed pixels.
    for (double scale : {3.0, 3.5, 5.0}) {
        SCOPED_TRACE(scale);
        ASSERT_TRUE(start({gif}, 1, Ready::managed));
        const WindowId w = windows[0];
        const int scaledWidth = int(std::lround(width * scale)), scaledHeight = int(std::lround(height * scale));
        ASSERT_TRUE(resizeTo(w, scaledWidth, scaledHeight));
        // Frame 0 takes two seconds, the 23 patches 1.4 s more.
        std::this_thread::sleep_for(4s);
        const Screenshot partial = x->captureWindow(w);

        // A resize repaints every pixel; back at the same size it must show
        // the same.
        ASSERT_TRUE(resizeTo(w, scaledWidth + 40, scaledHeight + 30));
        ASSERT_TRUE(resizeTo(w, scaledWidth, scaledHeight));
        std::this_thread::sleep_for(300ms);
        const Screenshot full = x->captureWindow(w);
        ASSERT_FALSE(full.empty());
        EXPECT_EQ(differingPixels(partial, full), 0u);
        app->terminate();
    }
}

TEST_F(FrameViewE2e, OnADoubledScreenEachGifPixelIsASharpSquare)
{
    // At QT_SCALE_FACTOR=2 the GIF keeps its size in logical pixels: every
    // pixel covers two by two device pixels of exactly its colour.
    const int width = 40, height = 30;
    const test::GifSpec spec = test::randomColours(width, height, 4);
    const std::string gif = test::writeTempFile("sharp.gif", test::encodeGif(spec));
    ASSERT_TRUE(start({gif}, 1, Ready::managed, {{"QT_SCALE_FACTOR", "2"}}));
    Screenshot shot;
    const bool sharp = waitUntil([&] {
        shot = x->captureWindow(windows[0]);
        if (shot.width != 2 * width || shot.height != 2 * height)
            return false;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) {
                const uint32_t c = spec.globalPalette[spec.frames[0].indices[size_t(y / 2 * width + x / 2)]];
                if (shot.at(x, y) != Rgb{uint8_t(c >> 16), uint8_t(c >> 8 & 0xFF), uint8_t(c & 0xFF)})
                    return false;
            }
        return true;
    }, 10s);
    EXPECT_TRUE(sharp) << "window shows " << shot.width << " x " << shot.height;
}

} // namespace
} // namespace zarvel::xtest
