#include "viewer/frame_decoding.h"

#include <QPainter>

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
    if (!state.canvas)
        state.canvas.emplace(picture->size());
    platform::Canvas& canvas = *state.canvas;
    Frame frame;
    if (picture->size() == canvas.size()) {
        // The source's picture is already complete, in the painted format:
        // clearing the canvas and drawing it there would give it unchanged.
        const platform::GifSource::Change change = state.source->lastChange();
        frame.image = canvas.snapshot(*picture, state.source.get(), index, {change.since, change.rect});
        frame.changedSince = change.since;
        frame.changed = change.rect;
    } else {
        // A picture of another size is stretched to fill the canvas.
        QImage scaled(canvas.size(), QImage::Format_ARGB32_Premultiplied);
        if (scaled.isNull())
            return std::nullopt;
        scaled.fill(Qt::transparent);
        QPainter painter(&scaled);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), canvas.size()), *picture);
        painter.end();
        frame.image = canvas.snapshot(scaled, nullptr, -1, {});
    }
    if (frame.image.isNull())
        return std::nullopt;
    frame.delay = frameDelay(state.source->properties(index));
    return frame;
}

} // namespace zarvel
