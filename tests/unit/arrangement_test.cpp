// Rebuilding the spiral and refitting one window to a new GIF.
#include "layout/arrangement.h"
#include "layout/fitted_size.h"
#include "main/app_delegate.h"
#include "tests/support/geometry_print.h"
#include "tests/support/gif_writer.h"
#include "viewer/gif_window.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace zarvel {
namespace {

// Coordinates grow upwards, so the window below has the smaller y. The first frame is centred at
// (1440 - 400) / 2 = 520 and (900 - 300) / 2 = 300.
TEST(SpiralArrangement, CentresTheFirstAndWindsTheOthersAroundItFromStepZero)
{
    const Rect screen{0, 0, 1440, 900};
    // A leftover step that must not matter: the rebuild starts counting again from zero.
    int64_t step = 7;
    const std::vector<Rect> frames =
        spiralArrangement({{400, 300}, {400, 300}, {400, 300}}, screen, step, 0.0);
    EXPECT_EQ(frames, (std::vector<Rect>{{520, 300, 400, 300},  // centred
                                         {920, 300, 400, 300},  // right of it
                                         {520, 0, 400, 300}})); // then below
    // The centred window uses no step, so three windows end at 2.
    EXPECT_EQ(step, 2);
}

// An empty list must not reset the step to zero either, as a rebuild with windows would.
TEST(SpiralArrangement, NoWindowsLeaveTheStepAlone)
{
    int64_t step = 5;
    EXPECT_TRUE(spiralArrangement({}, Rect{0, 0, 1440, 900}, step, 0.0).empty());
    EXPECT_EQ(step, 5);
}

TEST(SpiralArrangement, WindowsThatDoNotFitAtTheirSizeAllShrinkToTheLargestCommonScale)
{
    // Three 800 x 532 contents under a 28-point title bar on 1440 x 900: at
    // scale 0.6 (480 x 347.2) the second fits right of the first, the third
    // left of it (below would need 0.511); any larger, the second fits on no side.
    const Rect screen{0, 0, 1440, 900};
    int64_t step = 0;
    const std::vector<Rect> frames =
        spiralArrangement({{800, 560}, {800, 560}, {800, 560}}, screen, step, 0.0, {{0, 28}, 28});
    ASSERT_EQ(frames.size(), 3u);
    for (const Rect& r : frames) {
        EXPECT_EQ(r.size(), frames[0].size());
        EXPECT_LE(r.width, 480);
        EXPECT_NEAR(r.width, 480, 800 * 0.01);
        EXPECT_NEAR((r.height - 28) / r.width, 532.0 / 800, 1e-12);
    }
    EXPECT_EQ(frames[0].midX(), 720);
    EXPECT_EQ(frames[1].minX(), frames[0].maxX());
    EXPECT_EQ(frames[2].maxX(), frames[0].minX());
    EXPECT_EQ(step, 2);
}

TEST(SpiralArrangement, CommonScaleTable)
{
    struct Case {
        const char* what;
        std::vector<Size> sizes;
        double scale;  // of the content, as found to within 1 %
    };
    const Rect screen{0, 0, 1000, 800};
    const Decoration none{};
    const Case cases[] = {
        // They fit as they are: not enlarged.
        {"room for all", {{300, 200}, {300, 200}, {300, 200}}, 1},
        // Below the first, centred one, the second has 400 - 350 s of
        // height for its 700 s; beside it, 500 - 450 s of width for 900 s.
        {"two large ones, one below the other", {{900, 700}, {900, 700}}, 400.0 / 1050},
        // At a third, 366.7 x 300 beside a centred one: no room on any side,
        // so they stay at a third and the second goes where it hides least.
        {"larger than the screen", {{1100, 900}, {1100, 900}}, 1.0 / 3},
        // A 60 x 30 content is not made smaller than 16 on its short side.
        {"a small one among large ones keeps its floor", {{1100, 900}, {1100, 900}, {60, 30}}, 1.0 / 3},
    };
    for (const Case& c : cases) {
        int64_t step = 0;
        const std::vector<Rect> frames = spiralArrangement(c.sizes, screen, step, 0.0, none);
        ASSERT_EQ(frames.size(), c.sizes.size()) << c.what;
        for (size_t i = 0; i < frames.size(); ++i) {
            const double scale = std::max(c.scale, shrinkFloor(c.sizes[i]));
            EXPECT_LE(frames[i].width, c.sizes[i].width * scale + 1e-9) << c.what << " " << i;
            EXPECT_GE(frames[i].width, c.sizes[i].width * (scale - 0.01)) << c.what << " " << i;
        }
        EXPECT_EQ(step, int64_t(c.sizes.size()) - 1) << c.what;
    }
}

TEST(RefittedFrame, KeepsTheTopLeftCornerUnlessThatLeavesTheUsableArea)
{
    struct Case {
        const char* what;
        Rect old;
        Size size;
        Rect expected;
    };
    const Rect area{0, 0, 1440, 900};
    // A 1000 x 700 GIF on a usable area of 1440 x 900, with a 28-point title bar.
    const Size content = fittedContentSize({1000, 700}, area);
    const Case cases[] = {
        {"grows right and down", {480, 276, 480, 348}, {content.width, content.height + 28},
         {480, 56, 771.4285714285714, 568}},
        {"shrinks up and left", {100, 500, 600, 400}, {50, 40}, {100, 860, 50, 40}},
        {"edges on the area's right and bottom edges stay", {840, 200, 200, 200}, {600, 400},
         {840, 0, 600, 400}},
        {"past the right edge: moved left just enough", {1000, 500, 200, 100}, {600, 100},
         {840, 500, 600, 100}},
        {"past the bottom edge: moved up just enough", {100, 50, 200, 100}, {200, 400},
         {100, 0, 200, 400}},
        {"past both: moved left and up", {1300, 50, 100, 100}, {1154, 300}, {286, 0, 1154, 300}},
        {"wider than the area: left edge on the area's", {300, 500, 200, 100}, {1500, 100},
         {0, 500, 1500, 100}},
        {"taller than the area: top edge on the area's", {100, 200, 200, 100}, {200, 1000},
         {100, -100, 200, 1000}},
        {"already left of the area: not moved right", {-50, 500, 200, 100}, {300, 100},
         {-50, 500, 300, 100}},
        {"already above the area: not moved down", {100, 800, 200, 150}, {200, 300},
         {100, 650, 200, 300}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refittedFrame(c.old, c.size, area), c.expected) << c.what;
    // An area that does not start at the origin: a second monitor with a panel.
    const Rect right{1440, 40, 1920, 1040};
    EXPECT_EQ(refittedFrame({1900, 300, 200, 200}, {800, 600}, right), (Rect{1900, 40, 800, 600}));
    EXPECT_EQ(refittedFrame({3000, 900, 200, 180}, {2000, 100}, right), (Rect{1440, 980, 2000, 100}));
}

// Each test gets a fresh delegate, so windows and steps from one test don't reach the next.
class ArrangeAll : public ::testing::Test {
protected:
    std::shared_ptr<GifWindow> placedWindow()
    {
        const auto gw = delegate->makeWindow();
        delegate->place(*gw);
        return gw;
    }
    std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
};

TEST_F(ArrangeAll, WithNoVisibleWindowNothingChangesNotEvenTheStep)
{
    const auto a = placedWindow();
    const auto b = placedWindow();
    // Two windows placed: the first is centred and the second takes step 1. A rebuild that wrongly
    // ran would show as a different step or frame.
    ASSERT_EQ(delegate->spiralStep(), 1);
    a->window().widget()->hide();
    b->window().widget()->hide();
    delegate->arrangeGrid();
    EXPECT_EQ(delegate->spiralStep(), 1);
}

TEST_F(ArrangeAll, MovesOnlyVisibleWindowsFirstOneCentred)
{
    const auto a = placedWindow();
    const auto hidden = placedWindow();
    const auto c = placedWindow();
    hidden->window().widget()->hide();
    const Rect hiddenFrame = hidden->window().frame();
    // Moved away by hand; the rebuild puts it back.
    a->window().setFrame(Rect{3, 4, a->window().frame().width, a->window().frame().height});

    delegate->arrangeGrid();
    const Rect screen = *spiralScreen(delegate->gifWindows());
    int64_t step = 0;
    const std::vector<Rect> expected = spiralArrangement(
        {fittedFrameSize(*a, screen), fittedFrameSize(*c, screen)}, screen, step, 0.0, decorationOf(*a));
    // To the pixel: sizes shrunk to a common scale are not whole.
    for (const auto& [gw, want] : {std::pair{a, expected[0]}, std::pair{c, expected[1]}}) {
        const Rect got = gw->window().frame();
        EXPECT_NEAR(got.minX(), want.minX(), 0.5) << ::testing::PrintToString(got);
        EXPECT_NEAR(got.maxX(), want.maxX(), 0.5) << ::testing::PrintToString(got);
        EXPECT_NEAR(got.minY(), want.minY(), 0.5) << ::testing::PrintToString(got);
        EXPECT_NEAR(got.maxY(), want.maxY(), 0.5) << ::testing::PrintToString(got);
    }
    EXPECT_EQ(hidden->window().frame(), hiddenFrame);
    EXPECT_EQ(delegate->spiralStep(), 1);
}

} // namespace
} // namespace zarvel
