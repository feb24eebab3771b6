#include "layout/spiral_frame.h"

#include "tests/support/geometry_print.h"

#include <gtest/gtest.h>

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

TEST(SpiralFrame, NothingFitsCentresOverTheOthersAndStillAdvances)
{
    int64_t spiralStep = 0;
    const Rect r = spiralFrame({600, 500}, {{260, 226, 480, 348}}, {0, 0, 1000, 800}, spiralStep);
    EXPECT_EQ(r, (Rect{200, 150, 600, 500}));
    EXPECT_EQ(spiralStep, 1);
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

TEST(SpiralFrame, LargerThanTheScreenIsCentredPastItsEdgesAndAdvances)
{
    int64_t spiralStep = 2;
    const Rect r = spiralFrame({1500, 400}, {{480, 276, 480, 348}}, kScreen, spiralStep);
    EXPECT_EQ(r, (Rect{-30, 250, 1500, 400}));
    EXPECT_EQ(spiralStep, 3);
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

// Windows of 600 x 500 on 1000 x 800 fit beside nothing, so each is centred
// at (200, 150); with a title bar of 20, a corner already taken moves the new
// window down and right in steps of 20, until the next step would leave the
// screen (the bottom edge would pass y = 0 after 7 steps) and the window goes
// back to the centre.
TEST(SpiralFrame, CentredWindowsStepDownAndRightUntilTheirCornersAreFree)
{
    const Rect screen{0, 0, 1000, 800};
    const Size size{600, 500};
    int64_t spiralStep = 0;
    std::vector<Rect> placed;
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const Rect r = spiralFrame(size, placed, screen, spiralStep, 0.0, 20);
        // Windows 0 to 7 take steps 0 to 7; window 8 would need step 8 and
        // wraps to the centre; so does 9, whose corner is then taken twice.
        const int steps = i <= 7 ? i : 0;
        EXPECT_EQ(r, (Rect{200.0 + 20 * steps, 150.0 - 20 * steps, 600, 500}));
        // The counter goes on as for any window that fits nowhere.
        EXPECT_EQ(spiralStep, i);
        placed.push_back(r);
    }
}

struct CascadeCase {
    const char* name;
    std::vector<Rect> others;
    double cascadeStep;
    Rect expected;
};

void PrintTo(const CascadeCase& c, std::ostream* os) { *os << c.name; }

class SpiralFrameCascade : public ::testing::TestWithParam<CascadeCase> {};

TEST_P(SpiralFrameCascade, MovesOnlyOffACornerThatIsTaken)
{
    const CascadeCase& c = GetParam();
    int64_t spiralStep = 0;
    EXPECT_EQ(spiralFrame({600, 500}, c.others, {0, 0, 1000, 800}, spiralStep, 0.0, c.cascadeStep),
              c.expected);
    EXPECT_EQ(spiralStep, 1);
}

// The centred frame is (200, 150, 600, 500): its top-left corner is (200, 650).
INSTANTIATE_TEST_SUITE_P(
    Corners, SpiralFrameCascade,
    ::testing::Values(
        // Read back from the screen, a frame asked for at the centre stands on
        // whole pixels: still the same corner.
        CascadeCase{"RoundedToWholePixels", {{200.5, 149.5, 600, 500}}, 20, {220, 130, 600, 500}},
        CascadeCase{"NineAndAHalfPointsAway", {{209.5, 140.5, 600, 500}}, 20, {220, 130, 600, 500}},
        // Half a step away or more, its title bar shows below the new one's.
        CascadeCase{"HalfAStepAway", {{210, 150, 600, 490}}, 20, {200, 150, 600, 500}},
        CascadeCase{"SameCornerOtherSize", {{200, 100, 650, 550}}, 20, {220, 130, 600, 500}},
        // A free step between taken ones is used.
        CascadeCase{"FirstFreeStep",
                    {{200, 150, 600, 500}, {240, 110, 600, 500}, {220, 130, 600, 500}, {280, 70, 600, 500}},
                    20, {260, 90, 600, 500}},
        CascadeCase{"OverlapAwayFromTheCorner", {{300, 200, 600, 500}}, 20, {200, 150, 600, 500}},
        CascadeCase{"NoStepNoMove", {{200, 150, 600, 500}}, 0, {200, 150, 600, 500}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpiralFrame, ACentredWindowLargerThanTheScreenStaysCentred)
{
    int64_t spiralStep = 0;
    const Rect centred{-30, 250, 1500, 400};
    EXPECT_EQ(spiralFrame({1500, 400}, {centred}, kScreen, spiralStep, 0.0, 20), centred);
}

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
            if (expected)
                ASSERT_EQ(placed, *expected) << "seed " << seed << ", window " << i;
            else
                ASSERT_EQ(placed, (Rect{screen.midX() - size.width / 2, screen.midY() - size.height / 2,
                                        size.width, size.height}))
                    << "seed " << seed << ", window " << i;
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
