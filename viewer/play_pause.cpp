#include "viewer/gif_window.h"

#include "viewer/frame.h"

namespace zarvel {

void GifWindow::togglePlay()
{
    if (!url_ || frameCount_ <= 0)
        return;
    ++generation_;
    frameTimer_.invalidate();
    isPlaying_ = !isPlaying_;
    updateTitle();
    if (isPlaying_)
        requestNextFrame();
}

void GifWindow::step(int64_t by)
{
    if (isPlaying_)
        stepGif(by);
    else
        stepFrame(by);
}

void GifWindow::stepFrame(int64_t by)
{
    if (frameCount_ <= 0)
        return;
    const int64_t generation = ++generation_;
    // C++ % takes the sign of the dividend, so this stays in range for any by.
    const int64_t target = ((frameIndex_ + by) % frameCount_ + frameCount_) % frameCount_;
    frameIndex_ = target;
    updateTitle();
    decodeOnQueue(target, [generation, target](GifWindow& self, const Frame& frame) {
        if (self.generation_ == generation)
            self.present(frame, target);
    });
}

} // namespace zarvel
