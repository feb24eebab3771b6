/*
 * Computes window frames along a spiral and applies them to the GIF windows. arrangeAll lays out
 * all visible windows afresh, while refit resizes one in place. spiralStep belongs to the caller
 * and is handed on by reference.
 */
#include "layout/arrangement.h"

#include "layout/spiral_frame.h"
#include "viewer/gif_window.h"

namespace zarvel {

std::vector<Rect> spiralArrangement(const std::vector<Size>& sizes, Rect screen,
                                    int64_t& spiralStep, double gap, double cascadeStep)
{
    std::vector<Rect> placed;
    placed.reserve(sizes.size());
    // Each frame is chosen with the earlier ones in view, so the order of sizes matters; result i
    // belongs to size i.
    for (const Size& size : sizes)
        placed.push_back(spiralFrame(size, placed, screen, spiralStep, gap, cascadeStep));
    return placed;
}

Rect refittedFrame(const Rect& old, Size size)
{
    // Keeps minX and maxY: with maxY 500 and a new height of 200, y becomes 300.
    return Rect{old.minX(), old.maxY() - size.height, size.width, size.height};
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
            // The pointers are borrowed from the registry, and visible[i] pairs with sizes[i].
            visible.push_back(gw.get());
            sizes.push_back(fittedFrameSize(*gw, *screen));
        }
    // front() below needs at least one window.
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
    window.window().setFrame(refittedFrame(window.window().frame(), fittedFrameSize(window, *screen)));
}

} // namespace zarvel
