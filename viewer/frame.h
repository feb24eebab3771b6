#pragma once

#include <QImage>

#include <cstdint>

namespace zarvel {

// A decoded frame, handed from the decode queue to the main thread by value.
struct Frame {
    // Independent immutable snapshot of the canvas, in
    // QImage::Format_ARGB32_Premultiplied: the format the window paints
    // without converting on every paint.
    QImage image;
    // Seconds the frame stays on screen; never below kMinFrameDelay.
    double delay = 0.1;
    // The picture differs from that of frame `changedSince` only inside
    // `changed` (image pixels); -1 when that is not known. Lets the window
    // repaint only what changed while it plays in order.
    int64_t changedSince = -1;
    QRect changed;
};

} // namespace zarvel
