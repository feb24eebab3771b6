#pragma once

#include "platform/x11/canvas.h"
#include "platform/gif/gif_source.h"
#include "viewer/frame.h"
#include "platform/x11/frame_scaler.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <optional>

namespace zarvel {

// Delay used when a frame stores none, or one too short to honour.
constexpr double kDefaultFrameDelay = 0.1;
// Shortest stored delay used as it is; below it the default applies, as
// browsers do, since such GIFs were made for viewers that clamped them.
constexpr double kMinFrameDelay = 0.011;

// The decode-queue side of a viewer window: only tasks on its serial queue
// touch it.
struct DecodeState {
    std::unique_ptr<platform::GifSource> source; // absent: nullptr
    // The buffers the source draws its pictures in, made for its screen;
    // reset when another GIF is loaded.
    std::optional<platform::Canvas> canvas;
    // The device pixels the window shows the picture at, as the window last
    // said; empty: as it is, no resampling.
    QSize target;
    // The picture resampled to `target`, brought up to date a changed
    // rectangle at a time, and the buffers its snapshots come from. Reset
    // when another GIF is loaded.
    struct Scaled {
        platform::FrameScaler scaler;
        int64_t index = -1; // frame the picture shows; -1: nothing usable
        std::optional<platform::Canvas> canvas;
    };
    Scaled scaled;
    // The load the source belongs to (the window's generation when it was
    // loaded), and what the window was last told of the source's scan.
    int64_t loadGeneration = -1;
    int64_t reportedCount = 0;
    bool reportedFinal = false;
};

// Draws frame index of state.source into a buffer of the canvas (made for
// the source's screen) and returns it as an immutable snapshot with the
// frame's delay, and resampled to state.target when that is another size.
// None when there is no source, the source has no picture for index, or an
// image cannot be made. The scan is taken on as far as the frame after index
// first, so that whoever reports the count with the frame tells where the
// frames go on. playing: index is reached by playing on (see
// GifSource::frame), not by a step.
std::optional<Frame> decodeFrame(DecodeState& state, int64_t index, bool playing = false);

// Pictures left undrawn while a window cannot be seen may cost at most about
// this many pixels to draw when it is seen again: a few milliseconds.
constexpr int64_t kMostPixelsBehind = int64_t{1} << 22;

// Frame index played on in a window nobody can see: its delay, and no
// picture (a null image), unless drawing index later would take more than
// kMostPixelsBehind, in which case it is decoded as decodeFrame does. A
// frame that needs nothing before it is never drawn, so a window of such
// frames decodes nothing until it is seen. None as for decodeFrame.
std::optional<Frame> unseenFrame(DecodeState& state, int64_t index);

// The source's prepareSteps, drawing in a free buffer of the canvas, after a
// slice of the scan while that has not ended: true while there is more to
// do. Stops (false) when no buffer is free.
bool prepareSteps(DecodeState& state, int64_t shown);

// The delay rule: absent properties give the default; otherwise the
// unclamped delay, else the delay time, else the default; and any of them
// below kMinFrameDelay gives the default.
double frameDelay(const std::optional<platform::GifProperties>& gif);

} // namespace zarvel
