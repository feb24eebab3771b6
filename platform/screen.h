#pragma once

#include "platform/geometry.h"

#include <QRect>

#include <optional>

class QScreen;

namespace zarvel::platform {

// The one place that converts between screen coordinates (origin at the
// bottom-left of the primary screen, y up) and Qt's (origin top-left, y down).
QRect toQt(const Rect& rect);
Rect fromQt(const QRect& rect);

// A screen's usable area: its rectangle less panels and docks.
Rect visibleFrame(const QScreen& screen);

// The primary screen's usable area, or none when there is no screen.
std::optional<Rect> mainScreenVisibleFrame();

} // namespace zarvel::platform
