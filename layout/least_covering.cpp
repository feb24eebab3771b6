#include "layout/least_covering.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace zarvel {
namespace {

// The share of a picture a spot leaves in sight is told apart in steps of
// this many to the whole.
constexpr int kShareSteps = 32;

} // namespace

Rect movedInside(const Rect& r, const Rect& area)
{
    const double x = std::max(std::min(r.minX(), area.maxX() - r.width), area.minX());
    const double top = std::min(std::max(r.maxY(), area.minY() + r.height), area.maxY());
    return Rect{x, top - r.height, r.width, r.height};
}

Rect leastCoveringFrame(Size size, const SpiralSearch& search, const CoverageMap& coverage, double cascadeStep,
                        const CoveringLimits& limits)
{
    const std::vector<Rect>& others = search.others();
    const Rect& screen = search.screen();
    const Rect& anchor = others.front();

    // Each position with what it costs but for hiding a window: how much it
    // covers of what shows of windows, then its distance, then the order formed.
    struct Candidate {
        Rect rect;
        int64_t cells;
        double distance;
        uint32_t formed;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(others.size() * 8 + 8);
    const auto add = [&](const Rect& r) {
        const Rect inside = movedInside(r, screen);
        candidates.push_back({inside, coverage.takenArea(inside),
                              std::hypot(inside.midX() - anchor.midX(), inside.midY() - anchor.midY()),
                              uint32_t(candidates.size())});
    };
    const Rect centre = movedInside(centred(size, screen), screen);
    add(centre);
    if (cascadeStep > 0)
        for (Rect r{centre.x + cascadeStep, centre.y - cascadeStep, size.width, size.height}; contains(screen, r);
             r = Rect{r.x + cascadeStep, r.y - cascadeStep, size.width, size.height})
            add(r);
    const size_t first = others.size() - std::min(others.size(), limits.nearestFrames);
    for (int side = 0; side < kSideCount; ++side)
        for (size_t i = first; i < others.size(); ++i)
            for (const Point origin : candidateOrigins(static_cast<Side>(side), others[i], size, search.gap()))
                add(Rect{origin.x, origin.y, size.width, size.height});

    // Cheapest first, drawn from a heap: among as many as are looked at,
    // what a spot leaves of the windows it hides decides before its area, so
    // that on a full screen, where every spot hides about as much, windows
    // do not pile onto the one spot nearest the anchor.
    const auto later = [](const Candidate& a, const Candidate& b) {
        if (a.cells != b.cells)
            return a.cells > b.cells;
        if (a.distance != b.distance)
            return a.distance > b.distance;
        return a.formed > b.formed;
    };
    std::make_heap(candidates.begin(), candidates.end(), later);
    // A window wholly inside another's frame reads as part of that window.
    const auto nested = [&](const Rect& r) {
        bool inside = false;
        search.forEachNear(r, [&](uint32_t i) {
            inside = contains(others[i], r);
            return !inside;
        });
        return inside;
    };
    std::optional<Rect> best;
    bool bestHides = true, bestNested = true;
    int bestShare = -1;
    std::optional<Rect> lookedAt;
    size_t looks = 0;
    for (auto end = candidates.end(); end != candidates.begin() && looks < limits.looks; --end) {
        std::pop_heap(candidates.begin(), end, later);
        const Rect& r = (end - 1)->rect;
        // Moved inside, many positions coincide, and come one after another.
        if (lookedAt == r)
            continue;
        lookedAt = r;
        ++looks;
        const bool hides = coverage.hidesOne(r);
        if (best && hides && !bestHides)
            continue;
        const bool inside = nested(r);
        if (best && std::tuple(!hides, !inside) < std::tuple(!bestHides, !bestNested))
            continue;
        // Shares a step apart count as one, so that a cell more or less
        // along an edge does not outweigh the area hidden.
        const int share = int(std::floor(coverage.worstShareLeft(r) * kShareSteps));
        // Drawn in order of area, distance and formation: only a better
        // share, or keeping every window in sight, takes over.
        const auto key = std::tuple(!hides, !inside, share);
        if (!best || key > std::tuple(!bestHides, !bestNested, bestShare)) {
            best = r;
            bestHides = hides;
            bestNested = inside;
            bestShare = share;
            // Nothing beats hiding nothing in sight.
            if (!hides && !inside && share >= kShareSteps)
                break;
        }
    }
    return *best;
}

} // namespace zarvel
