#include "viewer/gif_window.h"

#include "platform/gif/gif_source.h"
#include "platform/system/main_queue.h"
#include "viewer/frame_decoding.h"

#include <algorithm>

namespace zarvel {

void GifWindow::scanOn()
{
    decodeQueue_->async([weak = weak_from_this(), state = decodeState_, generation = loadedGeneration_] {
        if (weak.expired() || state->loadGeneration != generation || !state->source)
            return;
        state->source->scanMore();
        reportScan(weak, *state, ScanReport::afterSlice);
    });
}

void GifWindow::reportScan(const std::weak_ptr<GifWindow>& weak, DecodeState& state, ScanReport report)
{
    const ScanProgress progress{state.source ? state.source->count() : 0,
                                !state.source || state.source->scanFinished()};
    if (report != ScanReport::afterSlice && progress.count == state.reportedCount
        && progress.final == state.reportedFinal)
        return;
    state.reportedCount = progress.count;
    state.reportedFinal = progress.final;
    platform::postToMain([weak, generation = state.loadGeneration, progress, report] {
        if (const auto self = weak.lock())
            self->scanProgressed(generation, progress, report);
    });
}

void GifWindow::scanProgressed(int64_t generation, ScanProgress progress, ScanReport report)
{
    // Progress of another file's scan is dropped. Within one file it only
    // adds to what is known, so pauses and steps since do not make it stale.
    if (generation != loadedGeneration_)
        return;
    frameCount_ = std::max(frameCount_, progress.count);
    if (progress.final && !frameCountFinal_) {
        frameCountFinal_ = true;
        if (!isPlaying_)
            updateTitle(); // the total was left out until known
    }
    if (report == ScanReport::afterSlice && !frameCountFinal_)
        scanOn();
}

void GifWindow::finishScanThen(std::function<void(GifWindow&)> then)
{
    decodeQueue_->async([weak = weak_from_this(), state = decodeState_, generation = generation_,
                         then = std::move(then)] {
        if (weak.expired())
            return;
        if (state->source)
            state->source->finishScan();
        // The final count reaches the window before `then` runs.
        reportScan(weak, *state, ScanReport::onTheWay);
        platform::postToMain([weak, generation, then] {
            const auto self = weak.lock();
            if (self && self->generation_ == generation)
                then(*self);
        });
    });
}

} // namespace zarvel
