#pragma once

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
// size, or scaled down to at most 60 % of the area each way, plus the frame.
Size fittedFrameSize(const GifWindow& window, const Rect& screen);

// How far a window centred over another is moved down and right so that the
// other's title bar shows: one title bar's height.
double cascadeStep(const GifWindow& window);

// Sizes the window for its GIF, puts it at its spiral position among the other
// visible windows and orders it to the front.
void place(GifWindow& window, const WindowRegistry& windows, int64_t& spiralStep, double gap);

} // namespace zarvel
