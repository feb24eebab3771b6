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

// Around a centred 800 x 560 window only 320 points are free at each side and 170 above and below,
// so no neighbour fits. Each later frame moves by the 28 passed in: x 320, 348, 376 and y 170,
// 142, 114.
TEST(SpiralArrangement, WindowsThatFitNowhereAreCentredEachATitleBarFurtherDownAndRight)
{
    const Rect screen{0, 0, 1440, 900};
    int64_t step = 0;
    const std::vector<Rect> frames =
        spiralArrangement({{800, 560}, {800, 560}, {800, 560}}, screen, step, 0.0, 28);
    EXPECT_EQ(frames, (std::vector<Rect>{{320, 170, 800, 560},
                                         {348, 142, 800, 560},
                                         {376, 114, 800, 560}}));
    EXPECT_EQ(step, 2);
}

// The top edge is y plus height, so y has to change with the height. In the first case the top is
// 276 + 348 = 624, and the new height 540 + 28 = 568 puts y at 56.
TEST(RefittedFrame, KeepsTheLeftAndTopEdgesExactly)
{
    struct Case {
        const char* what;
        Rect old;
        Size size;
        Rect expected;
    };
    // A 1000 x 700 GIF on a usable area of 1440 x 900, with a 28-point title bar.
    const Size content = fittedContentSize({1000, 700}, Rect{0, 0, 1440, 900});
    // The width 771.43 is 540 x 1000 / 700, left unrounded. The last case has its top at 150, so a
    // height of 400 takes y down to -250.
    const Case cases[] = {
        {"grows right and down", {480, 276, 480, 348}, {content.width, content.height + 28},
         {480, 56, 771.4285714285714, 568}},
        {"shrinks up and left", {100, 500, 600, 400}, {50, 40}, {100, 860, 50, 40}},
        {"may reach past the screen", {1000, 50, 200, 100}, {600, 400}, {1000, -250, 600, 400}},
    };
    for (const Case& c : cases) {
        const Rect r = refittedFrame(c.old, c.size);
        EXPECT_EQ(r, c.expected) << c.what;
        EXPECT_EQ(r.minX(), c.old.minX()) << c.what;
        EXPECT_EQ(r.maxY(), c.old.maxY()) << c.what;
    }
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
    // Worked out from the two visible windows alone, so a hidden window that still took up a place
    // in the spiral would shift the second frame.
    const std::vector<Rect> expected = spiralArrangement(
        {fittedFrameSize(*a, screen), fittedFrameSize(*c, screen)}, screen, step, 0.0, cascadeStep(*a));
    EXPECT_EQ(a->window().frame(), expected[0]);
    EXPECT_EQ(c->window().frame(), expected[1]);
    EXPECT_EQ(hidden->window().frame(), hiddenFrame);
    // Two visible windows end at step 1, although three were placed before.
    EXPECT_EQ(delegate->spiralStep(), 1);
}

} // namespace
} // namespace zarvel
