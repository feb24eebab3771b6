#pragma once

#include "platform/x11/geometry.h"

#include <optional>

namespace zarvel {

// A window zoomed to show its GIF at a whole multiple of its size in
// points, or at a whole fraction of it: 2x, 3x, ..., or 1/2, 1/3, ...
struct Zoom {
    int multiple = 1;
    int fraction = 1; // above 1 only while multiple is 1

    double scale() const { return double(multiple) / fraction; }
    friend bool operator==(const Zoom&, const Zoom&) = default;
};

// A window's zoom and the frame size it gave the window: once the frame has
// another size (the user resized it, the spiral was rebuilt) the window is
// no longer taken to be zoomed.
struct WindowZoom {
    Zoom zoom;
    double frameWidth = 0;
    double frameHeight = 0;
};

// The scale a content of `content` shows a GIF of `gifSize` at, both in
// points: the smaller of the two sides' ratios, or the whole multiple or
// fraction the content is within a point of on both sides. Window sizes are
// whole device pixels, which on a scaled screen need not be whole points: a
// GIF of 199 rows at 1x is 198.67 points high at x1.5.
double shownScale(Size content, Size gifSize);

// The zoom one step larger (`by` > 0) or smaller (`by` < 0) than a window
// at `current`, or, not zoomed (none), at the content scale `shownScale`
// (its content's size over the GIF's). Larger goes from a scale below 1x
// first to 1x, then to the next whole multiple above; smaller to the next
// whole multiple below, and below 1x to the next fraction: 1/2, 1/3, ...
// The step may still be too large or too small for the screen (see
// zoomedFrame).
Zoom nextZoom(const std::optional<Zoom>& current, double shownScale, int by);

} // namespace zarvel
