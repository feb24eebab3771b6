#include "viewer/frame_decoding.h"

#include <QPainter>

namespace zarvel {

namespace {

// Brings state.scaled up to the frame's picture at state.target, resampling
// only what the frame's change reaches when the scaled picture showed the
// frame it changed from, and hands out a snapshot of it.
void scaleFrame(DecodeState& state, int64_t index, Frame& frame)
{
    DecodeState::Scaled& s = state.scaled;
    const QSize from = frame.image.size(), to = state.target;
    if (s.scaler.from() != from || s.scaler.to() != to) {
        s.scaler = FrameScaler(from, to);
        s.picture = QImage(to, QImage::Format_ARGB32_Premultiplied);
        s.index = -1;
        s.canvas.reset();
        s.canvas.emplace(to);
    }
    if (s.picture.isNull())
        return; // out of memory: the window resamples it itself
    const bool partial = s.index >= 0 && frame.changedSince == s.index;
    const QRect area = partial ? s.scaler.reach(frame.changed) : QRect(QPoint(0, 0), to);
    s.scaler.scale(frame.image, s.picture, area);
    const int64_t since = partial ? s.index : -1;
    s.index = index;
    frame.scaled = s.canvas->snapshot(s.picture, state.source.get(), index, {since, area});
    frame.scaledChanged = area;
}

} // namespace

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
    if (!state.target.isEmpty() && state.target != frame.image.size())
        scaleFrame(state, index, frame);
    else if (state.scaled.canvas)
        state.scaled = {}; // shown as it is: no resampled pictures kept
    frame.delay = frameDelay(state.source->properties(index));
    return frame;
}

} // namespace zarvel
