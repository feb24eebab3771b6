#pragma once

#include <QImage>
#include <QRect>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zarvel::platform {

// The pictures one window's decode queue hands to the main thread, in
// QImage::Format_ARGB32_Premultiplied, from a few reused buffers. Each
// snapshot is an immutable image; its buffer is written again only once
// every copy of that image is gone, on whichever thread drops the last one.
// A reused buffer is written only where its old picture differs from the new
// one, which the changes reported with each picture tell.
//
// Used by one thread at a time (the decode queue); only the release of a
// buffer may come from another thread.
class Canvas {
public:
    // Buffers kept for reuse: one on screen, one on its way there, one spare
    // for a frame that is shown late.
    static constexpr int kReusedBuffers = 3;
    // Pictures this large keep two, so that a window holds at most three
    // pictures of its screen (the source's own, one on screen, one in
    // flight); a snapshot asked for while both are in use is a copy that is
    // not kept.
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

    // Buffers made so far, reused or in use.
    int buffers() const { return static_cast<int>(buffers_.size()); }

private:
    struct Buffer;
    // Hands a buffer back once the last copy of its image is gone.
    static void release(void* info);
    // The part of picture `index` that a buffer holding picture `held` may
    // differ in: all of it where the chain of known changes does not reach.
    QRect stale(int64_t held, int64_t index) const;

    QSize size_;
    int reusable_;
    const void* origin_ = nullptr;
    std::vector<std::shared_ptr<Buffer>> buffers_;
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
