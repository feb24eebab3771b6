#include "viewer/gif_window.h"

#include "platform/x11/application.h"
#include "platform/gif/gif_source.h"
#include "platform/system/main_queue.h"
#include "platform/system/open_failure.h"
#include "viewer/frame.h"
#include "viewer/frame_decoding.h"
#include "viewer/frame_view.h"
#include "viewer/header_probe.h"
#include "viewer/message_label.h"

#include <QLabel>

namespace zarvel {

bool GifWindow::load(const Url& requested)
{
    const Url newUrl = requested.standardized();
    // Refused before anything changes when it holds nothing to show, so a
    // file without a picture fails like any other that does not open.
    const std::optional<Size> size = probeGif(newUrl.path()).size;
    if (!size)
        return false;

    ++generation_;
    loadedGeneration_ = generation_;
    awaitsFirstFrame_ = true;
    dropPendingFrame();
    frameCount_ = 0;
    frameCountFinal_ = false;
    frameIndex_ = 0;
    isPlaying_ = true;
    // Hidden before the view lays the content out: a shown hint would make
    // that layout measure its text, and the first text measured loads the
    // system's fonts, which the first frame's decoding would wait for.
    hint_->setHidden(true);
    frameView_->awaitPicture();
    gifSize_ = *size;
    window_->setContentAspectRatio(gifSize_);
    window_->setMinimumContentSize({});
    if (!url_ || url_->deletingLastPathComponent() != newUrl.deletingLastPathComponent())
        folderGifs_.clear();
    url_ = newUrl;
    updateTitle();

    decodeQueue_->async([weak = weak_from_this(), state = decodeState_, path = newUrl.path(),
                         generation = generation_] {
        if (weak.expired())
            return;
        // Only as far into the file as the first frames: the rest is scanned
        // in slices after frame 0 is on screen.
        state->source = platform::GifSource::open(platform::GifBytes::openFile(path),
                                                  {.openingScanBytes = platform::GifSource::kScanSliceBytes});
        state->canvas.reset();
        state->scaled = {};
        state->loadGeneration = generation;
        std::optional<Frame> first = decodeFrame(*state, 0);
        const int64_t count = state->reportedCount = state->source ? state->source->count() : 0;
        const bool final = state->reportedFinal = !state->source || state->source->scanFinished();
        // The file had a picture when load() looked, and still has: what
        // failed is memory for it, however it came out.
        const bool memoryShort = !first && probeGif(path).problem == platform::kOpened;
        platform::postToMain([weak, generation, count, final, memoryShort, first = std::move(first)] {
            const auto self = weak.lock();
            if (self && self->loadedGeneration_ == generation)
                self->awaitsFirstFrame_ = false;
            if (!self || self->generation_ != generation)
                return;
            self->frameCount_ = count;
            self->frameCountFinal_ = final;
            if (first)
                self->present(*first, 0);
            else if (memoryShort)
                self->showNoMemory();
            else
                self->showNoPicture();
            if (!final)
                self->scanOn();
        });
    });
    return true;
}

void GifWindow::showNoPicture()
{
    // The header looked like a GIF, but nothing in the file can be shown: a
    // black window would look like a picture still loading.
    showProblem(QStringLiteral("No picture in"));
}

void GifWindow::showNoMemory()
{
    showProblem(QStringLiteral("Not enough memory for"));
}

void GifWindow::showCutShort()
{
    // The file lost its frames while shown: playing on would show black
    // frames, and count them. A frame decoded before is dropped too.
    if (!hint_->isHidden())
        return;
    ++generation_;
    dropPendingFrame();
    showProblem(QStringLiteral("Cut short while playing:"));
}

void GifWindow::showProblem(const QString& lead)
{
    // Said in the hint's place and style, with the alert a file that does
    // not open gets. The window grows where it is too small to show the
    // message whole.
    hint_->setMessage(lead, QString::fromStdString(url_->lastPathComponent()));
    frameView_->clear();
    hint_->setHidden(false);
    const QSize smallest = hint_->smallestArea();
    const Rect needed = window_->frameRectForContentRect(Rect{0, 0, double(smallest.width()), double(smallest.height())});
    const Rect now = window_->frame();
    const bool grows = needed.width > now.width || needed.height > now.height;
    window_->setMinimumContentSize(Size{double(smallest.width()), double(smallest.height())});
    // Grown where it stands, it would cover its neighbours: placed again.
    if (grows && onSizeChange)
        onSizeChange();
    platform::beep();
}

} // namespace zarvel
