#include "viewer/frame_decoding.h"

#include <QPainter>

#include <cstdint>
#include <cstring>

namespace zarvel {

double frameDelay(const std::optional<platform::GifProperties>& gif)
{
    if (!gif)
        return kDefaultFrameDelay;
    double raw = gif->unclampedDelayTime ? *gif->unclampedDelayTime
                 : gif->delayTime        ? *gif->delayTime
                                         : kDefaultFrameDelay;
    // Written so that NaN, which compares false, also gets the default.
    return raw >= kMinFrameDelay ? raw : kDefaultFrameDelay;
}

namespace {

// Copies picture into canvas (both RGBA8888_Premultiplied, the same size) and
// returns the snapshot in ARGB32_Premultiplied, the format the window paints
// without a conversion per paint. One pass reads the picture once for both.
QImage copyWithSnapshot(const QImage& picture, QImage& canvas)
{
    QImage snapshot(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    if (snapshot.isNull())
        return snapshot;
    const int width = canvas.width();
    for (int y = 0; y < canvas.height(); ++y) {
        const auto* from = reinterpret_cast<const uint32_t*>(picture.constScanLine(y));
        auto* to = reinterpret_cast<uint32_t*>(canvas.scanLine(y));
        auto* shot = reinterpret_cast<uint32_t*>(snapshot.scanLine(y));
        if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
            // Bytes R, G, B, A read as 0xAABBGGRR; ARGB32 is 0xAARRGGBB.
            for (int x = 0; x < width; ++x) {
                uint32_t p = from[x];
                to[x] = p;
                shot[x] = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
            }
        } else {
            std::memcpy(to, from, static_cast<size_t>(width) * 4);
        }
    }
    if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
        snapshot = canvas.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return snapshot;
}

} // namespace

std::optional<Frame> decodeFrame(DecodeState& state, int64_t index)
{
    if (!state.source)
        return std::nullopt;
    const QImage* picture = state.source->frame(index);
    if (!picture)
        return std::nullopt;
    if (!state.canvas) {
        QImage canvas(picture->size(), QImage::Format_RGBA8888_Premultiplied);
        if (canvas.isNull())
            return std::nullopt;
        state.canvas = std::move(canvas);
    }
    QImage& canvas = *state.canvas;
    QImage snapshot;
    if (canvas.size() == picture->size() && canvas.format() == picture->format()) {
        // Clearing and then drawing an image of the canvas's own size over
        // transparent pixels leaves exactly that image: copy it, and take the
        // snapshot in the same pass.
        snapshot = copyWithSnapshot(*picture, canvas);
    } else {
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, canvas.width(), canvas.height()), *picture);
        painter.end();
        snapshot = canvas.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    if (snapshot.isNull())
        return std::nullopt;
    Frame frame;
    frame.image = std::move(snapshot);
    frame.delay = frameDelay(state.source->properties(index));
    // What changed since the previous picture holds for the snapshot only when
    // it was copied, not scaled.
    if (canvas.size() == picture->size()) {
        const platform::GifSource::Change change = state.source->lastChange();
        frame.changedSince = change.since;
        frame.changed = change.rect;
    }
    return frame;
}

} // namespace zarvel
