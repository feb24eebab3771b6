#include "viewer/zoom.h"

#include <algorithm>
#include <cmath>

namespace zarvel {

namespace {

// A scale this close to a whole multiple or fraction is taken to be it: a
// fitted size is the GIF's size times a ratio of doubles, and 0.5 may come
// out a bit either side.
constexpr double sameScale = 1e-9;

} // namespace

double shownScale(Size content, Size gifSize)
{
    const double scale = std::min(content.width / gifSize.width, content.height / gifSize.height);
    if (!(scale > 0) || !std::isfinite(scale))
        return scale;
    // Within a point of this much each way is as good as at it.
    constexpr double aPoint = 1.0;
    const double whole = scale >= 1 ? std::round(scale) : 1 / std::round(1 / scale);
    const bool near = std::abs(gifSize.width * whole - content.width) < aPoint
                      && std::abs(gifSize.height * whole - content.height) < aPoint;
    return near ? whole : scale;
}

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
