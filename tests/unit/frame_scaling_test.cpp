#include "platform/x11/frame_scaler.h"
#include "platform/x11/scaling_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using zarvel::platform::FrameScaler;

namespace {

QImage noiseImage(QSize size, uint32_t seed)
{
    std::mt19937 random(seed);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            // Opaque or fully transparent, as GIF pixels are.
            image.setPixel(x, y, random() % 5 ? (0xFF000000u | (random() & 0xFFFFFF)) : 0u);
    return image;
}

QImage scaledWhole(FrameScaler scaler, const QImage& source)
{
    QImage out(scaler.to(), QImage::Format_ARGB32_Premultiplied);
    scaler.scale(source, out, QRect(QPoint(0, 0), scaler.to()));
    return out;
}

} // namespace

TEST(FrameScaling, RedrawingWhatAChangeReachesGivesTheWholeRedraw)
{
    // Whole multiples, enlarging, shrinking above and below half, one axis
    // stretched more than the other.
    const QSize from(40, 30);
    for (QSize to : {QSize(120, 90), QSize(200, 150), QSize(140, 105), QSize(57, 43), QSize(30, 22), QSize(13, 9),
                     QSize(40, 30), QSize(97, 31)}) {
        SCOPED_TRACE(testing::Message() << to.width() << " x " << to.height());
        FrameScaler scaler(from, to);
        QImage source = noiseImage(from, 1);
        QImage shown = scaledWhole(scaler, source);
        std::mt19937 random(2);
        for (int change = 0; change < 20; ++change) {
            const QRect changed(int(random() % 40), int(random() % 30), 1 + int(random() % 6), 1 + int(random() % 5));
            const QImage patch = noiseImage(changed.size(), 3 + change);
            for (int y = 0; y < patch.height(); ++y)
                for (int x = 0; x < patch.width(); ++x)
                    if (changed.x() + x < 40 && changed.y() + y < 30)
                        source.setPixel(changed.x() + x, changed.y() + y, patch.pixel(x, y));
            scaler.scale(source, shown, scaler.reach(changed & QRect(0, 0, 40, 30)));
            ASSERT_EQ(shown, scaledWhole(scaler, source)) << "after change " << change;
        }
    }
}

