#include "layout/spiral_frame.h"

#include "layout/coverage_map.h"
#include "layout/least_covering.h"
#include "layout/spiral_search.h"
#include "platform/x11/window.h"

#include <algorithm>
#include <optional>

namespace zarvel {
namespace {

// A third of its fitted size each way still shows what a GIF is.
constexpr double kShrinkShare = 1.0 / 3.0;
// Sizes are searched to this much of a point: finer than any device pixel.
constexpr double kSizePrecision = 0.25;

} // namespace

double shrinkFloor(Size content)
{
    const double shortSide = std::min(content.width, content.height);
    if (shortSide <= 0)
        return 1;
    return std::min(1.0, std::max(kShrinkShare, platform::minimumContentSide / shortSide));
}

Size scaledFrameSize(Size size, const Decoration& decoration, double scale)
{
    const double contentWidth = std::max(size.width - decoration.size.width, 0.0);
    const double contentHeight = std::max(size.height - decoration.size.height, 0.0);
    return {contentWidth * scale + (size.width - contentWidth), contentHeight * scale + (size.height - contentHeight)};
}

Rect spiralFrame(Size size, const std::vector<Rect>& others, Rect screen, int64_t& spiralStep, double gap,
                 const Decoration& decoration)
{
    if (others.empty()) {
        spiralStep = 0;
        return centred(size, screen);
    }
    // The counter is never negative; the adjustment only keeps a bad value
    // from selecting a side that does not exist.
    const int start = static_cast<int>((spiralStep % kSideCount + kSideCount) % kSideCount);
    ++spiralStep;
    const SpiralSearch search(others, screen, gap);
    // Among many windows the screen is often full: the map of what shows
    // where tells so at once, where a search would try every candidate.
    std::optional<CoverageMap> coverage;
    const auto covered = [&]() -> const CoverageMap& {
        if (!coverage)
            coverage.emplace(others, screen, decoration.titleBar, kKeepInSight);
        return *coverage;
    };
    constexpr size_t kManyWindows = 64;
    const auto mayFit = [&](Size s) { return others.size() < kManyWindows || !covered().cannotFit(s); };
    if (mayFit(size))
        if (const std::optional<Rect> r = search.position(size, start))
            return *r;

    // Smaller windows fit wherever a larger one did (each candidate of the
    // smaller lies inside the larger's, formed from the same edges), so the
    // largest fitting scale is found by halving.
    const Size content{std::max(size.width - decoration.size.width, 0.0),
                       std::max(size.height - decoration.size.height, 0.0)};
    const double floor = shrinkFloor(content);
    const Size smallest = scaledFrameSize(size, decoration, floor);
    if (floor < 1 && mayFit(smallest)) {
        // Only where the smallest fits can a larger one.
        const std::vector<SpiralSearch::Slot> spots = search.fittingSlots(smallest);
        if (std::optional<Rect> fitting = search.position(smallest, start, spots)) {
            double fits = floor, fitsNot = 1;
            const double longSide = std::max(content.width, content.height);
            while ((fitsNot - fits) * longSide > kSizePrecision) {
                const double mid = (fits + fitsNot) / 2;
                if (const std::optional<Rect> r = search.position(scaledFrameSize(size, decoration, mid), start, spots)) {
                    fits = mid;
                    fitting = r;
                } else {
                    fitsNot = mid;
                }
            }
            return *fitting;
        }
    }
    // At its smallest: a window 60 % of the screen each way covers the
    // screen's middle wherever it goes, and would hide whole any window there.
    return leastCoveringFrame(smallest, search, covered(), decoration.titleBar);
}

} // namespace zarvel
