#include "layout/placement.h"

#include "layout/fitted_size.h"
#include "layout/spiral_frame.h"
#include "platform/x11/screen.h"
#include "viewer/gif_window.h"

#include <algorithm>

namespace zarvel {

std::optional<Rect> spiralScreen(const WindowRegistry& windows)
{
    for (const auto& gw : windows) {
        if (!gw->window().isVisible())
            continue;
        if (auto frame = gw->window().screenVisibleFrame())
            return frame;
        // Later windows are not asked: if the first visible one reports no area, the main screen
        // decides.
        break;
    }
    return platform::mainScreenVisibleFrame();
}

Size fittedFrameSize(const GifWindow& window, const Rect& screen)
{
    const Size fitted = fittedContentSize(window.gifSize(), screen);
    // A message that needs more room than the GIF gets it here, so that the
    // window is placed at the size it will have: grown, as the window manager
    // grows it, with the GIF's proportions kept.
    const Size minimum = window.window().minimumContentSize();
    const double grow = std::max({1.0, minimum.width / fitted.width, minimum.height / fitted.height});
    Size content{fitted.width * grow, fitted.height * grow};
    // Proportions the screen cannot hold so are not kept (see setContentAspectRatio).
    if (content.width > screen.width || content.height > screen.height)
        content = {std::max(fitted.width, minimum.width), std::max(fitted.height, minimum.height)};
    return window.window().frameRectForContentRect(Rect{0, 0, content.width, content.height}).size();
}

bool needsItsSize(const GifWindow& window, const Rect& screen)
{
    const Size fitted = fittedContentSize(window.gifSize(), screen);
    const Size minimum = window.window().minimumContentSize();
    return minimum.width > fitted.width * shrinkFloor(fitted) || minimum.height > fitted.height * shrinkFloor(fitted);
}

Decoration decorationOf(const GifWindow& window)
{
    constexpr double kUndecoratedStep = 24;
    const double titleBar = window.window().titleBarHeight();
    return {window.window().frameRectForContentRect(Rect{}).size(), titleBar > 0 ? titleBar : kUndecoratedStep};
}

void place(GifWindow& window, const WindowRegistry& windows, int64_t& spiralStep, double gap)
{
    const std::optional<Rect> screen = spiralScreen(windows);
    if (!screen)
        return;
    const Size size = fittedFrameSize(window, *screen);
    std::vector<Rect> others;
    for (const auto& gw : windows)
        if (gw.get() != &window && gw->window().isVisible())
            others.push_back(gw->window().frame());
    Decoration decoration = decorationOf(window);
    // Shrunk, it would grow back to its minimum over its neighbours.
    if (needsItsSize(window, *screen))
        decoration.size = size;
    const Rect frame = spiralFrame(size, others, *screen, spiralStep, gap, decoration);
    window.window().setFrame(frame);
    window.window().orderFront();
}

} // namespace zarvel
