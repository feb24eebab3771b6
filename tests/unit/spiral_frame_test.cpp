#include "layout/spiral_frame.h"
#include "layout/spiral_search.h"

#include "tests/support/geometry_print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace zarvel {
namespace {

const Rect kScreen{0, 0, 1440, 900};

// Five windows placed one after another on 1440 x 900, each against the frames
// returned before it. A is a 480 x 320 content area under a 28-point title bar;
// the anchor is always A, centred at (720, 450).
TEST(SpiralFrame, WindsFiveWindowsAroundTheFirst)
{
    struct Step {
        const char* window;
        Size size;
        int64_t stepAfter;
        Rect expected;
    };
    const Step steps[] = {
        // Nothing to place against: centred, and the counter restarts.
        {"A", {480, 348}, 0, {480, 276, 480, 348}},
        // Right of A: both candidates fit at the same distance; the first
        // (top edges aligned) wins the tie.
        {"B", {400, 300}, 1, {960, 324, 400, 300}},
        // Below A leaves the screen; below B both candidates coincide.
        {"C", {400, 300}, 2, {960, 24, 400, 300}},
        // Left of A fits, but left of C (bottom-aligned) is nearer to A.
        {"D", {300, 200}, 3, {660, 24, 300, 200}},
        // Above A: both fit at equal distance, the left-aligned one first.
        {"E", {300, 200}, 4, {480, 624, 300, 200}},
    };

    int64_t spiralStep = 7; // any value: the first placement resets it
    std::vector<Rect> placed;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.window);
        const Rect r = spiralFrame(s.size, placed, kScreen, spiralStep);
        EXPECT_EQ(r, s.expected);
        EXPECT_EQ(spiralStep, s.stepAfter);
        placed.push_back(r);
    }
}

TEST(SpiralFrame, NoRoomOnTheFirstSideMovesToTheNextAndAdvancesOnce)
{
    // Both right candidates end at x = 1040, past the screen; below A both fit
    // at 312.252 and the first (right edges aligned) wins.
    int64_t spiralStep = 0;
    const Rect r = spiralFrame({300, 250}, {{260, 276, 480, 348}}, {0, 0, 1000, 900}, spiralStep);
    EXPECT_EQ(r, (Rect{440, 26, 300, 250}));
    EXPECT_EQ(spiralStep, 1);
}

// With screen (0, 0, 1000, 800) and A = (260, 226, 480, 348), a window of
// 600 x 500 fits on no side: 260 points are left right and left of A, 226
// below and above it. Shrunk, proportions kept, it takes the largest size that
// fits on any side, on the first side in the turning order that offers it.
struct ShrinkCase {
    const char* name;
    Decoration decoration;
    int64_t stepBefore;
    Rect expected;
};

void PrintTo(const ShrinkCase& c, std::ostream* os) { *os << c.name; }

class SpiralFrameShrink : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(SpiralFrameShrink, TakesTheLargestSizeThatFitsBesideTheOthers)
{
    const ShrinkCase& c = GetParam();
    int64_t spiralStep = c.stepBefore;
    const Rect r = spiralFrame({600, 500}, {{260, 226, 480, 348}}, {0, 0, 1000, 800}, spiralStep, 0.0, c.decoration);
    // To a quarter of a point, never larger than what fits.
    EXPECT_LE(r.width, c.expected.width);
    EXPECT_NEAR(r.width, c.expected.width, 0.25);
    EXPECT_NEAR(r.minX(), c.expected.minX(), 0.25);
    EXPECT_NEAR(r.maxY(), c.expected.maxY(), 0.25);
    EXPECT_NEAR(r.height, c.expected.height, 0.25);
    // The content keeps its proportions; the decoration its size.
    const Size content{r.width - c.decoration.size.width, r.height - c.decoration.size.height};
    const Size asked{600 - c.decoration.size.width, 500 - c.decoration.size.height};
    EXPECT_NEAR(content.width / content.height, asked.width / asked.height, 1e-12);
    EXPECT_EQ(spiralStep, c.stepBefore + 1);
}

