// What the source reports as changed between pictures: the window repaints
// only that, so too small a rectangle would leave stale pixels on screen.
#include "platform/gif/gif_source.h"
#include "tests/support/gif_writer.h"

#include <gtest/gtest.h>

namespace zarvel {
namespace {

// Each test opens its own source, because lastChange() depends on which frames were asked for
// before.
std::unique_ptr<platform::GifSource> deltaSource()
{
    test::GifSpec spec{40, 30, test::kLetterPalette, {}, true};
    // Arguments are left, top, width, rows parted by "|", and disposal, so "RRRR|RRRR" at width 4
    // covers 4 x 2 pixels.
    spec.frames = {test::letterFrame(0, 0, 4, "RRRR|RRRR", 1),       // 0
                   test::letterFrame(5, 6, 2, "BB|BB", 2),           // 1: restore background
                   test::letterFrame(20, 10, 3, "G.G", 1),           // 2
                   test::letterFrame(30, 25, 2, "WW", 3)};           // 3: restore previous
    return platform::GifSource::open(platform::GifBytes::inMemory(test::encodeGif(spec)));
}

TEST(FrameChange, InOrderOnlyTheDisposedAndDrawnRectanglesChange)
{
    auto source = deltaSource();
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->frame(0), nullptr);
    EXPECT_EQ(source->lastChange().since, -1);   // first picture: everything

    struct Case { int64_t index; int64_t since; QRect rect; };
    // QRect's | gives the bounding rectangle, gap included: for frame 1, (0, 0, 4, 2) and (5, 6,
    // 2, 2) give (0, 0, 7, 8). The previous frame's area counts even where its disposal is 1, as
    // for frames 0 and 2.
    const Case cases[] = {
        {1, 0, QRect(0, 0, 4, 2) | QRect(5, 6, 2, 2)},
        {2, 1, QRect(5, 6, 2, 2) | QRect(20, 10, 3, 1)},   // frame 1's area is cleared
        {3, 2, QRect(20, 10, 3, 1) | QRect(30, 25, 2, 1)},
    };
    for (const Case& c : cases) {
        ASSERT_NE(source->frame(c.index), nullptr);
        EXPECT_EQ(source->lastChange().since, c.since) << c.index;
        EXPECT_EQ(source->lastChange().rect, c.rect) << c.index;
    }
}

TEST(FrameChange, PicturesOutsideTheRectangleAreUnchanged)
{
    auto source = deltaSource();
    ASSERT_NE(source, nullptr);
    // The deep copy keeps this picture comparable whatever later frame() calls draw.
    QImage previous = source->frame(0)->copy();
    for (int64_t i = 1; i < source->count(); ++i) {
        const QImage current = source->frame(i)->copy();
        const QRect changed = source->lastChange().rect;
        for (int y = 0; y < current.height(); ++y)
            for (int x = 0; x < current.width(); ++x) {
                // Pixels inside may differ or not, so this catches a rectangle that is too small;
                // one that is too large fails only the exact comparison above.
                if (!changed.contains(x, y)) {
                    ASSERT_EQ(current.pixel(x, y), previous.pixel(x, y)) << i << " at " << x << "," << y;
                }
            }
        previous = current;
    }
}

TEST(FrameChange, JumpsAndRepeatsSayWhatTheyKnow)
{
    auto source = deltaSource();
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->frame(3), nullptr);
    // Asking again for the frame already current reports that same frame as the base, with nothing
    // to repaint.
    ASSERT_NE(source->frame(3), nullptr);
    EXPECT_EQ(source->lastChange().since, 3);
    EXPECT_TRUE(source->lastChange().rect.isEmpty());
    ASSERT_NE(source->frame(1), nullptr);   // backwards: redrawn from a restart point
    // -1 means no earlier picture can be built on, so everything needs repainting.
    EXPECT_EQ(source->lastChange().since, -1);
}

} // namespace
} // namespace zarvel
