#pragma once

#include "platform/geometry.h"

namespace zarvel {

// The content size a viewer window shows a GIF of `gifSize` at on the usable
// area `screen`: the GIF's own size, or scaled down with its aspect ratio kept
// until it takes at most 60 % of the area's width and of its height. Never
// enlarged. The window's frame size is this content plus its decorations.
Size fittedContentSize(Size gifSize, Rect screen);

} // namespace zarvel
