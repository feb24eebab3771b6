/*
 * Resizes a viewer window so that its GIF shows at a chosen zoom, or returns it to its fitted
 * size. zoomedFrame works out the frame and may refuse; applyZoom sets it and records the zoom
 * with the frame size asked for. currentZoom holds that record against the window's present size,
 * so a window resized by other means stops counting as zoomed even while the record remains.
 */
#include "layout/zooming.h"

#include "layout/arrangement.h"
#include "platform/x11/window.h"
#include "viewer/gif_window.h"

#include <algorithm>
#include <cmath>

namespace zarvel {

namespace {

// A frame within this of the size a zoom gave it still has that size: the
// window manager's sizes are whole device pixels.
constexpr double sameFrameSize = 1.0;

// What the window's frame adds around its content.
Size decorations(const GifWindow& window)
{
    return window.window().frameRectForContentRect(Rect{0, 0, 0, 0}).size();
}

// Gives the window the frame of `zoom`, if it fits; whether it did.
bool applyZoom(GifWindow& window, Zoom zoom)
{
    const std::optional<Rect> area = window.window().screenVisibleFrame();
    if (!area)
        return false;
    const std::optional<Rect> frame =
        zoomedFrame(window.window().frame(), window.gifSize(), zoom, decorations(window), *area);
    // Nothing has been changed yet, so a refused step leaves both frame and record as they were.
    if (!frame)
        return false;
    window.window().setFrame(*frame);
    window.setZoom(WindowZoom{zoom, frame->width, frame->height});
    return true;
}

bool sizedElsewhere(const GifWindow& window)
{
    return window.isEmpty() || window.window().isSizedByWindowManager();
}

} // namespace

std::optional<Rect> zoomedFrame(const Rect& old, Size gifSize, Zoom zoom, Size decorations, const Rect& area)
{
    const Size content{gifSize.width * zoom.scale(), gifSize.height * zoom.scale()};
    if (std::min(content.width, content.height) < platform::minimumContentSide)
        return std::nullopt;
    // A 200 by 100 GIF at scale 2, with decorations 20 high, needs 400 by 220; an area of exactly
    // that size still takes it.
    const Size frame{content.width + decorations.width, content.height + decorations.height};
    if (frame.width > area.width || frame.height > area.height)
        return std::nullopt;
    return refittedFrame(old, frame, area);
}

std::optional<Zoom> currentZoom(const GifWindow& window)
{
    const std::optional<WindowZoom>& zoom = window.zoom();
    if (!zoom)
        return std::nullopt;
    const Size now = window.window().frame().size();
    // With a recorded width of 300.5, a window 300 wide still counts as zoomed; one 302 wide is
    // 1.5 off and does not.
    if (std::abs(now.width - zoom->frameWidth) > sameFrameSize
        || std::abs(now.height - zoom->frameHeight) > sameFrameSize)
        return std::nullopt;
    return zoom->zoom;
}

void zoomWindow(GifWindow& window, int by)
{
    if (sizedElsewhere(window))
        return;
    const Size frame = window.window().frame().size();
    const Size around = decorations(window);
    const double shown =
        shownScale(Size{frame.width - around.width, frame.height - around.height}, window.gifSize());
    applyZoom(window, nextZoom(currentZoom(window), shown, by));
}

void unzoomWindow(GifWindow& window, const WindowRegistry& windows)
{
    if (sizedElsewhere(window))
        return;
    // Without this, a refitted frame within sameFrameSize of the recorded one would still read as
    // zoomed.
    window.setZoom(std::nullopt);
    refit(window, windows);
}

void refitKeepingZoom(GifWindow& window, const WindowRegistry& windows)
{
    // The recorded size dates from the previous GIF, while applyZoom measures the new one.
    if (const std::optional<Zoom> zoom = currentZoom(window); zoom && applyZoom(window, *zoom))
        return;
    window.setZoom(std::nullopt);
    refit(window, windows);
}

} // namespace zarvel
