// Mending the size hints the toolkit writes: the size increment goes, and the
// content's ratio is kept so that a window manager comparing in single
// precision still lets the exact size through.
#include "platform/x11/size_hints.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace zarvel::platform {
namespace {

SizeHints writtenByToolkit()
{
    SizeHints h;
    h.flags = (1u << 4) | (1u << 5) | SizeHints::incrementFlag | SizeHints::baseSizeFlag;
    h.minWidth = 16;
    h.minHeight = 16;
    h.maxWidth = 16777215;
    h.maxHeight = 16777215;
    h.widthIncrement = 2;
    h.heightIncrement = 2;
    h.baseWidth = 4;
    h.baseHeight = 6;
    h.gravity = 1;
    return h;
}

// Whether a window manager that divides in single precision lets this
// content size through the hints' bounds.
bool floatComparisonAdmits(const SizeHints& h, uint32_t width, uint32_t height)
{
    const float ratio = float(width) / float(height);
    return float(h.minAspectNumerator) / float(h.minAspectDenominator) <= ratio
        && ratio <= float(h.maxAspectNumerator) / float(h.maxAspectDenominator);
}

TEST(SizeHints, TheRatioIsBracketedSoExactSizesPassAndOthersDoNot)
{
    struct Case { uint32_t width, height; };
    const Case cases[] = {{120, 100}, {100, 120}, {1, 1}, {75, 50}, {65535, 1}, {1, 65535}, {65535, 65534}};
    for (const Case& c : cases) {
        const SizeHints h = mendedSizeHints(writtenByToolkit(), Size{double(c.width), double(c.height)});
        EXPECT_EQ(h.flags & SizeHints::incrementFlag, 0u) << c.width << "x" << c.height;
        EXPECT_NE(h.flags & SizeHints::aspectFlag, 0u) << c.width << "x" << c.height;
        EXPECT_NE(h.flags & SizeHints::baseSizeFlag, 0u) << c.width << "x" << c.height;
        // The base size is taken off before the ratio: none of the area is set aside.
        EXPECT_EQ(h.baseWidth, 0u);
        EXPECT_EQ(h.baseHeight, 0u);
        // Every field fits the signed 32 bits the protocol gives it.
        for (const uint32_t v : {h.minAspectNumerator, h.minAspectDenominator, h.maxAspectNumerator,
                                 h.maxAspectDenominator})
            EXPECT_LE(v, uint32_t(std::numeric_limits<int32_t>::max())) << c.width << "x" << c.height;
        // Exactly, the bounds lie either side of the ratio...
        const double ratio = double(c.width) / c.height;
        EXPECT_LT(double(h.minAspectNumerator) / h.minAspectDenominator, ratio) << c.width << "x" << c.height;
        EXPECT_GT(double(h.maxAspectNumerator) / h.maxAspectDenominator, ratio) << c.width << "x" << c.height;
        // ...and in single precision they still admit the exact size.
        EXPECT_TRUE(floatComparisonAdmits(h, c.width, c.height)) << c.width << "x" << c.height;
    }
    // A pixel off either way is outside the bounds.
    const SizeHints h = mendedSizeHints(writtenByToolkit(), Size{120, 100});
    EXPECT_FALSE(floatComparisonAdmits(h, 120, 99));
    EXPECT_FALSE(floatComparisonAdmits(h, 121, 100));
}

TEST(SizeHints, WithoutARatioNoneIsLeftAndTheRestIsAsWritten)
{
    SizeHints written = writtenByToolkit();
    written.flags |= SizeHints::aspectFlag;
    for (const std::optional<Size> aspect : {std::optional<Size>(), std::optional<Size>(Size{0, 10})}) {
        const SizeHints h = mendedSizeHints(written, aspect);
        EXPECT_EQ(h.flags & (SizeHints::aspectFlag | SizeHints::incrementFlag), 0u);
        SizeHints expected = written;
        expected.flags = h.flags;
        EXPECT_EQ(h, expected);
    }
    // With a ratio too, what the toolkit wrote besides is kept.
    const SizeHints h = mendedSizeHints(written, Size{4, 3});
    EXPECT_EQ(h.flags & ((1u << 4) | (1u << 5)), (1u << 4) | (1u << 5));
    EXPECT_EQ(h.minWidth, 16u);
    EXPECT_EQ(h.maxHeight, 16777215u);
    EXPECT_EQ(h.gravity, 1u);
}

} // namespace
} // namespace zarvel::platform
