#include "viewer/gif_window.h"

#include "platform/x11/application.h"
#include "platform/gif/gif_source.h"
#include "platform/system/main_queue.h"
#include "viewer/frame.h"
#include "viewer/frame_decoding.h"
#include "viewer/frame_view.h"
#include "viewer/header_probe.h"
#include "viewer/message_label.h"

#include <QLabel>

namespace zarvel {

std::optional<Size> GifWindow::readGifSize(const Url& url)
{
    return zarvel::readGifSize(url.path());
}

bool GifWindow::load(const Url& requested)
{
    const Url newUrl = requested.standardized();
    const std::optional<Size> size = readGifSize(newUrl);
    if (!size)
        return false;

    ++generation_;
    dropPendingFrame();
    frameCount_ = 0;
    frameIndex_ = 0;
    isPlaying_ = true;
    frameView_->clear();
    gifSize_ = *size;
    window_->setContentAspectRatio(gifSize_);
    hint_->setHidden(true);
    window_->setMinimumContentSize({});
    if (!url_ || url_->deletingLastPathComponent() != newUrl.deletingLastPathComponent())
        folderGifs_.clear();
    url_ = newUrl;
    updateTitle();

    decodeQueue_->async([weak = weak_from_this(), state = decodeState_, path = newUrl.path(),
                         generation = generation_] {
        if (weak.expired())
            return;
        state->source = platform::GifSource::open(path);
        state->canvas.reset();
        state->scaled = {};
        const int64_t count = state->source ? state->source->count() : 0;
        std::optional<Frame> first = decodeFrame(*state, 0);
        platform::postToMain([weak, generation, count, first = std::move(first)] {
            const auto self = weak.lock();
            if (!self || self->generation_ != generation)
                return;
            self->frameCount_ = count;
            if (first)
                self->present(*first, 0);
            else
                self->showNoPicture();
        });
    });
    return true;
}

void GifWindow::showNoPicture()
{
    // The header looked like a GIF, but nothing in the file can be shown: a
    // black window would look like a picture still loading. Said in the
    // hint's place and style, with the alert a file that does not open gets.
    // The window grows where it is too small to show the message whole.
    hint_->setMessage(QStringLiteral("No picture in"), QString::fromStdString(url_->lastPathComponent()));
    hint_->setHidden(false);
    const QSize smallest = hint_->smallestArea();
    window_->setMinimumContentSize(Size{double(smallest.width()), double(smallest.height())});
    platform::beep();
}

} // namespace zarvel
