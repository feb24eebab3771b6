#include "layout/placement.h"

#include "layout/fitted_size.h"
#include "layout/spiral_frame.h"
#include "platform/x11/screen.h"
#include "viewer/gif_window.h"

namespace zarvel {

std::optional<Rect> spiralScreen(const WindowRegistry& windows)
{
    for (const auto& gw : windows) {
        if (!gw->window().isVisible())
            continue;
        if (auto frame = gw->window().screenVisibleFrame())
            return frame;
        break;
    }
    return platform::mainScreenVisibleFrame();
}

Size fittedFrameSize(const GifWindow& window, const Rect& screen)
{
    const Size content = fittedContentSize(window.gifSize(), screen);
    return window.window().frameRectForContentRect(Rect{0, 0, content.width, content.height}).size();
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
    const Rect frame = spiralFrame(size, others, *screen, spiralStep, gap, decorationOf(window));
    window.window().setFrame(frame);
    window.window().orderFront();
}

} // namespace zarvel
