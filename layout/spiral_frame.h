#pragma once

#include "platform/x11/geometry.h"

#include <cstdint>
#include <vector>

namespace zarvel {

// Where a window of frame size `size` goes beside the frames already on screen
// (`others`, registry order; the first one is the anchor) within the usable
// area `screen`. Sides are tried in the turning order right, below, left,
// above, starting at spiralStep mod 4; on the first side that offers any
// fitting position the one nearest the anchor's centre wins. With no others,
// or when nothing fits, the window is centred on `screen`.
//
// spiralStep is reset to 0 when `others` is empty and advances by exactly one
// otherwise, so successive placements wind around the anchor. `gap` is the
// distance left between a candidate and the frame it is placed against; the
// caller passes its own constant so the value lives in one place.
//
// A window centred because nothing fits would hide one already centred there
// completely. So while the centred frame's top-left corner coincides with
// that of one of `others` (less than half a cascade step apart each way), it
// moves down and right by `cascadeStep` (a title bar's height, so each title
// bar shows below the one before); a step that would leave `screen` goes back
// to the centre, which is then taken as it is. A cascadeStep of 0 never moves it.
//
// No coordinate is rounded: results are exact sums and differences.
Rect spiralFrame(Size size, const std::vector<Rect>& others, Rect screen,
                 int64_t& spiralStep, double gap = 0.0, double cascadeStep = 0.0);

} // namespace zarvel