TEST(FrameScaling, WholeMultiplesAreSharpSquaresAndOtherScalesBlend)
{
    const QImage source = noiseImage(QSize(4, 3), 5);
    const QImage triple = scaledWhole(FrameScaler(source.size(), QSize(12, 9)), source);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(triple.pixel(x, y), source.pixel(x / 3, y / 3)) << x << ", " << y;

    // A black and a white pixel enlarged two and a half times: the middle of
    // the seam is grey, the outer pixels keep their colours.
    QImage pair(2, 1, QImage::Format_ARGB32_Premultiplied);
    pair.setPixel(0, 0, 0xFF000000u);
    pair.setPixel(1, 0, 0xFFFFFFFFu);
    const QImage wide = scaledWhole(FrameScaler(pair.size(), QSize(5, 1)), pair);
    EXPECT_EQ(wide.pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(wide.pixel(4, 0), 0xFFFFFFFFu);
    EXPECT_EQ(wide.pixel(2, 0), 0xFF808080u);

    // Shrunk to a quarter: the mean of the four pixels covered.
    QImage four(4, 1, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < 4; ++x)
        four.setPixel(x, 0, x < 3 ? 0xFFFFFFFFu : 0xFF000000u);
    const QImage one = scaledWhole(FrameScaler(four.size(), QSize(1, 1)), four);
    EXPECT_EQ(one.pixel(0, 0), 0xFFBFBFBFu);
}

TEST(FrameScaling, OneColourStaysThatColourAtEveryScale)
{
    // Full channels show any weight that does not add up or any channel
    // that spills into its neighbour; the sizes shrink up to 200 times, so
    // one output pixel averages hundreds of source pixels.
    const std::pair<QSize, QSize> scales[] = {
        {{40, 30}, {97, 31}},  {{40, 30}, {13, 9}},   {{200, 3}, {1, 1}},     {{3, 200}, {2, 1}},
        {{400, 300}, {7, 5}},  {{55, 47}, {1, 121}},  {{4096, 2}, {1395, 1}}, {{60, 60}, {120, 120}},
    };
    for (const uint32_t colour : {0xFFFFFFFFu, 0xFF00FF00u, 0xFFFF00FFu, 0xFF010203u, 0u}) {
        for (const auto& [from, to] : scales) {
            SCOPED_TRACE(testing::Message() << std::hex << colour << std::dec << ": " << from.width() << "x"
                                            << from.height() << " to " << to.width() << "x" << to.height());
            QImage source(from, QImage::Format_ARGB32_Premultiplied);
            source.fill(colour);
            const QImage out = scaledWhole(FrameScaler(from, to), source);
            QImage expected(to, QImage::Format_ARGB32_Premultiplied);
            expected.fill(colour);
            EXPECT_EQ(out, expected);
        }
    }
}

TEST(FrameScaling, ShrinkingByAWholeFactorGivesTheRoundedMeanOfEachBlock)
{
    // Factors whose rows and columns weigh one, two and four groups of four
    // source pixels; widths that are not multiples of the pixels or channels
    // done at a time; areas of any width and place, into a picture whose
    // other pixels must stay as they were.
    std::mt19937 random(7);
    for (const int factor : {4, 8, 16}) {
        for (const int width : {1, 3, 5, 9, 15, 17, 33}) {
            SCOPED_TRACE(testing::Message() << "factor " << factor << ", width " << width);
            const QSize to(width, 3);
            QImage source(to * factor, QImage::Format_ARGB32_Premultiplied);
            for (int y = 0; y < source.height(); ++y)
                for (int x = 0; x < source.width(); ++x)
                    source.setPixel(x, y, random());
            FrameScaler scaler(source.size(), to);
            for (int trial = 0; trial < 6; ++trial) {
                const int left = trial == 0 ? 0 : int(random() % unsigned(width));
                const int areaWidth = trial == 0 ? width : 1 + int(random() % unsigned(width - left));
                const QRect area(left, trial == 0 ? 0 : 1, areaWidth, trial == 0 ? 3 : 1);
                QImage out(to, QImage::Format_ARGB32_Premultiplied);
                out.fill(0x5A5A5A5Au);
                scaler.scale(source, out, area);
                for (int y = 0; y < to.height(); ++y) {
                    for (int x = 0; x < width; ++x) {
                        uint32_t expected = 0x5A5A5A5Au;
                        if (area.contains(x, y)) {
                            expected = 0;
                            for (int shift = 0; shift < 32; shift += 8) {
                                uint32_t sum = 0;
                                for (int j = 0; j < factor; ++j)
                                    for (int i = 0; i < factor; ++i)
                                        sum += source.pixel(x * factor + i, y * factor + j) >> shift & 0xFF;
                                const uint32_t blocks = uint32_t(factor * factor);
                                expected |= (sum + blocks / 2) / blocks << shift;
                            }
                        }
                        ASSERT_EQ(out.pixel(x, y), expected) << x << ", " << y << " in trial " << trial;
                    }
                }
            }
        }
    }
}

namespace {

// Bilinear interpolation in floating point, straight from the geometry:
// each output pixel's centre mapped into the source, clamped to its edge
// pixels, and the four pixels around it weighed by distance.
double bilinear(const QImage& source, QSize to, int x, int y, int shift)
{
    const auto around = [](int out, int from, int to) {
        const double centre = std::clamp((out + 0.5) * from / to - 0.5, 0.0, double(from - 1));
        const int low = std::min(int(centre), from - 2); // from is at least 2 here
        return std::pair{low, centre - low};
    };
    const auto [left, fx] = around(x, source.width(), to.width());
    const auto [top, fy] = around(y, source.height(), to.height());
    const auto channel = [&](int sx, int sy) {
        sx = std::min(sx, source.width() - 1);
        sy = std::min(sy, source.height() - 1);
        return double(source.pixel(sx, sy) >> shift & 0xFF);
    };
    return (1 - fy) * ((1 - fx) * channel(left, top) + fx * channel(left + 1, top))
           + fy * ((1 - fx) * channel(left, top + 1) + fx * channel(left + 1, top + 1));
}

} // namespace

TEST(FrameScaling, SmoothScalesAreBilinearWithinTwoLevels)
{
    // Shrinking above half, enlarging, and one axis alone; widths that are
    // and are not multiples of the pixels done at a time; the whole picture
    // and an area from an odd column on.
    const QSize from(61, 37);
    const QImage source = noiseImage(from, 9);
    for (const QSize to : {QSize(37, 22), QSize(45, 28), QSize(48, 30), QSize(91, 55), QSize(150, 92), QSize(40, 37),
                           QSize(61, 50)}) {
        for (const QRect area : {QRect(QPoint(0, 0), to), QRect(5, 3, to.width() - 7, to.height() / 2)}) {
            SCOPED_TRACE(testing::Message() << to.width() << " x " << to.height() << ", area from " << area.x());
            QImage out(to, QImage::Format_ARGB32_Premultiplied);
            out.fill(0x5A5A5A5Au);
            FrameScaler(from, to).scale(source, out, area);
            for (int y = 0; y < to.height(); ++y)
                for (int x = 0; x < to.width(); ++x) {
                    if (!area.contains(x, y)) {
                        ASSERT_EQ(out.pixel(x, y), 0x5A5A5A5Au) << x << ", " << y;
                        continue;
                    }
                    for (int shift = 0; shift < 32; shift += 8)
                        ASSERT_NEAR(double(out.pixel(x, y) >> shift & 0xFF), bilinear(source, to, x, y, shift), 2.0)
                            << x << ", " << y << ", bits from " << shift;
                }
        }
    }
}

TEST(FrameScaling, EveryKernelSetGivesThePortablePixels)
{
    // Each path (two rows and two columns, many rows and two columns, many
    // of both), over widths around the pixels and channels done at a time
    // and areas from odd columns, into a picture whose other pixels stay.
    const std::vector<const zarvel::platform::ScalingKernels*> sets = zarvel::platform::runnableScalingKernels();
    ASSERT_EQ(std::string(sets.front()->name), "portable");
    if (sets.size() == 1)
        GTEST_SKIP() << "this processor runs the portable kernels only";
    struct Case { QSize from, to; };
    const Case cases[] = {{{61, 37}, {45, 28}}, {{61, 37}, {150, 92}}, {{40, 30}, {57, 43}}, {{64, 96}, {37, 11}},
                          {{97, 61}, {13, 9}},  {{33, 17}, {31, 3}},   {{200, 8}, {23, 7}}, {{17, 200}, {15, 9}}};
    for (const Case& c : cases) {
        const QImage source = noiseImage(c.from, uint32_t(c.from.width() * 7 + c.to.width()));
        for (const QRect area : {QRect(QPoint(0, 0), c.to), QRect(3, 1, c.to.width() - 4, c.to.height() - 1)}) {
            FrameScaler scaler(c.from, c.to);
            QImage expected(c.to, QImage::Format_ARGB32_Premultiplied);
            expected.fill(0x5A5A5A5Au);
            scaler.scale(source, expected, area, *sets.front());
            for (const auto* set : sets) {
                QImage out(c.to, QImage::Format_ARGB32_Premultiplied);
                out.fill(0x5A5A5A5Au);
                scaler.scale(source, out, area, *set);
                EXPECT_EQ(out, expected) << set->name << ": " << c.from.width() << "x" << c.from.height() << " to "
                                         << c.to.width() << "x" << c.to.height() << " from column " << area.x();
            }
        }
    }
}
