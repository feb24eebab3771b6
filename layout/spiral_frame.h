#pragma once

#include "platform/x11/geometry.h"

#include <cstdint>
#include <vector>

namespace zarvel {

// What of a window's frame does not scale with its picture (the window
// manager's title bar and borders), and how far a title bar reaches down.
struct Decoration {
    Size size;
    double titleBar = 0;
};

// The smallest share of its fitted size a window is shrunk to so that it
// finds room: about a third each way, so that the GIF stays recognisable,
// but no side of `content` below platform::minimumContentSide; 1 where even
// that would be larger.
double shrinkFloor(Size content);

// The frame size of a window whose fitted frame size is `size`, with its
// content scaled by `scale`, its decoration kept.
Size scaledFrameSize(Size size, const Decoration& decoration, double scale);

// Where a window of frame size `size` goes beside the frames already on screen
// (`others`, registry order; the first one is the anchor) within the usable
// area `screen`. Sides are tried in the turning order right, below, left,
// above, starting at spiralStep mod 4; on the first side that offers any
// fitting position the one nearest the anchor's centre wins. With no others
// the window is centred on `screen`.
//
// Where it fits nowhere at `size`, the same search is made for the window
// with its content scaled down (its decoration kept, proportions kept), and
// the largest size that fits, to a quarter of a point, is taken, down to
// shrinkFloor. Where even that fits nowhere, the window, at that smallest
// size, goes where it hides the least of the others (see leastCoveringFrame),
// a cascade stepping by the title bar's height among the positions tried.
//
// spiralStep is reset to 0 when `others` is empty and advances by exactly one
// otherwise, so successive placements wind around the anchor. `gap` is the
// distance left between a candidate and the frame it is placed against; the
// caller passes its own constant so the value lives in one place.
//
// No coordinate is rounded: results are exact sums and differences.
Rect spiralFrame(Size size, const std::vector<Rect>& others, Rect screen, int64_t& spiralStep,
                 double gap = 0.0, const Decoration& decoration = {});

} // namespace zarvel
