#pragma once

class QWidget;

namespace zarvel::platform {

// Has the X server fill the widget's native window (made now if need be)
// with black wherever it shows before the widget has drawn, as when it is
// first mapped: never the pixels of what it covers. Nothing off X11.
void fillBlackUntilDrawn(QWidget& widget);

} // namespace zarvel::platform
