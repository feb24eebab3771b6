#pragma once

#include "platform/x11/geometry.h"

namespace zarvel {

// The content size a viewer window shows a GIF of `gifSize` at on the usable
// area `screen`: the GIF's own size, or scaled down with its aspect ratio kept
// until it takes at most 60 % of the area's width and of its height.
//
// No side is smaller than platform::minimumContentSide: a content that would
// be is enlarged, proportions kept, as long as it then fits the usable area;
// where it cannot (a GIF of 65535 x 1), the short side is raised to the
// minimum alone, and the window then carries no aspect ratio either. The
// window's frame size is this content plus its decorations.
Size fittedContentSize(Size gifSize, Rect screen);

} // namespace zarvel
