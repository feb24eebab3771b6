#include "viewer/gif_window.h"

#include "platform/x11/clipboard.h"
#include "platform/system/file_probe.h"
#include "platform/system/main_queue.h"
#include "viewer/frame.h"
#include "viewer/frame_decoding.h"
#include "viewer/frame_view.h"

#include <QByteArray>
#include <QImage>
#include <QMimeData>
#include <QPointer>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace zarvel {

namespace {

// Largest file whose bytes go on the clipboard beside its location; a file of
// exactly this size still does.
constexpr int64_t kClipboardByteLimit = 50'000'000;

// The whole regular file, if it is at most `limit` bytes and reads completely.
std::optional<QByteArray> readWholeFile(const std::string& path, int64_t limit)
{
    const int fd = platform::openRegularFile(path);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> bytes;
    struct stat info {};
    if (fstat(fd, &info) == 0 && info.st_size <= limit) {
        QByteArray data(qsizetype(info.st_size), Qt::Uninitialized);
        const size_t got = platform::readAt(fd, 0, reinterpret_cast<uint8_t*>(data.data()),
                                            size_t(data.size()));
        if (got == size_t(data.size()))
            bytes = std::move(data);
    }
    close(fd);
    return bytes;
}

} // namespace

QMimeData* GifWindow::copiedData()
{
    if (!url_)
        return nullptr;
    if (isPlaying_) {
        // The location goes even when the bytes cannot: a file deleted since
        // it was loaded, or one too large to hold in memory.
        return platform::fileData(url_->path(), readWholeFile(url_->path(), kClipboardByteLimit));
    }
    const QImage& shown = frameView_->image();
    if (shown.isNull())
        return nullptr;
    // The frame at the GIF's own size, whatever size the window shows it at.
    const QSize size(int(gifSize_.width), int(gifSize_.height));
    if (frameView_->shownIndex() == frameIndex_ && !frameView_->isBehind())
        return platform::imageData(shown, size);
    // The frame the title names has no picture here yet: a step's is still
    // on its way, or the window played on unseen. Its picture is made for
    // the copy, which pastes wait for.
    QMimeData* data = platform::imageDataToCome(size);
    // Told once the task is done with, run or not: a task the queue drops
    // unrun, when the window closes, says there is no picture, so pastes do
    // not wait for it for good.
    struct Delivery {
        QPointer<QMimeData> target;
        QImage image;
        ~Delivery()
        {
            platform::postToMain([target = target, image = image] {
                if (target)
                    platform::imageArrived(target, image);
            });
        }
    };
    auto delivery = std::make_shared<Delivery>();
    delivery->target = data;
    decodeQueue_->async([weak = weak_from_this(), state = decodeState_, index = frameIndex_, delivery] {
        if (weak.expired())
            return;
        if (std::optional<Frame> frame = decodeFrame(*state, index))
            delivery->image = frame->image;
    });
    return data;
}

void GifWindow::copyToClipboard()
{
    if (QMimeData* data = copiedData())
        platform::putOnClipboard(data);
}

} // namespace zarvel
