#pragma once

#include "layout/spiral_frame.h"
#include "platform/x11/geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zarvel {

class GifWindow;
using WindowRegistry = std::vector<std::shared_ptr<GifWindow>>;

// The usable area all placement uses: that of the screen holding the first
// visible window of the registry, else the main screen's; none without a screen.
std::optional<Rect> spiralScreen(const WindowRegistry& windows);

// The frame size of a window for its GIF on a screen area: the GIF at its own
// size, or scaled down to at most 60 % of the area each way, plus the frame;
// never less than the content the window must show (a message) needs.
Size fittedFrameSize(const GifWindow& window, const Rect& screen);

// Whether the window's content may not be shrunk as far as placement would
// shrink it: a message it shows needs more room.
bool needsItsSize(const GifWindow& window, const Rect& screen);

// What of the window's frame is the window manager's (it does not scale with
// the picture), and the height of its title bar: without decorations, about
// the height one would have, so that windows cascaded over one another each
// show a strip of the one below.
Decoration decorationOf(const GifWindow& window);

// Sizes the window for its GIF, puts it at its spiral position among the other
// visible windows (shrunk where it finds no room at its size, see spiralFrame)
// and orders it to the front.
void place(GifWindow& window, const WindowRegistry& windows, int64_t& spiralStep, double gap);

} // namespace zarvel
