#include "platform/canvas.h"

#include <cstring>
#include <new>

namespace zarvel::platform {

struct Canvas::Buffer {
    std::unique_ptr<uchar[]> pixels;
    int64_t held = -1; // index of the picture in pixels; -1: nothing usable
    // Set while an image over pixels exists; cleared by the last copy's
    // release, possibly on another thread.
    std::atomic<bool> inUse{false};
};

void Canvas::release(void* info)
{
    auto* buffer = static_cast<std::shared_ptr<Buffer>*>(info);
    (*buffer)->inUse.store(false, std::memory_order_release);
    delete buffer; // the buffer lives on in the canvas, or goes now if the canvas went first
}

Canvas::Canvas(QSize size)
    : size_(size),
      reusable_(uint64_t(size.width()) * uint64_t(size.height()) > kLargePicturePixels ? 2 : kReusedBuffers)
{
}

Canvas::~Canvas() = default;

QRect Canvas::stale(int64_t held, int64_t index) const
{
    const QRect all(QPoint(0, 0), size_);
    if (held < 0)
        return all;
    QRect dirty;
    int64_t at = index;
    for (size_t steps = 0; at != held; ++steps) {
        if (steps == kLinks)
            return all;
        auto link = links_.rbegin();
        while (link != links_.rend() && link->index != at)
            ++link;
        if (link == links_.rend())
            return all;
        dirty |= link->changed;
        at = link->since;
    }
    return dirty & all;
}

QImage Canvas::snapshot(const QImage& picture, const void* origin, int64_t index, Change change)
{
    if (picture.size() != size_ || picture.format() != QImage::Format_ARGB32_Premultiplied)
        return {};
    if (origin != origin_) {
        origin_ = origin;
        links_.clear();
        for (const auto& buffer : buffers_)
            buffer->held = -1;
    }
    if (change.since >= 0 && change.since != index) {
        if (links_.size() == kLinks)
            links_.erase(links_.begin());
        links_.push_back({index, change.since, change.changed});
    }

    // Of the free buffers, the one with least to write.
    std::shared_ptr<Buffer> chosen;
    QRect dirty;
    for (const auto& buffer : buffers_) {
        if (buffer->inUse.load(std::memory_order_acquire))
            continue;
        const QRect stale = this->stale(buffer->held, index);
        if (!chosen || int64_t(stale.width()) * stale.height() < int64_t(dirty.width()) * dirty.height()) {
            chosen = buffer;
            dirty = stale;
        }
    }
    const size_t rowBytes = size_t(size_.width()) * 4;
    if (!chosen && buffers() < reusable_) {
        chosen = std::make_shared<Buffer>();
        chosen->pixels.reset(new (std::nothrow) uchar[rowBytes * size_t(size_.height())]);
        if (!chosen->pixels)
            return {};
        buffers_.push_back(chosen);
        dirty = QRect(QPoint(0, 0), size_);
    }
    if (!chosen) {
        // Every kept buffer is still shown or on its way: a copy of its own.
        return picture.copy();
    }

    uchar* pixels = chosen->pixels.get();
    if (!dirty.isEmpty()) {
        const size_t offset = size_t(dirty.x()) * 4;
        const size_t bytes = size_t(dirty.width()) * 4;
        for (int y = dirty.top(); y <= dirty.bottom(); ++y)
            std::memcpy(pixels + size_t(y) * rowBytes + offset, picture.constScanLine(y) + offset, bytes);
    }
    chosen->held = index;
    chosen->inUse.store(true, std::memory_order_relaxed);
    // Qt calls release when the last copy of the image goes.
    return QImage(static_cast<const uchar*>(pixels), size_.width(), size_.height(), qsizetype(rowBytes),
                  QImage::Format_ARGB32_Premultiplied, release, new std::shared_ptr<Buffer>(chosen));
}

} // namespace zarvel::platform
