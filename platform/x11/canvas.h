#pragma once

#include <QImage>
#include <QRect>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zarvel::platform {

// The pictures one window's decode queue hands to the main thread, in
// QImage::Format_ARGB32_Premultiplied, from a few reused buffers. Each
// snapshot is an immutable image; its buffer is written again only once
// every copy of that image is gone, on whichever thread drops the last one.
// A reused buffer is written only where its old picture differs from the new
// one, which the changes reported with each picture tell.
//
// Pictures come in two ways: copied from a picture kept elsewhere
// (snapshot), or drawn in place by their maker (draft, then publish or
// keep). In place, a buffer is first brought up to date with the latest
// picture drawn, from the buffer that holds it, so the maker needs no
// picture of its own.
//
// Used by one thread at a time (the decode queue); only the release of a
// buffer may come from another thread.
class Canvas {
    struct Buffer;

public:
    // Buffers kept for reuse: one on screen, one on its way there, one spare
    // for a frame that is shown late.
    static constexpr int kReusedBuffers = 3;
    // Pictures this large keep two, so that a window holds at most three
    // pictures of its screen: one on screen, one in flight, and a one-off
    // buffer that is not kept for a picture asked for while both are in use.
    static constexpr uint64_t kLargePicturePixels = uint64_t{1} << 24;

    explicit Canvas(QSize size);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    Canvas(Canvas&&) = default;
    Canvas& operator=(Canvas&&) = default;

    QSize size() const { return size_; }

    // What picture `index` of `origin` is, relative to an earlier one: it
    // differs from picture `since` only inside `changed`; `since` -1 when
    // nothing is known. Pictures are taken to depend on their index and
    // origin alone.
    struct Change {
        int64_t since = -1;
        QRect changed;
    };

    // An immutable snapshot of picture (this canvas's size, in
    // Format_ARGB32_Premultiplied), which is picture `index` of `origin`.
    // Null when memory runs out.
    QImage snapshot(const QImage& picture, const void* origin, int64_t index, Change change);

    // A buffer being drawn in place: this canvas's size, rows without gaps,
    // writable until handed to publish, keep or discard.
    class Draft {
    public:
        uint32_t* pixels() const;
        // Whether it holds the latest picture (as asked of draft()).
        bool holdsLatest() const { return holdsLatest_; }

    private:
        friend class Canvas;
        std::shared_ptr<Buffer> buffer_;
        bool holdsLatest_ = false;
    };

    // What draft() gives when no buffer is free: a one-off buffer, made for
    // this picture alone, or none (for work that can wait).
    enum class WithoutAFreeBuffer { oneOff, none };
    // A buffer to draw the next picture of `origin` in. With latest >= 0 it
    // is brought up to date with picture `latest` when that is the latest
    // picture drawn here, copying only where it is stale and outside
    // `redrawn`, which the maker promises to write over whole. None when
    // memory runs out or no buffer may be had.
    std::optional<Draft> draft(const void* origin, int64_t latest,
                               WithoutAFreeBuffer withoutFree = WithoutAFreeBuffer::oneOff,
                               const QRect& redrawn = {});
    // The draft holds picture `index`, changed as told: an immutable
    // snapshot of it, and the latest picture from now on.
    QImage publish(Draft draft, int64_t index, Change change);
    // The same without handing it out: the latest picture, free to be
    // drawn over.
    void keep(Draft draft, int64_t index, Change change);
    // Nothing usable was drawn.
    void discard(Draft draft);

    // Buffers made so far, reused or in use; one-offs not counted.
    int buffers() const { return static_cast<int>(buffers_.size()); }

private:
    // Hands a buffer back once the last copy of its image is gone.
    static void release(void* info);
    // The part of picture `index` that a buffer holding picture `held` may
    // differ in: all of it where the chain of known changes does not reach.
    QRect stale(int64_t held, int64_t index) const;
    void setOrigin(const void* origin);
    QImage handOut(const std::shared_ptr<Buffer>& buffer) const;
    void addLink(int64_t index, Change change);
    // Of the free buffers, the one with least to write to hold `index`
    // (-1: all of any), with that area; a new one while fewer than
    // reusable_ exist.
    std::shared_ptr<Buffer> freeBuffer(int64_t index, QRect& dirty);
    // A buffer of this canvas's size; null when memory runs out.
    std::shared_ptr<Buffer> makeBuffer() const;

    QSize size_;
    int reusable_;
    const void* origin_ = nullptr;
    std::vector<std::shared_ptr<Buffer>> buffers_;
    // The buffer with the latest picture drawn in place (kept or a one-off).
    std::shared_ptr<Buffer> latest_;
    // The latest known changes, newest last, for the chain from a buffer's
    // picture to the new one.
    struct Link {
        int64_t index;
        int64_t since;
        QRect changed;
    };
    static constexpr size_t kLinks = 16;
    std::vector<Link> links_;
};

} // namespace zarvel::platform