INSTANTIATE_TEST_SUITE_P(
    BesideA, SpiralFrameShrink,
    ::testing::Values(
        // A 28-point title bar: 600 x 472 of content. Right of A it may be
        // 260 wide (scale 0.4333, 232.53 tall), below only 226 tall (scale
        // 0.4195): right, top edges aligned.
        ShrinkCase{"TitleBarRightOfA", {{0, 28}, 28}, 0, {740, 574 - 232.5333, 260, 232.5333}},
        // The same, started below: below offers no position at that size, so
        // the next side that does, left of A, top edges aligned.
        ShrinkCase{"TitleBarStartingBelow", {{0, 28}, 28}, 1, {0, 574 - 232.5333, 260, 232.5333}},
        // Without a decoration all of it scales: below A it may be 226 tall
        // (scale 0.452, 271.2 wide), more than right of A allows; right edges aligned.
        ShrinkCase{"UndecoratedBelowA", {}, 0, {740 - 271.2, 0, 271.2, 226}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpiralFrame, ShrinksNoFurtherThanAThirdOrTheMinimumSide)
{
    struct Case {
        const char* what;
        Size content;
        double floor;
    };
    const Case cases[] = {
        {"a third of an ordinary GIF", {800, 528}, 1.0 / 3},
        {"a small GIF keeps 16 points on its short side", {120, 30}, 16.0 / 30},
        {"one at the minimum side is not shrunk", {200, 16}, 1},
        {"nor one below it", {200, 10}, 1},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(shrinkFloor(c.content), c.floor) << c.what;

    // Between A and the screen's edges only 100 points of width are left
    // right and left, 100 of height below and above: a 480 x 360 window's
    // floor is 160 x 120, which fits nowhere; it goes in at that size.
    int64_t spiralStep = 0;
    const Rect r = spiralFrame({480, 360}, {{100, 100, 800, 600}}, {0, 0, 1000, 800}, spiralStep);
    EXPECT_NEAR(r.width, 160, 1e-9);
    EXPECT_NEAR(r.height, 120, 1e-9);
}

TEST(SpiralFrame, LargerThanTheScreenIsShrunkToFitAndAdvances)
{
    // 1500 x 400 on 1440 x 900 beside A = (480, 276, 480, 348): left of A
    // is tried first and offers at most 480 of width (scale 0.32, under the
    // floor); above A, 276 of height and 960 of width beside A's left edge
    // (scale 0.64), either edge aligned with A's (they lie equally near A).
    int64_t spiralStep = 2;
    const Rect r = spiralFrame({1500, 400}, {{480, 276, 480, 348}}, kScreen, spiralStep);
    EXPECT_TRUE(r.minX() == 480 || r.maxX() == 960) << ::testing::PrintToString(r);
    EXPECT_EQ(r.y, 624);
    EXPECT_NEAR(r.width, 960, 0.25);
    EXPECT_LE(r.width, 960);
    EXPECT_NEAR(r.height, 256, 0.25);
    EXPECT_EQ(spiralStep, 3);
}

TEST(SpiralFrame, EmptyOthersCentresWithoutRoundingAndResetsTheCounter)
{
    for (const int64_t before : {int64_t{0}, int64_t{3}, int64_t{41}}) {
        int64_t spiralStep = before;
        // Odd sizes land on half points.
        EXPECT_EQ(spiralFrame({301, 201}, {}, kScreen, spiralStep),
                  (Rect{569.5, 349.5, 301, 201}));
        EXPECT_EQ(spiralStep, 0) << "was " << before;
    }
    // An offset usable area (a panel at the bottom-left) centres on itself.
    int64_t spiralStep = 2;
    EXPECT_EQ(spiralFrame({400, 300}, {}, Rect{60, 30, 1380, 870}, spiralStep),
              (Rect{550, 315, 400, 300}));
}

// One window in the middle of a 1000 x 1000 screen and a 100 x 100 window to
// place: the side tried first is spiralStep mod 4, and `gap` is left between
// the candidate and the window it is placed against.
struct SideCase {
    int64_t stepBefore;
    double gap;
    Rect expected;
};

class SpiralFrameStartSide : public ::testing::TestWithParam<SideCase> {};

TEST_P(SpiralFrameStartSide, FollowsTheCounterAndKeepsTheGap)
{
    const SideCase& c = GetParam();
    int64_t spiralStep = c.stepBefore;
    const Rect r = spiralFrame({100, 100}, {{400, 400, 200, 200}}, {0, 0, 1000, 1000},
                               spiralStep, c.gap);
    EXPECT_EQ(r, c.expected);
    EXPECT_EQ(spiralStep, c.stepBefore + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Sides, SpiralFrameStartSide,
    ::testing::Values(
        SideCase{0, 0, {600, 500, 100, 100}},  // right, top edges aligned
        SideCase{1, 0, {500, 300, 100, 100}},  // below, right edges aligned
        SideCase{2, 0, {300, 500, 100, 100}},  // left, top edges aligned
        SideCase{3, 0, {400, 600, 100, 100}},  // above, left edges aligned
        SideCase{4, 0, {600, 500, 100, 100}},  // wraps to right
        SideCase{6, 0, {300, 500, 100, 100}},  // wraps to left
        SideCase{0, 10, {610, 500, 100, 100}},
        SideCase{1, 10, {500, 290, 100, 100}},
        SideCase{2, 10, {290, 500, 100, 100}},
        SideCase{3, 10, {400, 610, 100, 100}}));

// The first candidate of each side leaves the screen by the width or height
// the window has beyond its neighbour; the second, aligned to the other edge,
// fits. Each case starts on the side it names.
struct SecondCandidateCase {
    const char* side;
    int64_t stepBefore;
    Rect anchor;
    Size size;
    Rect expected;
};

void PrintTo(const SecondCandidateCase& c, std::ostream* os) { *os << c.side; }

class SpiralFrameSecondCandidate : public ::testing::TestWithParam<SecondCandidateCase> {};

TEST_P(SpiralFrameSecondCandidate, IsTakenWhenTheFirstLeavesTheScreen)
{
    const SecondCandidateCase& c = GetParam();
    int64_t spiralStep = c.stepBefore;
    EXPECT_EQ(spiralFrame(c.size, {c.anchor}, {0, 0, 1000, 1000}, spiralStep), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sides, SpiralFrameSecondCandidate,
    ::testing::Values(
        // Anchor on the bottom edge: the top-aligned candidate reaches y = -100.
        SecondCandidateCase{"Right", 0, {400, 0, 200, 100}, {100, 200}, {600, 0, 100, 200}},
        // Anchor on the left edge: the right-aligned candidate reaches x = -100.
        SecondCandidateCase{"Below", 1, {0, 400, 100, 200}, {200, 100}, {0, 300, 200, 100}},
        SecondCandidateCase{"Left", 2, {400, 0, 200, 100}, {100, 200}, {300, 0, 100, 200}},
        // Anchor on the right edge: the left-aligned candidate reaches x = 1100.
        SecondCandidateCase{"Above", 3, {900, 400, 100, 200}, {200, 100}, {800, 600, 200, 100}}),
    [](const auto& info) { return std::string(info.param.side); });

TEST(SpiralFrame, CandidateOnTheScreenEdgesFits)
{
    // The only room right of the anchor is exactly the right half of the screen.
    int64_t spiralStep = 0;
    EXPECT_EQ(spiralFrame({720, 900}, {{0, 0, 720, 900}}, kScreen, spiralStep),
              (Rect{720, 0, 720, 900}));
}

TEST(SpiralFrame, CandidateAQuarterPointPastTheScreenDoesNotFit)
{
    // Right of the anchor would end at x = 1440.25; below it, the first
    // candidate starts at x = -0.25 and the second fits.
    int64_t spiralStep = 0;
    EXPECT_EQ(spiralFrame({720.25, 100}, {{0, 400, 720, 500}}, kScreen, spiralStep),
              (Rect{0, 300, 720.25, 100}));
    EXPECT_EQ(spiralStep, 1);
}

// B is placed right of A = (480, 276, 480, 348) on 1440 x 900. Its first
// candidate (960, 324, 400, 300) ends at (1360, 624); a third window X of
// 50 x 50 sits near that corner. X overlapping the candidate rejects it even
// though the candidate was formed beside A, and the second candidate
// (960, 276) is taken; merely touching X, or overlapping it by less than the
// half-point tolerance, leaves the first candidate in place.
struct ObstacleCase {
    const char* name;
    Point xOrigin;
    Rect expected;
};

void PrintTo(const ObstacleCase& c, std::ostream* os) { *os << c.name; }

class SpiralFrameObstacle : public ::testing::TestWithParam<ObstacleCase> {};

TEST_P(SpiralFrameObstacle, OnlyARealOverlapRejectsACandidate)
{
    const ObstacleCase& c = GetParam();
    int64_t spiralStep = 0;
    const std::vector<Rect> others{{480, 276, 480, 348}, {c.xOrigin.x, c.xOrigin.y, 50, 50}};
    EXPECT_EQ(spiralFrame({400, 300}, others, kScreen, spiralStep), c.expected);
    EXPECT_EQ(spiralStep, 1);
}

const Rect kFirstRightOfA{960, 324, 400, 300};
const Rect kSecondRightOfA{960, 276, 400, 300};

INSTANTIATE_TEST_SUITE_P(
    ThirdWindow, SpiralFrameObstacle,
    ::testing::Values(
        ObstacleCase{"TouchingTheRightEdge", {1360, 580}, kFirstRightOfA},
        ObstacleCase{"TouchingTheTopEdge", {1300, 624}, kFirstRightOfA},
        ObstacleCase{"TouchingTheCorner", {1360, 624}, kFirstRightOfA},
        ObstacleCase{"OverlappingByOnePoint", {1359, 623}, kSecondRightOfA},
        ObstacleCase{"OverlappingByThreeQuarters", {1359.25, 623.25}, kSecondRightOfA},
        ObstacleCase{"OverlappingByHalfAPoint", {1359.5, 623.5}, kFirstRightOfA},
        ObstacleCase{"OverlappingInXOnly", {1359, 624}, kFirstRightOfA},
        // X inside both candidates: the right side of X leaves the screen, so
        // the search moves on to below, where the spot under X is free.
        ObstacleCase{"BlockingBoth", {1000, 400}, {1000, 100, 400, 300}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpiralFrame, CandidateNarrowerThanAPointIsNeverRejectedByOverlap)
{
    // Shrinking a candidate narrower than a point by half a point on each side
    // leaves nothing, and nothing overlaps nothing: it is taken even on top of
    // a window. Right of the anchor, inside the second window.
    int64_t spiralStep = 0;
    const std::vector<Rect> others{{0, 0, 100, 100}, {100, 0, 50, 100}};
    EXPECT_EQ(spiralFrame({0.5, 10}, others, {0, 0, 1000, 1000}, spiralStep),
              (Rect{100, 90, 0.5, 10}));
}

TEST(SpiralFrame, EqualDistancesKeepTheCandidateOfTheEarlierWindow)
{
    // P and Q stand right of the anchor, one above the other, and fill that
    // side. Right of P and right of Q lie at the same distance from the
    // anchor's centre (500, 500), mirrored: whichever comes first in the list
    // wins.
    const Rect anchor{400, 400, 200, 200};
    const Rect p{600, 500, 100, 100};
    const Rect q{600, 400, 100, 100};
    const Rect screen{0, 0, 1000, 1000};

    int64_t spiralStep = 0;
    EXPECT_EQ(spiralFrame({100, 100}, {anchor, p, q}, screen, spiralStep),
              (Rect{700, 500, 100, 100}));
    spiralStep = 0;
    EXPECT_EQ(spiralFrame({100, 100}, {anchor, q, p}, screen, spiralStep),
              (Rect{700, 400, 100, 100}));
}

TEST(SpiralFrame, DistanceIsMeasuredFromTheFirstOfTheOthers)
{
    // Left side first. Beside the anchor A (centre (600, 500)) the candidates
    // lie 158.1 away; beside R, whose top edge lines up with A's bottom edge
    // and whose left edge is under A, the top-aligned candidate lies only 150
    // from A's centre (but 206.2 from R's own), so it wins.
    const Rect a{500, 400, 200, 200};
    const Rect r{650, 200, 300, 200};
    int64_t spiralStep = 2;
    EXPECT_EQ(spiralFrame({100, 100}, {a, r}, {0, 0, 1000, 1000}, spiralStep),
              (Rect{550, 300, 100, 100}));
}

// Where even the smallest size fits nowhere, the window goes, at that size,
// where it hides the least of the others, moved inside the screen.
struct CoveringCase {
    const char* name;
    Size size;
    std::vector<Rect> others;
    Rect expected;
};

void PrintTo(const CoveringCase& c, std::ostream* os) { *os << c.name; }

class SpiralFrameLeastCovering : public ::testing::TestWithParam<CoveringCase> {};

TEST_P(SpiralFrameLeastCovering, HidesTheLeastAndNoWindowWhileAnySpotLeavesItInSight)
{
    const CoveringCase& c = GetParam();
    int64_t spiralStep = 0;
    const Rect r = spiralFrame(c.size, c.others, {0, 0, 768, 576}, spiralStep, 0.0, {{0, 0}, 20});
    EXPECT_NEAR(r.x, c.expected.x, 1e-9) << ::testing::PrintToString(r);
    EXPECT_NEAR(r.y, c.expected.y, 1e-9) << ::testing::PrintToString(r);
    EXPECT_NEAR(r.width, c.expected.width, 1e-9) << ::testing::PrintToString(r);
    EXPECT_NEAR(r.height, c.expected.height, 1e-9) << ::testing::PrintToString(r);
    EXPECT_EQ(spiralStep, 1);
}

INSTANTIATE_TEST_SUITE_P(
    OnAFullScreen, SpiralFrameLeastCovering,
    ::testing::Values(
        // Only a 50 x 176 strip at the top right is free. At a third of its
        // size (200 x 100) the window covers 50 x 100 of it at best, and
        // 150 x 100 of B: at the top, where that is partly B's title bar,
        // B keeps the most of its picture. Below, wholly on A, it would lie
        // inside A's frame.
        CoveringCase{"OverTheFreeStrip", {600, 300}, {{0, 0, 768, 400}, {0, 400, 718, 176}}, {568, 476, 200, 100}},
        // A covers the screen and X, 40 x 60 (a 40 x 40 picture under a
        // title bar of 20) stands in its middle: every spot hides as much,
        // and the nearest to A's centre that leaves X's picture in sight is
        // beside X (the centre and the cascade's first four steps hide it, or
        // leave less than 32 x 32 points of it). Right of X and left of it,
        // either edge aligned, lie as near; right, top aligned, is formed first.
        CoveringCase{"NotOverASmallWindow", {600, 450}, {{0, 0, 768, 576}, {364, 258, 40, 60}}, {404, 168, 200, 150}},
        // Wider than the screen even at a third: moved in with its left
        // edge on the screen's, into the free strip above A.
        CoveringCase{"WiderThanTheScreen", {2400, 60}, {{0, 0, 768, 546}}, {0, 546, 800, 20}}),
    [](const auto& info) { return std::string(info.param.name); });

// What shows of each window's picture (below a title bar of `titleBar`),
// later frames in front, as a share of the picture, counted on a grid of
// points.
std::vector<double> sharesInSight(const std::vector<Rect>& frames, Rect screen, double titleBar)
{
    const int columns = int(screen.width), rows = int(screen.height);
    std::vector<int> owner(size_t(columns) * size_t(rows), -1);
    for (size_t i = 0; i < frames.size(); ++i)
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column) {
                const double x = screen.minX() + column + 0.5, y = screen.minY() + row + 0.5;
                const Rect& f = frames[i];
                if (x > f.minX() && x < f.maxX() && y > f.minY() && y < f.maxY())
                    owner[size_t(row) * size_t(columns) + size_t(column)] = int(i);
            }
    std::vector<double> shown(frames.size(), 0), picture(frames.size(), 0);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            const double y = screen.minY() + row + 0.5;
            for (size_t i = 0; i < frames.size(); ++i) {
                const Rect& f = frames[i];
                const double x = screen.minX() + column + 0.5;
                if (x > f.minX() && x < f.maxX() && y > f.minY() && y < f.maxY() - titleBar) {
                    picture[i] += 1;
                    shown[i] += owner[size_t(row) * size_t(columns) + size_t(column)] == int(i);
                }
            }
        }
    for (size_t i = 0; i < frames.size(); ++i)
        shown[i] = picture[i] > 0 ? shown[i] / picture[i] : 1;
    return shown;
}

// A screen already full, where every spot hides about as much: windows
// placed one after another spread what they hide over the windows there
// instead of piling it onto the spots nearest the anchor, and none lies
// wholly inside another's frame while some spot does not.
struct CrowdCase {
    const char* name;
    std::vector<Rect> others;
    Size size;
    int added;
    // Every window keeps at least this share of its picture in sight.
    double leastShare;
};

void PrintTo(const CrowdCase& c, std::ostream* os) { *os << c.name; }

class SpiralFrameCrowd : public ::testing::TestWithParam<CrowdCase> {};

TEST_P(SpiralFrameCrowd, SpreadsWhatItHidesOverTheWindowsThere)
{
    const CrowdCase& c = GetParam();
    const Rect screen{0, 0, 768, 576};
    constexpr double kTitleBar = 20;
    std::vector<Rect> frames = c.others;
    int64_t spiralStep = 0;
    for (int k = 0; k < c.added; ++k) {
        const Rect r = spiralFrame(c.size, frames, screen, spiralStep, 0.0, {{0, 0}, kTitleBar});
        ASSERT_NEAR(r.width, c.size.width / 3, 1e-9) << "it would fit at a larger size";
        // Only a frame as large as the screen holds every spot.
        for (const Rect& f : frames)
            EXPECT_TRUE(contains(f, screen) || !contains(f, r)) << "window " << k << " " << ::testing::PrintToString(r) << " inside "
                                         << ::testing::PrintToString(f);
        frames.push_back(r);
    }
    const std::vector<double> shares = sharesInSight(frames, screen, kTitleBar);
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_GE(shares[i], c.leastShare) << "window " << i << " " << ::testing::PrintToString(frames[i]) << " of "
                                           << ::testing::PrintToString(frames);
}

// Rows of windows of `size` from the bottom left, edge to edge, as many as
// fill `screen`, the one nearest the middle first.
std::vector<Rect> tiled(Size size, Rect screen)
{
    std::vector<Rect> r;
    for (double y = screen.minY(); y + size.height <= screen.maxY(); y += size.height)
        for (double x = screen.minX(); x + size.width <= screen.maxX(); x += size.width)
            r.push_back({x, y, size.width, size.height});
    const auto distance = [&](const Rect& f) { return std::hypot(f.midX() - screen.midX(), f.midY() - screen.midY()); };
    std::stable_sort(r.begin(), r.end(), [&](const Rect& a, const Rect& b) { return distance(a) < distance(b); });
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    OnAFullScreen, SpiralFrameCrowd,
    ::testing::Values(
        // A covers the screen, B stands in its middle. Every spot hides as
        // much; the one nearest A's centre lies over B, inside its frame,
        // and would leave in sight only a sixth of B's picture.
        CrowdCase{"NotOverTheWindowInTheMiddle", {{0, 0, 768, 576}, {284, 188, 200, 200}}, {600, 450}, 1, 0.8},
        // Twelve windows tile the screen; six more come, each of a sixth
        // of a tile's area: they are spread, not stacked around the middle.
        CrowdCase{"SixMoreOverTwelveTiles", tiled({192, 192}, {0, 0, 768, 576}), {240, 240}, 6, 0.55},
        // The first window covers the screen; six more come, each a ninth
        // of its area: each keeps two fifths of its picture in sight (the
        // first could keep a third at best).
        CrowdCase{"SixMoreOverOne", {{0, 0, 768, 576}}, {768, 576}, 6, 0.4}),
    [](const auto& info) { return std::string(info.param.name); });

// The rule read the slow way: every candidate of a side against every other
// frame, the nearest fitting one kept, the earlier formed on a tie.
std::optional<Rect> slowSide(int side, Size size, const std::vector<Rect>& others, Rect screen, double gap)
{
    const auto overlaps = [](Rect a, Rect b) {
        return std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX()) > 0 &&
               std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY()) > 0;
    };
    std::optional<Rect> best;
    double bestDistance = 0;
    for (const Rect& r : others) {
        const double w = size.width, h = size.height;
        const Point origins[4][2] = {
            {{r.maxX() + gap, r.maxY() - h}, {r.maxX() + gap, r.minY()}},
            {{r.maxX() - w, r.minY() - gap - h}, {r.minX(), r.minY() - gap - h}},
            {{r.minX() - gap - w, r.maxY() - h}, {r.minX() - gap - w, r.minY()}},
            {{r.minX(), r.maxY() + gap}, {r.maxX() - w, r.maxY() + gap}},
        };
        for (const Point o : origins[side]) {
            const Rect c{o.x, o.y, w, h};
            if (c.minX() < screen.minX() || c.maxX() > screen.maxX() || c.minY() < screen.minY() ||
                c.maxY() > screen.maxY())
                continue;
            const Rect shrunk{c.x + 0.5, c.y + 0.5, c.width - 1, c.height - 1};
            bool free = shrunk.width < 0 || shrunk.height < 0;
            if (!free) {
                free = true;
                for (const Rect& other : others)
                    free = free && !overlaps(other, shrunk);
            }
            const double distance = std::hypot(c.midX() - others.front().midX(), c.midY() - others.front().midY());
            if (free && (!best || distance < bestDistance)) {
                best = c;
                bestDistance = distance;
            }
        }
    }
    return best;
}

TEST(SpiralFrame, HundredsOfWindowsLandWhereAFullSearchPutsThem)
{
    // Frames of mixed sizes, fractional positions and gaps, some off the
    // screen or overlapping others (moved by the user), placed one after
    // another until the screen is crowded: each lands exactly where testing
    // every candidate against every frame would put it.
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        const Rect screen{0, 24.5, 2560, 1415.5};
        std::vector<Rect> others;
        int64_t step = 0;
        for (int i = 0; i < 300; ++i) {
            if (i > 0 && random() % 25 == 0) {
                // A window dragged somewhere, even partly off the screen.
                others.push_back({double(int(random() % 2800)) - 120.25, double(random() % 1600) - 60,
                                  40 + double(random() % 300), 30 + double(random() % 200)});
                continue;
            }
            const Size size{24 + double(random() % 200) + 0.5 * (random() % 2), 18 + double(random() % 150)};
            const double gap = random() % 3 ? 0 : 2.5;
            const int64_t before = step;
            const Rect placed = spiralFrame(size, others, screen, step, gap);
            std::optional<Rect> expected;
            if (!others.empty())
                for (int k = 0; k < 4 && !expected; ++k)
                    expected = slowSide(int((before % 4 + k) % 4), size, others, screen, gap);
            if (expected) {
                ASSERT_EQ(placed, *expected) << "seed " << seed << ", window " << i;
            } else if (!others.empty()) {
                // Shrunk: it fits where the full search puts a window of its
                // size; or, at the smallest size, not even that fits anywhere.
                const Size smallest{size.width * shrinkFloor(size), size.height * shrinkFloor(size)};
                std::optional<Rect> atThatSize;
                for (int k = 0; k < 4 && !atThatSize; ++k)
                    atThatSize = slowSide(int((before % 4 + k) % 4), placed.size(), others, screen, gap);
                ASSERT_LT(placed.width, size.width);
                ASSERT_GE(placed.width, smallest.width - 1e-9);
                if (!atThatSize || *atThatSize != placed) {
                    ASSERT_NEAR(placed.width, smallest.width, 1e-9) << "seed " << seed << ", window " << i;
                    for (int k = 0; k < 4; ++k)
                        ASSERT_FALSE(slowSide(k, smallest, others, screen, gap)) << "seed " << seed << ", window " << i;
                }
            }
            others.push_back(placed);
        }
    }
}


TEST(SpiralFrame, ManyEqualWindowsBreakTiesAsAFullSearchDoes)
{
    // Windows of one size wound edge to edge tie at equal distances on every
    // side, more of them than a sort keeps in order by chance: each must
    // still take the candidate of the window listed first.
    for (const double gap : {0.0, 2.5}) {
        const Rect screen{0, 0, 2560, 1440};
        const Size size{120, 90};
        std::vector<Rect> others;
        int64_t step = 0;
        for (int i = 0; i < 120; ++i) {
            const int64_t before = step;
            const Rect placed = spiralFrame(size, others, screen, step, gap);
            if (!others.empty()) {
                std::optional<Rect> expected;
                for (int k = 0; k < 4 && !expected; ++k)
                    expected = slowSide(int((before % 4 + k) % 4), size, others, screen, gap);
                ASSERT_TRUE(expected) << "window " << i;
                ASSERT_EQ(placed, *expected) << "gap " << gap << ", window " << i;
            }
            others.push_back(placed);
        }
    }
}

} // namespace
} // namespace zarvel
