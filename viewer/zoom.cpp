#include "viewer/zoom.h"

#include <cmath>

namespace zarvel {

namespace {

// A scale this close to a whole multiple or fraction is taken to be it: a
// fitted size is the GIF's size times a ratio of doubles, and 0.5 may come
// out a bit either side.
constexpr double sameScale = 1e-9;

} // namespace

Zoom nextZoom(const std::optional<Zoom>& current, double shownScale, int by)
{
    if (current) {
        Zoom z = *current;
        if (by > 0) {
            if (z.fraction > 1)
                --z.fraction;
            else
                ++z.multiple;
        } else {
            if (z.multiple > 1)
                --z.multiple;
            else
                ++z.fraction;
        }
        return z;
    }
    // A content of no size, or none at all, is taken as shown at 1x.
    if (!(shownScale > 0) || !std::isfinite(shownScale))
        shownScale = 1;
    if (by > 0) {
        if (shownScale < 1 - sameScale)
            return Zoom{};
        return Zoom{int(std::floor(shownScale + sameScale)) + 1, 1};
    }
    if (shownScale > 1 + sameScale)
        return Zoom{int(std::ceil(shownScale - sameScale)) - 1, 1};
    return Zoom{1, int(std::floor(1 / shownScale + sameScale)) + 1};
}

} // namespace zarvel
