#include "layout/fitted_size.h"

#include "tests/support/geometry_print.h"

#include <gtest/gtest.h>

namespace zarvel {
namespace {

struct FitCase {
    const char* name;
    Size gif;
    Size expected;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class FittedContentSize : public ::testing::TestWithParam<FitCase> {};

// All on a usable area of 1440 x 900, so at most 864 x 540 of content.
TEST_P(FittedContentSize, ScalesDownToSixtyPercentAndUpOnlyToAUsableSize)
{
    const FitCase& c = GetParam();
    const Size fitted = fittedContentSize(c.gif, Rect{0, 0, 1440, 900});
    EXPECT_DOUBLE_EQ(fitted.width, c.expected.width);
    EXPECT_DOUBLE_EQ(fitted.height, c.expected.height);
}

INSTANTIATE_TEST_SUITE_P(
    OnUsableArea1440x900, FittedContentSize,
    ::testing::Values(
        FitCase{"SmallKeepsItsSize", {480, 320}, {480, 320}},
        // Height-bound: scale 540 / 700, not rounded.
        FitCase{"HeightLimits", {1000, 700}, {771.4285714285714, 540}},
        // Width-bound: scale 0.432.
        FitCase{"WidthLimits", {2000, 200}, {864, 86.4}},
        FitCase{"TallHeightLimits", {300, 2000}, {81, 540}},
        FitCase{"ExactlyAtTheLimitStays", {864, 540}, {864, 540}},
        FitCase{"SixteenIsNotEnlarged", {16, 40}, {16, 40}},
        // Below 16 points a side is raised to 16, proportions kept.
        FitCase{"TinyGrowsToSixteen", {1, 1}, {16, 16}},
        FitCase{"ThinStripGrowsWithItsProportions", {50, 1}, {800, 16}},
        FitCase{"ScaledBelowSixteenGrowsBack", {3000, 40}, {1200, 16}},
        // Kept proportions would not fit the area: only the short side grows.
        FitCase{"WiderThanTheScreenAtSixteen", {100, 1}, {100, 16}},
        FitCase{"LongestPossibleStrip", {65535, 1}, {864, 16}},
        FitCase{"TallestPossibleStrip", {1, 65535}, {16, 540}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FittedContentSizeScreen, UsesTheGivenAreaNotItsOrigin)
{
    // An offset usable area (a panel on the left, a second screen) only
    // changes the result through its width and height.
    EXPECT_EQ(fittedContentSize({2000, 200}, Rect{1920, 30, 1440, 900}), (Size{864, 86.4}));
    EXPECT_EQ(fittedContentSize({1000, 1000}, Rect{0, 0, 1000, 500}), (Size{300, 300}));
}

} // namespace
} // namespace zarvel
