// Zoom steps by whole multiples and fractions, and the frames they give a
// window on its screen.
#include "layout/zooming.h"
#include "tests/support/geometry_print.h"
#include "viewer/zoom.h"

#include <gtest/gtest.h>

#include <optional>

namespace zarvel {

// Beside Zoom itself, where GoogleTest looks for it.
void PrintTo(const Zoom& z, std::ostream* os)
{
    *os << z.multiple << "/" << z.fraction;
}

namespace {

// Steps taken from a chosen zoom depend on that zoom alone, while steps from a fitted window start
// at the scale it is shown at.
TEST(ZoomSteps, WholeMultiplesAboveOneAndFractionsBelow)
{
    // `current` is empty for a fitted window, and only then does `shown` count: rows with a zoom
    // pass 0 there. `by` is +1 for larger, -1 for smaller.
    struct Row {
        const char* what;
        std::optional<Zoom> current;
        double shown;
        int by;
        Zoom expected;
    };
    // From 2.67 the neighbours are 3 and 2, but below 1x larger skips the fractions: 0.37 goes to
    // 1x, whereas a chosen 1/3 goes to 1/2. The 1e-12 rows need a tolerance, since an exact
    // comparison would step from 0.5 + 1e-12 down to 1/2, no visible change. A scale of 0 steps as
    // 1x does.
    const Row rows[] = {
        {"fitted below 1x, larger: 1x first", std::nullopt, 0.37, +1, {1, 1}},
        {"fitted at a fraction, larger: 1x as well", std::nullopt, 0.5, +1, {1, 1}},
        {"fitted at 1x, larger", std::nullopt, 1.0, +1, {2, 1}},
        {"fitted a hair off 1x, larger", std::nullopt, 1.0 - 1e-12, +1, {2, 1}},
        {"fitted between multiples, larger", std::nullopt, 2.67, +1, {3, 1}},
        {"fitted between multiples, smaller", std::nullopt, 2.67, -1, {2, 1}},
        {"fitted at 2x, smaller", std::nullopt, 2.0, -1, {1, 1}},
        {"fitted at 1x, smaller", std::nullopt, 1.0, -1, {1, 2}},
        {"fitted below 1x, smaller: the next fraction below", std::nullopt, 0.4, -1, {1, 3}},
        {"fitted at 1/2 (a hair over), smaller", std::nullopt, 0.5 + 1e-12, -1, {1, 3}},
        {"fitted at 1/2 (a hair under), smaller", std::nullopt, 0.5 - 1e-12, -1, {1, 3}},
        {"2x, larger", Zoom{2, 1}, 0, +1, {3, 1}},
        {"3x, smaller", Zoom{3, 1}, 0, -1, {2, 1}},
        {"1x, smaller", Zoom{1, 1}, 0, -1, {1, 2}},
        {"1/2, smaller", Zoom{1, 2}, 0, -1, {1, 3}},
        {"1/3, larger", Zoom{1, 3}, 0, +1, {1, 2}},
        {"1/2, larger", Zoom{1, 2}, 0, +1, {1, 1}},
        {"no content to measure, larger", std::nullopt, 0.0, +1, {2, 1}},
    };
    // EXPECT, unlike ASSERT, lets the remaining rows run after a failure, and `what` names the row
    // that failed.
    for (const Row& row : rows)
        EXPECT_EQ(nextZoom(row.current, row.shown, row.by), row.expected) << row.what;
}

TEST(ShownScale, AContentWithinAPointOfAWholeMultipleOrFractionIsAtIt)
{
    struct Row {
        const char* what;
        Size content;
        Size gif;
        double expected;
    };
    // Snapping is measured in points, not as a ratio: 198.6667 is 0.3333 short of 199, so the
    // scale is 1 and not 0.998. Both sides must be near: 641.5 x 398.5 is 1.5 too wide for 2x, so
    // the smaller ratio, 398.5 / 199, stays as it is.
    const Row rows[] = {
        {"1x, 199 rows a device pixel short at x1.5", {320, 198.6667}, {320, 199}, 1},
        {"2x exactly", {640, 398}, {320, 199}, 2},
        {"3x, a device pixel over at x1.5", {960.6667, 597}, {320, 199}, 3},
        {"1/2, half points rounded down", {160, 99}, {320, 199}, 0.5},
        {"between multiples: as it is", {480, 298.5}, {320, 199}, 1.5},
        {"fitted below 1x: as it is", {864, 540}, {1280, 800}, 0.675},
        {"the smaller side decides", {700, 398}, {320, 199}, 2},
        {"off by more than a point on one side", {641.5, 398.5}, {320, 199}, 398.5 / 199},
        {"off by more than a point on both", {642, 400}, {320, 199}, 642.0 / 320},
    };
    for (const Row& row : rows)
        EXPECT_DOUBLE_EQ(shownScale(row.content, row.gif), row.expected) << row.what;
}

// `y` grows upwards, so keeping the top left corner means keeping y + height. At 2x, 100 x 80
// becomes 200 x 160, or 202 x 185 with decorations; the old top is 600 + 105 = 705, hence y = 705
// - 185 = 520.
TEST(ZoomedFrame, TakenWhereItFitsTheUsableAreaCornerKeptOrMovedJustInside)
{
    // openbox's frame: 1 + 1 wide, 20 + 5 high; a usable area of 1440 x 900
    // above a 30-point panel.
    const Size decorations{2, 25};
    const Rect area{0, 30, 1440, 870};
    struct Row {
        const char* what;
        Rect old;
        Size gif;
        Zoom zoom;
        std::optional<Rect> expected;
    };
    // Limits are inclusive: 845 + 25 fills the 870 exactly, 846 does not fit. Moves stop at the
    // edge: 1440 - 202 = 1238, and y = 205 - 185 = 20 is raised to 30. The minimum of 16 applies
    // to the content without decorations.
    const Row rows[] = {
        {"2x, corner kept", {100, 600, 102, 105}, {100, 80}, {2, 1}, Rect{100, 520, 202, 185}},
        {"3x, corner kept", {100, 600, 102, 105}, {100, 80}, {3, 1}, Rect{100, 440, 302, 265}},
        {"1/2", {100, 600, 102, 105}, {100, 80}, {1, 2}, Rect{100, 640, 52, 65}},
        {"past the right edge: moved left just enough", {1300, 600, 102, 105}, {100, 80}, {2, 1},
         Rect{1238, 520, 202, 185}},
        {"past the bottom: moved up just enough", {100, 100, 102, 105}, {100, 80}, {2, 1},
         Rect{100, 30, 202, 185}},
        {"exactly the area's height", {0, 30, 402, 325}, {400, 845}, {1, 1}, Rect{0, 30, 402, 870}},
        {"a point too high for the area", {0, 30, 402, 325}, {400, 846}, {1, 1}, std::nullopt},
        {"too wide for the area", {0, 30, 402, 325}, {480, 100}, {3, 1}, std::nullopt},
        {"1/3 of 40 x 30 is under 16 a side", {100, 600, 42, 55}, {40, 30}, {1, 3}, std::nullopt},
        {"1/2 of 40 x 32 is 16 a side", {100, 600, 42, 57}, {40, 32}, {1, 2}, Rect{100, 616, 22, 41}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(zoomedFrame(row.old, row.gif, row.zoom, decorations, area), row.expected) << row.what;
}

} // namespace
} // namespace zarvel
