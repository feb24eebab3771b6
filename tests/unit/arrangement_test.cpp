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

TEST(SpiralArrangement, CentresTheFirstAndWindsTheOthersAroundItFromStepZero)
{
    const Rect screen{0, 0, 1440, 900};
    int64_t step = 7;
    const std::vector<Rect> frames =
        spiralArrangement({{400, 300}, {400, 300}, {400, 300}}, screen, step, 0.0);
    EXPECT_EQ(frames, (std::vector<Rect>{{520, 300, 400, 300},  // centred
                                         {920, 300, 400, 300},  // right of it
                                         {520, 0, 400, 300}})); // then below
    EXPECT_EQ(step, 2);
}

TEST(SpiralArrangement, NoWindowsLeaveTheStepAlone)
{
    int64_t step = 5;
    EXPECT_TRUE(spiralArrangement({}, Rect{0, 0, 1440, 900}, step, 0.0).empty());
    EXPECT_EQ(step, 5);
}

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
        {fittedFrameSize(*a, screen), fittedFrameSize(*c, screen)}, screen, step, 0.0, cascadeStep(*a));
    EXPECT_EQ(a->window().frame(), expected[0]);
    EXPECT_EQ(c->window().frame(), expected[1]);
    EXPECT_EQ(hidden->window().frame(), hiddenFrame);
    EXPECT_EQ(delegate->spiralStep(), 1);
}

} // namespace
} // namespace zarvel
