#include "viewer/frame_decoding.h"

#include <QPainter>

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
    if (canvas.size() == picture->size() && canvas.format() == picture->format()) {
        // Clearing and then drawing an image of the canvas's own size over
        // transparent pixels leaves exactly that image: copy it.
        const qsizetype rowBytes = static_cast<qsizetype>(canvas.width()) * 4;
        if (canvas.bytesPerLine() == rowBytes && picture->bytesPerLine() == rowBytes) {
            std::memcpy(canvas.bits(), picture->constBits(), static_cast<size_t>(rowBytes) * canvas.height());
        } else {
            for (int y = 0; y < canvas.height(); ++y)
                std::memcpy(canvas.scanLine(y), picture->constScanLine(y), static_cast<size_t>(rowBytes));
        }
    } else {
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, canvas.width(), canvas.height()), *picture);
    }
    // The snapshot is a copy anyway; taking it in the format the window paints
    // saves a conversion on every paint.
    QImage snapshot = canvas.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (snapshot.isNull())
        return std::nullopt;
    return Frame{std::move(snapshot), frameDelay(state.source->properties(index))};
}

} // namespace zarvel
