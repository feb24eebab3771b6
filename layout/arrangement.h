#pragma once

#include "layout/placement.h"
#include "platform/x11/geometry.h"

#include <cstdint>
#include <vector>

namespace zarvel {

// The frames a spiral built from scratch gives windows of these fitted frame
// sizes, in this order: the first centred on `screen`, each later one placed
// against the frames before it only, all at one common scale of their content
// (the decoration kept): the largest, at most 1 and to half a percent, at
// which every window finds room without hiding another, down to a third of
// their size (no window below its own floor, see shrinkFloor). Where not even
// that scale leaves room for all, those that find none at it go where they
// hide the least (see leastCoveringFrame). spiralStep restarts with the first
// and advances once per later window; with no sizes it is left alone.
std::vector<Rect> spiralArrangement(const std::vector<Size>& sizes, Rect screen,
                                    int64_t& spiralStep, double gap, const Decoration& decoration = {});

// A frame of `size` whose left and top edges are those of `old`, unless it
// would then reach past the right or bottom edge of the usable area `area`:
// it is then moved left and up just far enough, but never past the area's
// left or top edge (a frame larger than the area keeps those and overhangs
// right and down). It is never moved right or down.
Rect refittedFrame(const Rect& old, Size size, const Rect& area);

// Re-places every visible window of the registry, in registry order, as
// spiralArrangement says. Hidden and minimised windows, the stacking order and
// the key window are left alone. Without a screen nothing moves.
void arrangeAll(const WindowRegistry& windows, int64_t& spiralStep, double gap);

// Resizes a window to the fitted size of its current GIF, keeping its left and
// top edges unless the new frame would leave the usable area of the window's
// own screen (see refittedFrame); it is not placed again, raised or made key,
// and other windows are not looked at. Without a screen nothing moves. Not for a window that is maximised, tiled or full
// screen: its size is the window manager's, and a frame set would drop it
// out of that state.
void refit(GifWindow& window, const WindowRegistry& windows);

} // namespace zarvel
