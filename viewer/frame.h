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
    // The picture resampled on the decode queue to the device pixels the
    // window showed it at when it was decoded; null when shown as it is.
    // Like `image`, immutable. It differs from the scaled picture of frame
    // `changedSince` (at the same size) only inside `scaledChanged`.
    QImage scaled;
    QRect scaledChanged;
};

} // namespace zarvel
