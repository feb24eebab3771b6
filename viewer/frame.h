#pragma once

#include <QImage>

namespace zarvel {

// A decoded frame, handed from the decode queue to the main thread by value.
struct Frame {
    // Independent immutable snapshot of the canvas, in
    // QImage::Format_ARGB32_Premultiplied: the format the window paints
    // without converting on every paint.
    QImage image;
    // Seconds the frame stays on screen; never below kMinFrameDelay.
    double delay = 0.1;
};

} // namespace zarvel
