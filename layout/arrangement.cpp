#include "layout/arrangement.h"

#include "layout/spiral_frame.h"
#include "viewer/gif_window.h"

#include <algorithm>

namespace zarvel {

std::vector<Rect> spiralArrangement(const std::vector<Size>& sizes, Rect screen,
                                    int64_t& spiralStep, double gap, double cascadeStep)
{
    std::vector<Rect> placed;
    placed.reserve(sizes.size());
    for (const Size& size : sizes)
        placed.push_back(spiralFrame(size, placed, screen, spiralStep, gap, cascadeStep));
    return placed;
}

Rect refittedFrame(const Rect& old, Size size, const Rect& area)
{
    // Left: only as far as the right edge asks, and not beyond the left one.
    const double x = std::min(old.minX(), std::max(area.maxX() - size.width, area.minX()));
    // Up (y grows upward): only as far as the bottom edge asks, and not
    // beyond the top one.
    const double top = std::max(old.maxY(), std::min(area.minY() + size.height, area.maxY()));
    return Rect{x, top - size.height, size.width, size.height};
}

void arrangeAll(const WindowRegistry& windows, int64_t& spiralStep, double gap)
{
    const std::optional<Rect> screen = spiralScreen(windows);
    if (!screen)
        return;
    std::vector<GifWindow*> visible;
    std::vector<Size> sizes;
    for (const auto& gw : windows)
        if (gw->window().isVisible()) {
            visible.push_back(gw.get());
            sizes.push_back(fittedFrameSize(*gw, *screen));
        }
    if (visible.empty())
        return;
    const std::vector<Rect> frames =
        spiralArrangement(sizes, *screen, spiralStep, gap, cascadeStep(*visible.front()));
    for (size_t i = 0; i < visible.size(); ++i)
        visible[i]->window().setFrame(frames[i]);
}

void refit(GifWindow& window, const WindowRegistry& windows)
{
    const std::optional<Rect> screen = spiralScreen(windows);
    if (!screen)
        return;
    // Kept inside the screen the window stands on, whichever window manager
    // runs: some push a window back on screen, others leave it hanging off.
    const Rect area = window.window().screenVisibleFrame().value_or(*screen);
    window.window().setFrame(refittedFrame(window.window().frame(), fittedFrameSize(window, *screen), area));
}

} // namespace zarvel
