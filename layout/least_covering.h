#pragma once

#include "layout/coverage_map.h"
#include "layout/spiral_search.h"
#include "platform/x11/geometry.h"

#include <cstddef>
#include <cstdint>

namespace zarvel {

// Less of a window's picture than this many square points in sight counts as
// hidden: a corner of about 32 x 32 still shows that it is there and what it
// shows. A title bar alone does not.
inline constexpr double kKeepInSight = 32.0 * 32.0;

// Where a window of `size` goes when it fits beside none of the frames of
// `search`: of the spiral's candidate positions (both of every side of every
// frame) moved inside the usable area, the centred position and the centred
// one stepped down and right by `cascadeStep` as long as it stays inside, the
// one that spares best what shows of the other windows (`coverage`,
// made of the same frames with kKeepInSight). A position that leaves in sight
// the area of a patch of 32 x 32 points of the picture of every window that
// shows that much always beats one that does not; next, one that does not
// lie wholly inside another window's frame; next, the one after which
// the window it leaves the smallest share of its picture in sight keeps the
// largest (to a 32nd), so that on a full screen, where every spot
// hides about as much, what is hidden is spread over windows instead of
// piled on one; then the one hiding the least area; on equal area the one
// nearest the anchor's centre wins, the one formed first on equal distance.
//
// Among a crowd nearly every spot hides some window, and the look is
// bounded: only the `looks` cheapest distinct positions (by area, then
// distance) are weighed. `nearestFrames` limits the spiral's candidates to
// those beside the last frames of `search`, as many.
struct CoveringLimits {
    size_t looks = 256;
    size_t nearestFrames = SIZE_MAX;
};
Rect leastCoveringFrame(Size size, const SpiralSearch& search, const CoverageMap& coverage, double cascadeStep,
                        const CoveringLimits& limits = {});

// `r` moved left or right, up or down, as little as brings it inside `area`;
// one wider or taller than the area keeps its left or top edge on the area's.
Rect movedInside(const Rect& r, const Rect& area);

} // namespace zarvel
