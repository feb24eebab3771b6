#include "layout/arrangement.h"

#include "layout/coverage_map.h"
#include "layout/least_covering.h"
#include "layout/spiral_frame.h"
#include "layout/spiral_search.h"
#include "viewer/gif_window.h"

#include <algorithm>

namespace zarvel {

namespace {

// Rebuilt spirals are searched for their common scale to this much.
constexpr double kScalePrecision = 0.005;
// No window of a rebuilt spiral is shrunk below this share of its fitted
// size (or below its own floor, where that is higher; see shrinkFloor).
constexpr double kCommonFloor = 1.0 / 3.0;
// A rebuild that leaves windows without room places many at once: each is
// put among the spots beside the windows placed just before it, and fewer
// of them are looked at for a window they would hide, so that a thousand
// windows take a fraction of a second.
constexpr CoveringLimits kCrowdLimits{16, 64};

struct Sizing {
    const std::vector<Size>& sizes;
    const Decoration& decoration;
    // Each window's own floor: a small GIF is not shrunk below the minimum side.
    std::vector<double> floors;

    Size at(size_t i, double scale) const
    {
        return scaledFrameSize(sizes[i], decoration, std::max(scale, floors[i]));
    }
};

// The frames of a spiral built from scratch with every window at `scale`,
// or none as soon as one of them fits nowhere.
std::optional<std::vector<Rect>> arrangedAt(const Sizing& sizing, double scale, const Rect& screen, double gap)
{
    std::vector<Rect> placed;
    placed.reserve(sizing.sizes.size());
    int64_t step = 0;
    for (size_t i = 0; i < sizing.sizes.size(); ++i) {
        const Size size = sizing.at(i, scale);
        if (placed.empty()) {
            placed.push_back(spiralFrame(size, placed, screen, step, gap));
            continue;
        }
        const SpiralSearch search(placed, screen, gap);
        const std::optional<Rect> r = search.position(size, int(step % kSideCount));
        if (!r)
            return std::nullopt;
        ++step;
        placed.push_back(*r);
    }
    return placed;
}

} // namespace

std::vector<Rect> spiralArrangement(const std::vector<Size>& sizes, Rect screen,
                                    int64_t& spiralStep, double gap, const Decoration& decoration)
{
    if (sizes.empty())
        return {};
    // The step restarts with the first window and advances once per later
    // one, whatever the scale.
    spiralStep = int64_t(sizes.size()) - 1;
    Sizing sizing{sizes, decoration, {}};
    for (const Size& size : sizes)
        sizing.floors.push_back(shrinkFloor({size.width - decoration.size.width, size.height - decoration.size.height}));
    if (auto frames = arrangedAt(sizing, 1, screen, gap))
        return *frames;
    if (auto smallest = arrangedAt(sizing, kCommonFloor, screen, gap)) {
        // Windows fit at a smaller scale wherever they did at a larger one
        // often enough for halving to find the largest, to the precision set.
        double fits = kCommonFloor, fitsNot = 1;
        std::vector<Rect> best = std::move(*smallest);
        while (fitsNot - fits > kScalePrecision) {
            const double mid = (fits + fitsNot) / 2;
            if (auto frames = arrangedAt(sizing, mid, screen, gap)) {
                fits = mid;
                best = std::move(*frames);
            } else {
                fitsNot = mid;
            }
        }
        return best;
    }
    // Not even at the floor: the windows that fit there take their spots,
    // each one that does not goes where it hides the least. One map of what
    // shows where serves them all, each window added in front as placed.
    std::vector<Rect> placed;
    placed.reserve(sizes.size());
    std::optional<CoverageMap> coverage;
    int64_t step = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const Size size = sizing.at(i, kCommonFloor);
        if (placed.empty()) {
            placed.push_back(spiralFrame(size, placed, screen, step, gap));
            coverage.emplace(placed, screen, decoration.titleBar, kKeepInSight);
            continue;
        }
        const SpiralSearch search(placed, screen, gap);
        std::optional<Rect> r;
        if (!coverage->cannotFit(size))
            r = search.position(size, int(step % kSideCount));
        ++step;
        placed.push_back(r ? *r : leastCoveringFrame(size, search, *coverage, decoration.titleBar, kCrowdLimits));
        coverage->addFront(placed.size() - 1);
    }
    return placed;
}

Rect refittedFrame(const Rect& old, Size size, const Rect& area)
{
    // Left: only as far as the right edge asks, and not beyond the left one.
    const double x = std::min(old.minX(), std::max(area.maxX() - size.width, area.minX()));
    // Up (y grows upward): only as far as the bottom edge asks, and not
    // beyond the top one.
    const double top = std::max(old.maxY(), std::min(area.minY() + size.height, area.maxY()));
    return Rect{x, top - size.height, size.width, size.height};
}

void arrangeAll(const WindowRegistry& windows, int64_t& spiralStep, double gap)
{
    const std::optional<Rect> screen = spiralScreen(windows);
    if (!screen)
        return;
    std::vector<GifWindow*> visible;
    std::vector<Size> sizes;
    for (const auto& gw : windows)
        if (gw->window().isVisible()) {
            visible.push_back(gw.get());
            sizes.push_back(fittedFrameSize(*gw, *screen));
        }
    if (visible.empty())
        return;
    const std::vector<Rect> frames =
        spiralArrangement(sizes, *screen, spiralStep, gap, decorationOf(*visible.front()));
    for (size_t i = 0; i < visible.size(); ++i)
        visible[i]->window().setFrame(frames[i]);
}

void refit(GifWindow& window, const WindowRegistry& windows)
{
    const std::optional<Rect> screen = spiralScreen(windows);
    if (!screen)
        return;
    // Kept inside the screen the window stands on, whichever window manager
    // runs: some push a window back on screen, others leave it hanging off.
    const Rect area = window.window().screenVisibleFrame().value_or(*screen);
    window.window().setFrame(refittedFrame(window.window().frame(), fittedFrameSize(window, *screen), area));
}

} // namespace zarvel
