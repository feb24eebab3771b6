#include "viewer/frame_decoding.h"

#include <QPainter>

#include <algorithm>

namespace zarvel {

namespace {

// Resamples the frame's picture to state.target straight into a buffer of
// the scaled canvas, only what the frame's change reaches when that buffer
// can be brought up to the scaled frame the change is relative to, and hands
// it out as an immutable snapshot.
void scaleFrame(DecodeState& state, int64_t index, Frame& frame)
{
    DecodeState::Scaled& s = state.scaled;
    const QSize from = frame.image.size(), to = state.target;
    if (s.scaler.from() != from || s.scaler.to() != to) {
        s.scaler = platform::FrameScaler(from, to);
        s.index = -1;
        s.canvas.reset();
        s.canvas.emplace(to);
    }
    const bool follows = s.index >= 0 && frame.changedSince == s.index;
    const QRect reached = s.scaler.reach(frame.changed);
    // What the change reaches is resampled whole, so it need not be copied
    // from the latest picture first.
    std::optional<platform::Canvas::Draft> draft =
        s.canvas->draft(state.source.get(), follows ? s.index : -1,
                        platform::Canvas::WithoutAFreeBuffer::oneOff, reached);
    if (!draft)
        return; // out of memory: the window resamples it itself
    const bool partial = follows && draft->holdsLatest();
    const QRect area = partial ? reached : QRect(QPoint(0, 0), to);
    QImage out(reinterpret_cast<uchar*>(draft->pixels()), to.width(), to.height(), to.width() * 4,
               QImage::Format_ARGB32_Premultiplied);
    s.scaler.scale(frame.image, out, area);
    s.index = index;
    frame.scaled = s.canvas->publish(std::move(*draft), index, {partial ? frame.changedSince : -1, area});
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

std::optional<Frame> decodeFrame(DecodeState& state, int64_t index, bool playing)
{
    if (state.source && index >= 0)
        state.source->findFrame(index + 1);
    if (!state.source || index < 0 || index >= state.source->count() || !state.source->hasScreen())
        return std::nullopt;
    platform::GifSource& source = *state.source;
    const QSize size(source.screenWidth(), source.screenHeight());
    const bool made = !state.canvas;
    if (made)
        state.canvas.emplace(size);
    platform::Canvas& canvas = *state.canvas;
    Frame frame;
    if (canvas.size() == size) {
        // The frame is drawn straight into the buffer it is handed out in:
        // the source keeps no picture of its own.
        std::optional<platform::Canvas::Draft> draft =
            canvas.draft(&source, source.startsFromCurrent(index) ? source.current() : -1);
        if (draft) {
            source.drawInto(draft->pixels(), draft->holdsLatest());
            if (source.frame(index, playing)) {
                const platform::GifSource::Change change = source.lastChange();
                frame.image = canvas.publish(std::move(*draft), index, {change.since, change.rect});
                frame.changedSince = change.since;
                frame.changed = change.rect;
            } else {
                canvas.discard(std::move(*draft));
            }
        }
    } else {
        // A picture of another size (another GIF behind the same canvas) is
        // drawn apart and stretched to fill the canvas. The application never
        // comes here, making the canvas afresh for each GIF it loads; kept so
        // that a state reused for another source without that shows a whole
        // picture instead of drawing past the canvas's buffers.
        QImage picture(size, QImage::Format_ARGB32_Premultiplied);
        QImage scaled(canvas.size(), QImage::Format_ARGB32_Premultiplied);
        if (!picture.isNull() && !scaled.isNull()) {
            source.drawInto(reinterpret_cast<uint32_t*>(picture.bits()), false);
            if (source.frame(index, playing)) {
                scaled.fill(Qt::transparent);
                QPainter painter(&scaled);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(QRect(QPoint(0, 0), canvas.size()), picture);
                painter.end();
                frame.image = canvas.snapshot(scaled, nullptr, -1, {});
            }
            source.drawInto(nullptr, false); // the picture goes with this call
        }
    }
    // A picture drawn from a file cut short would only pretend to be a frame.
    if (source.bytesGone())
        frame.image = {};
    if (frame.image.isNull()) {
        if (made)
            state.canvas.reset(); // made for a frame that never came
        return std::nullopt;
    }
    if (!state.target.isEmpty() && state.target != frame.image.size())
        scaleFrame(state, index, frame);
    else if (state.scaled.canvas)
        state.scaled = {}; // shown as it is: no resampled pictures kept
    frame.delay = frameDelay(source.properties(index));
    return frame;
}

std::optional<Frame> unseenFrame(DecodeState& state, int64_t index)
{
    if (state.source && index >= 0)
        state.source->findFrame(index + 1);
    if (!state.source || index < 0 || index >= state.source->count() || !state.source->hasScreen())
        return std::nullopt;
    platform::GifSource& source = *state.source;
    const int64_t pixels = int64_t(source.screenWidth()) * source.screenHeight();
    if (source.framesToDraw(index) * pixels > std::max(kMostPixelsBehind, pixels))
        return decodeFrame(state, index, true);
    Frame frame;
    frame.delay = frameDelay(source.properties(index));
    return frame;
}

bool prepareSteps(DecodeState& state, int64_t shown)
{
    // Only for pictures drawn in the canvas's buffers: before the first
    // frame there is nothing to step back from.
    if (state.source && state.source->scanMore())
        return true;
    if (!state.source || !state.canvas || !state.source->hasScreen() ||
        state.canvas->size() != QSize(state.source->screenWidth(), state.source->screenHeight()))
        return false;
    platform::GifSource& source = *state.source;
    platform::Canvas& canvas = *state.canvas;
    // Preparing is for idle time: it waits for a buffer rather than make one.
    std::optional<platform::Canvas::Draft> draft =
        canvas.draft(&source, source.current(), platform::Canvas::WithoutAFreeBuffer::none);
    if (!draft)
        return false;
    source.drawInto(draft->pixels(), draft->holdsLatest());
    const bool more = source.prepareSteps(shown);
    if (source.current() >= 0) {
        const platform::GifSource::Change change = source.lastChange();
        canvas.keep(std::move(*draft), source.current(), {change.since, change.rect});
    } else {
        canvas.discard(std::move(*draft));
    }
    return more;
}

} // namespace zarvel
