#include "platform/screen.h"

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

} // namespace

QRect toQt(const Rect& rect)
{
    // Qt places windows on whole pixels; round edges, not origin and size, so
    // windows that touch in our coordinates still touch on screen.
    const double bottom = primaryBottom();
    const int left = static_cast<int>(std::lround(rect.minX()));
    const int right = static_cast<int>(std::lround(rect.maxX()));
    const int top = static_cast<int>(std::lround(bottom - rect.maxY()));
    const int lower = static_cast<int>(std::lround(bottom - rect.minY()));
    return QRect(left, top, right - left, lower - top);
}

Rect fromQt(const QRect& rect)
{
    const double bottom = primaryBottom();
    return Rect{double(rect.x()), bottom - (rect.y() + rect.height()), double(rect.width()),
                double(rect.height())};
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
