#include "platform/x11/screen.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace zarvel::platform {

namespace {

// Qt's y of the primary screen's bottom edge: the line where our y is 0.
double primaryBottom()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return 0;
    const QRect g = primary->geometry();
    return g.y() + g.height();
}

// Qt scales a screen's logical pixels about its top-left corner, which has
// the same coordinates in both.
QPointF scalingOrigin(const QScreen* screen)
{
    return screen ? QPointF(screen->geometry().topLeft()) : QPointF();
}

int nearest(double value)
{
    return static_cast<int>(std::lround(value));
}

} // namespace

QRect toQt(const Rect& rect)
{
    // Qt places windows on whole pixels; round edges, not origin and size, so
    // windows that touch in our coordinates still touch on screen.
    const double bottom = primaryBottom();
    const int left = nearest(rect.minX());
    const int right = nearest(rect.maxX());
    const int top = nearest(bottom - rect.maxY());
    const int lower = nearest(bottom - rect.minY());
    return QRect(left, top, right - left, lower - top);
}

Rect fromQt(const QRect& rect)
{
    const double bottom = primaryBottom();
    return Rect{double(rect.x()), bottom - (rect.y() + rect.height()), double(rect.width()),
                double(rect.height())};
}

double devicePixelsPerPoint(const QScreen* screen)
{
    return screen ? screen->devicePixelRatio() : 1;
}

QRect toDevicePixels(const Rect& rect, const QScreen* screen)
{
    const double scale = devicePixelsPerPoint(screen);
    const QPointF origin = scalingOrigin(screen);
    const double bottom = primaryBottom();
    // The corner and the size are rounded each on its own, so a window keeps
    // its size in device pixels wherever it lands. Edges of neighbours do not
    // drift apart: frames are read back in whole device pixels, so a
    // neighbour's edge lands on a whole pixel already; only a centred window
    // can stand on half a pixel.
    const int left = nearest(origin.x() + (rect.minX() - origin.x()) * scale);
    const int top = nearest(origin.y() + (bottom - rect.maxY() - origin.y()) * scale);
    return QRect(left, top, nearest(rect.width * scale), nearest(rect.height * scale));
}

Rect fromDevicePixels(const QRect& rect, const QScreen* screen)
{
    const double scale = devicePixelsPerPoint(screen);
    const QPointF origin = scalingOrigin(screen);
    const double bottom = primaryBottom();
    const double left = origin.x() + (rect.x() - origin.x()) / scale;
    const double top = origin.y() + (rect.y() - origin.y()) / scale;
    const double width = rect.width() / scale;
    const double height = rect.height() / scale;
    return Rect{left, bottom - (top + height), width, height};
}

Rect visibleFrame(const QScreen& screen)
{
    return fromQt(screen.availableGeometry());
}

std::optional<Rect> mainScreenVisibleFrame()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return std::nullopt;
    return visibleFrame(*primary);
}

} // namespace zarvel::platform
