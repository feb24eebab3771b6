#include "platform/x11/canvas.h"

#include "platform/x11/x_shared_pictures.h"

#include <QRegion>

#include <cstring>
#include <new>

namespace zarvel::platform {

struct Canvas::Buffer {
    // Shared with the X server where it can be, so that the picture is shown
    // without a copy.
    std::unique_ptr<PixelMemory> pixels;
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

namespace {

// Copies `area` of one picture of 32-bit pixels into another, each with rows
// of its own stride in bytes.
void copyArea(uchar* to, size_t toStride, const uchar* from, size_t fromStride, const QRect& area)
{
    const size_t offset = size_t(area.x()) * 4;
    const size_t bytes = size_t(area.width()) * 4;
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::memcpy(to + size_t(y) * toStride + offset, from + size_t(y) * fromStride + offset, bytes);
}

} // namespace

std::shared_ptr<Canvas::Buffer> Canvas::makeBuffer() const
{
    auto buffer = std::make_shared<Buffer>();
    buffer->pixels = PixelMemory::make(size_t(size_.width()) * 4 * size_t(size_.height()));
    return buffer->pixels ? buffer : nullptr;
}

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

void Canvas::setOrigin(const void* origin)
{
    if (origin == origin_)
        return;
    origin_ = origin;
    links_.clear();
    latest_.reset();
    for (const auto& buffer : buffers_)
        buffer->held = -1;
}

void Canvas::addLink(int64_t index, Change change)
{
    if (change.since >= 0 && change.since != index) {
        if (links_.size() == kLinks)
            links_.erase(links_.begin());
        links_.push_back({index, change.since, change.changed});
    }
}

std::shared_ptr<Canvas::Buffer> Canvas::freeBuffer(int64_t index, QRect& dirty)
{
    std::shared_ptr<Buffer> chosen;
    for (const auto& buffer : buffers_) {
        if (buffer->inUse.load(std::memory_order_acquire))
            continue;
        const QRect stale = this->stale(buffer->held, index);
        if (!chosen || int64_t(stale.width()) * stale.height() < int64_t(dirty.width()) * dirty.height()) {
            chosen = buffer;
            dirty = stale;
        }
    }
    if (!chosen && buffers() < reusable_) {
        chosen = makeBuffer();
        if (!chosen)
            return nullptr;
        buffers_.push_back(chosen);
        dirty = QRect(QPoint(0, 0), size_);
    }
    return chosen;
}

QImage Canvas::handOut(const std::shared_ptr<Buffer>& buffer) const
{
    buffer->inUse.store(true, std::memory_order_relaxed);
    // Qt calls release when the last copy of the image goes.
    return QImage(static_cast<const uchar*>(buffer->pixels->data()), size_.width(), size_.height(),
                  qsizetype(size_.width()) * 4, QImage::Format_ARGB32_Premultiplied, release,
                  new std::shared_ptr<Buffer>(buffer));
}

QImage Canvas::snapshot(const QImage& picture, const void* origin, int64_t index, Change change)
{
    if (picture.size() != size_ || picture.format() != QImage::Format_ARGB32_Premultiplied)
        return {};
    setOrigin(origin);
    addLink(index, change);

    QRect dirty;
    std::shared_ptr<Buffer> chosen = freeBuffer(index, dirty);
    if (!chosen) {
        if (buffers() < reusable_)
            return {}; // out of memory
        // Every kept buffer is still shown or on its way: a copy of its own.
        return picture.copy();
    }
    if (chosen == latest_)
        latest_.reset(); // drawn over with a picture from elsewhere

    copyArea(chosen->pixels->data(), size_t(size_.width()) * 4, picture.constBits(), size_t(picture.bytesPerLine()),
             dirty);
    chosen->held = index;
    return handOut(chosen);
}

uint32_t* Canvas::Draft::pixels() const
{
    return reinterpret_cast<uint32_t*>(buffer_->pixels->data());
}

std::optional<Canvas::Draft> Canvas::draft(const void* origin, int64_t latest, WithoutAFreeBuffer withoutFree,
                                           const QRect& redrawn)
{
    setOrigin(origin);
    // Only a picture drawn here can be brought up to date from.
    const bool fromLatest = latest >= 0 && latest_ && latest_->held == latest;
    QRect dirty;
    std::shared_ptr<Buffer> chosen = freeBuffer(fromLatest ? latest : -1, dirty);
    if (!chosen) {
        if (withoutFree == WithoutAFreeBuffer::none || buffers() < reusable_)
            return std::nullopt; // out of memory, or no buffer to be had
        chosen = makeBuffer();
        if (!chosen)
            return std::nullopt;
        dirty = QRect(QPoint(0, 0), size_);
    }
    Draft draft;
    draft.buffer_ = chosen;
    draft.holdsLatest_ = fromLatest;
    // The latest picture may be on screen: it is only read here.
    if (fromLatest && chosen != latest_)
        for (const QRect& part : QRegion(dirty).subtracted(redrawn))
            copyArea(chosen->pixels->data(), size_t(size_.width()) * 4, latest_->pixels->data(),
                     size_t(size_.width()) * 4, part);
    chosen->held = -1; // until drawn
    if (chosen == latest_)
        latest_.reset();
    return draft;
}

void Canvas::keep(Draft draft, int64_t index, Change change)
{
    addLink(index, change);
    draft.buffer_->held = index;
    latest_ = std::move(draft.buffer_);
}

QImage Canvas::publish(Draft draft, int64_t index, Change change)
{
    std::shared_ptr<Buffer> buffer = draft.buffer_;
    keep(std::move(draft), index, change);
    return handOut(buffer);
}

void Canvas::discard(Draft draft)
{
    draft.buffer_->held = -1;
}

} // namespace zarvel::platform
