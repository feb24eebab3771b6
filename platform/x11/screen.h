#pragma once

#include "platform/x11/geometry.h"

#include <QRect>

#include <optional>

class QScreen;

namespace zarvel::platform {

// The one place that converts between screen coordinates (origin at the
// bottom-left of the primary screen, y up, in points) and Qt's (origin
// top-left, y down): Qt's logical pixels, and the device pixels of the X
// screen ("native" in Qt's words), which differ on a scaled screen.
QRect toQt(const Rect& rect);
Rect fromQt(const QRect& rect);

// Device pixels per point on `screen` (1 without one).
double devicePixelsPerPoint(const QScreen* screen);

// A rectangle in device pixels on `screen`, its corner and its size rounded
// to whole pixels. In points a frame may lie on a fraction of a point, as
// the window manager's margins (whole device pixels) do on a scaled screen.
QRect toDevicePixels(const Rect& rect, const QScreen* screen);
Rect fromDevicePixels(const QRect& rect, const QScreen* screen);

// A screen's usable area: its rectangle less panels and docks.
Rect visibleFrame(const QScreen& screen);

// The primary screen's usable area, or none when there is no screen.
std::optional<Rect> mainScreenVisibleFrame();

} // namespace zarvel::platform
