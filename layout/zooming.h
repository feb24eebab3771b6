#pragma once

#include "layout/placement.h"
#include "platform/x11/geometry.h"
#include "viewer/zoom.h"

#include <optional>

namespace zarvel {

// The frame a window standing at `old` gets with its GIF of `gifSize` at
// `zoom`: that content plus `decorations`, its top-left corner kept unless
// the frame would then reach past the right or bottom edge of the usable
// area `area` (see refittedFrame). None where the step is not taken: the
// content smaller than the smallest content side either way, or the frame
// larger than the area either way.
std::optional<Rect> zoomedFrame(const Rect& old, Size gifSize, Zoom zoom, Size decorations, const Rect& area);

// The window's zoom, if it is zoomed and still has the frame size its zoom
// gave it.
std::optional<Zoom> currentZoom(const GifWindow& window);

// Zooms the window's GIF one step larger (`by` > 0) or smaller, where that
// step fits the usable area of the window's screen; otherwise nothing
// changes. A window without a GIF, or one the window manager sizes
// (maximised, tiled, full screen), is left alone.
void zoomWindow(GifWindow& window, int by);

// Back to the fitted size of the spiral, not zoomed; the window manager's
// sizes are left alone as above.
void unzoomWindow(GifWindow& window, const WindowRegistry& windows);

// After another GIF has loaded into the window: a zoomed window keeps its
// zoom where the new GIF fits the screen at it; otherwise it is refitted
// (refit) and no longer zoomed.
void refitKeepingZoom(GifWindow& window, const WindowRegistry& windows);

} // namespace zarvel
