#include "viewer/gif_window.h"

#include "platform/system/main_queue.h"
#include "platform/system/uptime.h"
#include "platform/x11/x_shared_pictures.h"
#include "viewer/frame.h"
#include "viewer/frame_decoding.h"
#include "viewer/frame_view.h"

#include <algorithm>
#include <chrono>

namespace zarvel {

namespace {

// A frame due within this much is shown at once: a timer would not be sooner.
constexpr double presentNowWithin = 0.001;
// A frame shown more than this after it was due counts as late.
constexpr double lateAfter = 0.005;
// The chain of frames runs only for an animation.
constexpr int64_t fewestFramesToAnimate = 2;

} // namespace

void GifWindow::present(const Frame& frame, int64_t index)
{
    // Buffers the server has read are free again before the next frame is
    // asked for, also while this window puts nothing.
    platform::settlePictures();
    // A frame passed over unseen has no picture: the view keeps its own,
    // marked stale, until the window is seen again.
    if (frame.image.isNull())
        frameView_->fallBehind();
    else
        frameView_->setFrame(frame, index);
    frameIndex_ = index;
    frameDelay_ = speed_.heldTime(frame.delay);
    frameShownAt_ = platform::systemUptime();
    // The next frame decodes on the other core while this one is painted.
    if (isPlaying_)
        requestNextFrame();
    frameView_->paintChanges();
    if (printsStats())
        countFrameForStats();
    if (presentObserver)
        presentObserver(index);
}

void GifWindow::requestNextFrame()
{
    if (!isPlaying_)
        return;
    if (!frameCountFinal_ && frameIndex_ + 1 >= frameCount_) {
        // Whether the frames go on or wrap is known at the end of the scan.
        finishScanThen([](GifWindow& self) { self.requestNextFrame(); });
        return;
    }
    if (frameCount_ < fewestFramesToAnimate)
        return;
    const int64_t next = (frameIndex_ + 1) % frameCount_;
    // The frame is handed over when it is due rather than when it is
    // decoded: one wake-up of the main thread a frame, not two.
    using namespace std::chrono;
    const double wait = std::clamp(frameShownAt_ + frameDelay_ - platform::systemUptime(), 0.0, 1e6);
    const auto due = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(wait));
    // Pictures nobody can see are not drawn: a covered or minimised window
    // costs its clock, and catches up when it is seen again.
    decodeOnQueue(
        next, Route::playOn, frameView_->seen() ? Picture::drawn : Picture::skipped,
        [generation = generation_, next](GifWindow& self, const Frame& frame) {
            self.frameArrived(generation, frame, next);
        },
        due);
}

void GifWindow::catchUpPicture()
{
    if (!frameView_->isBehind())
        return;
    decodeOnQueue(frameIndex_, Route::playOn, Picture::drawn,
                  [generation = generation_, index = frameIndex_](GifWindow& self, const Frame& frame) {
                      // Not once the clock has moved on: the frame after it
                      // brings its own picture.
                      if (self.generation_ != generation || self.frameIndex_ != index
                          || !self.frameView_->isBehind() || frame.image.isNull())
                          return;
                      self.frameView_->setFrame(frame, index);
                      self.frameView_->paintChanges();
                  });
}

void GifWindow::decodeOnQueue(int64_t index, Route route, Picture picture,
                              std::function<void(GifWindow&, const Frame&)> arrive,
                              std::optional<std::chrono::steady_clock::time_point> due)
{
    // The task holds the decode state, never the window: the window must die
    // on the main thread.
    decodeQueue_->async([weak = weak_from_this(), state = decodeState_, index, route, picture, due,
                         owner = (const void*)this, arrive = std::move(arrive)]() mutable {
        if (weak.expired())
            return;
        std::optional<Frame> frame = picture == Picture::skipped
                                         ? unseenFrame(*state, index)
                                         : decodeFrame(*state, index, route == Route::playOn);
        reportScan(weak, *state, ScanReport::onTheWay); // frames found on the way, ahead of the frame
        if (!frame) {
            if (state->source && state->source->bytesGone())
                platform::postToMain([weak, generation = state->loadGeneration] {
                    if (const auto self = weak.lock(); self && self->loadedGeneration_ == generation)
                        self->showCutShort();
                });
            return;
        }
        auto task = [weak, arrive = std::move(arrive), frame = std::move(*frame)] {
            if (const auto self = weak.lock())
                arrive(*self, frame);
        };
        if (due)
            platform::postToMainAt(*due, std::move(task), owner);
        else
            platform::postToMain(std::move(task));
    });
}

void GifWindow::frameArrived(int64_t generation, const Frame& frame, int64_t index)
{
    if (generation != generation_)
        return;
    if (frame.image.isNull() && frameView_->seen()) {
        // Seen again since it was passed over: drawn after all, at once.
        decodeOnQueue(index, Route::playOn, Picture::drawn, [generation, index](GifWindow& self, const Frame& drawn) {
            self.frameArrived(generation, drawn, index);
        });
        return;
    }
    const double wait = (frameShownAt_ + frameDelay_) - platform::systemUptime();
    if (wait <= presentNowWithin) {
        if (wait < -lateAfter)
            ++statsLateFrames_;
        present(frame, index);
        return;
    }
    // The timer holds the window weakly: closing invalidates it, so a window
    // with a pending timer is always still in the registry.
    frameTimer_.schedule(wait, [weak = weak_from_this(), generation, frame, index] {
        const auto self = weak.lock();
        if (self && self->generation_ == generation)
            self->present(frame, index);
    });
}

void GifWindow::playFaster()
{
    changeSpeed(&PlaybackSpeed::faster);
}

void GifWindow::playSlower()
{
    changeSpeed(&PlaybackSpeed::slower);
}

void GifWindow::playAtNormalSpeed()
{
    changeSpeed(&PlaybackSpeed::reset);
}

void GifWindow::changeSpeed(bool (PlaybackSpeed::*change)())
{
    const double before = speed_.factor();
    // Said at the limits too, so that a press that changes nothing says why.
    const bool changed = (speed_.*change)();
    showNote(QStringLiteral("Speed %1").arg(QString::fromStdString(speed_.name())));
    if (!changed)
        return;
    // Both factors are powers of two: the frame's own delay comes back exactly.
    frameDelay_ = frameDelay_ * before / speed_.factor();
    // Not while a load has yet to report: that would drop its first frame.
    if (!url_ || !isPlaying_ || frameCount_ <= 0)
        return;
    // Faster, the frame on screen may have been shown longer already: then
    // it is due now, and the next frame is not late for a time that had
    // passed before anyone asked for it.
    frameDelay_ = std::max(frameDelay_, platform::systemUptime() - frameShownAt_);
    // The next frame, asked for at the old speed's time, is asked for again.
    ++generation_;
    dropPendingFrame();
    requestNextFrame();
}

void GifWindow::dropPendingFrame()
{
    frameTimer_.invalidate();
    // A frame decoded ahead and waiting for its time is let go of now, not
    // when its time comes.
    platform::cancelPostsToMain(this);
}

void GifWindow::windowWillClose()
{
    ++generation_;
    dropPendingFrame();
    if (onClose)
        onClose(shared_from_this());
}

} // namespace zarvel
