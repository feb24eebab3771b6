#include "viewer/gif_window.h"

#include "platform/system/main_queue.h"
#include "platform/system/uptime.h"
#include "viewer/frame.h"
#include "viewer/frame_decoding.h"
#include "viewer/frame_view.h"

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
    frameView_->setFrame(frame, index);
    frameIndex_ = index;
    frameDelay_ = frame.delay;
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
    if (!isPlaying_ || frameCount_ < fewestFramesToAnimate)
        return;
    const int64_t next = (frameIndex_ + 1) % frameCount_;
    decodeOnQueue(next, [generation = generation_, next](GifWindow& self, const Frame& frame) {
        self.frameArrived(generation, frame, next);
    });
}

void GifWindow::decodeOnQueue(int64_t index, std::function<void(GifWindow&, const Frame&)> arrive)
{
    // The task holds the decode state, never the window: the window must die
    // on the main thread.
    decodeQueue_->async([weak = weak_from_this(), state = decodeState_, index,
                         arrive = std::move(arrive)]() mutable {
        if (weak.expired())
            return;
        std::optional<Frame> frame = decodeFrame(*state, index);
        if (!frame)
            return;
        platform::postToMain([weak, arrive = std::move(arrive), frame = std::move(*frame)] {
            if (const auto self = weak.lock())
                arrive(*self, frame);
        });
    });
}

void GifWindow::frameArrived(int64_t generation, const Frame& frame, int64_t index)
{
    if (generation != generation_)
        return;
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

void GifWindow::windowWillClose()
{
    ++generation_;
    frameTimer_.invalidate();
    if (onClose)
        onClose(shared_from_this());
}

} // namespace zarvel
