#include "viewer/gif_window.h"

#include "platform/system/main_queue.h"
#include "viewer/frame.h"
#include "viewer/frame_decoding.h"

#include <utility>

namespace zarvel {

void GifWindow::togglePlay()
{
    if (!url_ || frameCount_ <= 0)
        return;
    ++generation_;
    dropPendingFrame();
    isPlaying_ = !isPlaying_;
    ++pauseToken_;
    updateTitle();
    if (isPlaying_) {
        requestNextFrame();
        // After the first frame, which may still start from them: a playing
        // window keeps no more than its pictures.
        decodeQueue_->async([state = decodeState_] {
            if (state->source)
                state->source->releaseSteps();
        });
    } else {
        // Paused, the frame the clock is at is the one copied and stepped from.
        catchUpPicture();
        prepareSteps(pauseToken_);
    }
}

void GifWindow::prepareSteps(int64_t pause)
{
    if (isPlaying_ || pause != pauseToken_)
        return;
    decodeQueue_->async([weak = weak_from_this(), state = decodeState_, shown = frameIndex_, pause] {
        if (weak.expired() || !zarvel::prepareSteps(*state, shown))
            return;
        platform::postToMain([weak, pause] {
            if (const auto self = weak.lock())
                self->prepareSteps(pause);
        });
    });
}

void GifWindow::step(int64_t by)
{
    if (isPlaying_)
        stepGif(by);
    else
        stepFrame(by);
}

void GifWindow::showFirstFrame()
{
    showFrameAway(-frameIndex_);
}

void GifWindow::showLastFrame()
{
    // One before the first, wrapping: past the frames found so far, so it
    // waits for the scan to know which frame is last.
    showFrameAway(-frameIndex_ - 1);
}

void GifWindow::showFrameAway(int64_t by)
{
    if (isPlaying_ || frameCount_ <= 0)
        return;
    // Steps waiting for the scan are taken from this same frameIndex_.
    if (stepsWaitGeneration_ == generation_) {
        stepsWaiting_ = by;
        return;
    }
    stepFrame(by);
}

void GifWindow::stepFrame(int64_t by)
{
    if (frameCount_ <= 0)
        return;
    // Where a step past the frames found so far lands depends on the real
    // total: it goes, with any step made while it waits, after the scan ends.
    const bool waiting = stepsWaitGeneration_ == generation_;
    if (waiting || (!frameCountFinal_ && (frameIndex_ + by < 0 || frameIndex_ + by >= frameCount_))) {
        if (waiting) {
            stepsWaiting_ += by;
            return;
        }
        stepsWaiting_ = by;
        stepsWaitGeneration_ = ++generation_;
        finishScanThen([](GifWindow& self) {
            self.stepsWaitGeneration_ = -1;
            self.stepFrame(std::exchange(self.stepsWaiting_, 0));
        });
        return;
    }
    const int64_t generation = ++generation_;
    // C++ % takes the sign of the dividend, so this stays in range for any by.
    const int64_t target = ((frameIndex_ + by) % frameCount_ + frameCount_) % frameCount_;
    frameIndex_ = target;
    updateTitle();
    decodeOnQueue(target, Route::step, Picture::drawn, [generation, target](GifWindow& self, const Frame& frame) {
        if (self.generation_ == generation)
            self.present(frame, target);
    });
}

} // namespace zarvel
