#pragma once

#include "platform/gif/gif_blocks.h"
#include "platform/gif/gif_lzw.h"
#include "platform/gif/step_back_memory.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zarvel::platform {

// The delay entries of a frame, in seconds; absent where the file stores
// none. A GIF stores one delay, so both carry it unclamped when present.
struct GifProperties {
    std::optional<double> unclampedDelayTime;
    std::optional<double> delayTime;
};

// A GIF file opened for random access to its composited frames. It keeps the
// file open, the frame layout and one picture of the logical screen (its own,
// or in memory the caller lends it), never a cache of decoded frames: the
// next frame costs one frame, and any other restarts from the nearest point
// it can (a frame that needs nothing before it, or a kept checkpoint within
// kCheckpointBudgetBytes). Used by one thread at a time; it holds no global
// state.
class GifSource {
public:
    // How much a slice of the scan reads: about a millisecond's work, so a
    // request waiting behind one never waits long.
    static constexpr uint64_t kScanSliceBytes = uint64_t{2} << 20;
    // Memory kept for random access: full pictures of the screen taken on the
    // way through the file, at evenly spaced frames, up to this many bytes.
    // 64 MiB keeps seven 1080p checkpoints, so a step backwards in a 1080p
    // GIF redraws at most an eighth of it; small GIFs get one every frame or
    // few. Frames that need nothing before them get none.
    static constexpr size_t kCheckpointBudgetBytes = size_t{64} << 20;

    struct Options {
        // How far the opening scan reads, and on until frame 1 is found: the
        // whole file, or kScanSliceBytes so that a large file's first picture
        // does not wait for the rest to be read (the rest is found by
        // scanMore, findFrame or finishScan). Tests make it shorter still, so
        // that a small file is still being scanned after it opens.
        uint64_t openingScanBytes = UINT64_MAX;
        // The random-access budget, open to change so that tests and the
        // fuzzer exercise both restart paths.
        size_t checkpointBudgetBytes = kCheckpointBudgetBytes;
        // The LZW stage's window, narrowed by tests so that frames of their
        // size already arrive in several runs.
        size_t lzwWindowIndices = LzwDecoder::kDefaultWindowIndices;
    };

    // nullptr when there are no bytes (GifBytes::openFile found no regular
    // file) or they do not start like a GIF.
    static std::unique_ptr<GifSource> open(std::optional<GifBytes> bytes, const Options& options);
    static std::unique_ptr<GifSource> open(std::optional<GifBytes> bytes) { return open(std::move(bytes), {}); }

    // Frames found by the block scan so far: all of them once scanFinished().
    int64_t count() const { return static_cast<int64_t>(layout_.frames.size()); }
    bool scanFinished() const { return !scanner_; }
    // Scans on over about maxBytes more of the file (a frame's data is passed
    // over whole); true while there is more to scan.
    bool scanMore(uint64_t maxBytes = kScanSliceBytes);
    // Scans on until frame index is found or the scan ends: whether it exists.
    bool findFrame(int64_t index);
    // Scans to the end: the final count.
    int64_t finishScan();
    int screenWidth() const { return layout_.screenWidth; }
    int screenHeight() const { return layout_.screenHeight; }

    // The complete picture of frame index at the logical screen size, with
    // the disposal and transparency of earlier frames applied, in
    // Format_ARGB32_Premultiplied. Null when index is out of range, the
    // screen is empty or over kMaxFramePixels, or memory runs out. The image
    // is the source's screen (see drawInto) and changes with the next call.
    // goesRound: the frame is reached by playing on, round the end when it
    // lies behind the current one; not a step backwards, so nothing is kept
    // for stepping.
    const QImage* frame(int64_t index, bool goesRound = false);
    // How many frames frame(index) would draw now: 0 when the screen holds
    // it, 1 when it goes on from the current one or needs nothing before it.
    int64_t framesToDraw(int64_t index) const;

    // Whether the screen has a size that frame() can draw.
    bool hasScreen() const;
    // From now on frame() and prepareSteps() draw into pixels, memory of the
    // caller's (screenWidth() x screenHeight() pixels in the painted format,
    // rows without gaps), instead of a screen of the source's own, which is
    // let go. holdsCurrent: pixels hold the picture of current(), as last
    // drawn; otherwise nothing in them is used. The memory must stay valid
    // and written by nobody else until the next call of drawInto; nullptr
    // gives the source a screen of its own again. This lets a caller draw
    // each picture straight into the buffer it hands out, bringing a buffer
    // up to date only where its picture is stale.
    void drawInto(uint32_t* pixels, bool holdsCurrent);
    // The frame whose picture the screen holds; -1 when none.
    int64_t current() const { return current_; }
    // Whether drawing frame index goes on from the picture of current(), so
    // needs the screen to hold it; otherwise it draws every pixel anew.
    bool startsFromCurrent(int64_t index) const;

    // What the last call of frame() changed: the picture differs from that of
    // frame `since` only inside `rect` (screen pixels). `since` is -1 when the
    // picture was redrawn from a restart point and anything may have changed.
    struct Change {
        int64_t since = -1;
        QRect rect;
    };
    Change lastChange() const { return lastChange_; }

    // Does a little of the work (about one frame's decoding) that makes
    // stepping backwards fast: keeps the checkpoints on the way through the
    // file, then puts the picture back at frame `shown`, so the next step
    // either way costs little; while the scan has not ended, a slice of it
    // first. True while there is more to do. For idle time, between other
    // requests.
    bool prepareSteps(int64_t shown);
    // Lets go of what stepping backwards kept (checkpoints, the picture
    // preparation left), for a window that plays on in order: playing never
    // needs them. Stepping back afterwards starts collecting them again.
    void releaseSteps() { steps_.release(); }
    // Bytes kept for stepping backwards now.
    size_t stepBytes() const { return steps_.bytes(); }
    // Frames drawn so far, restarts included: the work random access cost.
    int64_t framesDrawn() const { return framesDrawn_; }
    // Whether a frame the scan found has since gone from the file: it was
    // cut short (or replaced by a shorter one) after it was opened.
    bool bytesGone() const { return bytesGone_; }

    // The frame's delay entries; absent when index is out of range.
    std::optional<GifProperties> properties(int64_t index) const;

private:
    struct Clip {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool empty() const { return x0 >= x1 || y0 >= y1; }
    };
    struct CachedInfo {
        int64_t index = -1;
        GifFrameInfo info;
    };

    GifSource(GifBytes bytes, const Options& options);
    // Scans on, then brings what is worked out per frame up to the frames
    // found, and plans the checkpoints once the count is final.
    void scan(uint64_t maxBytes, size_t frames);

    bool allocateScreen();
    size_t screenPixels() const { return size_t(layout_.screenWidth) * size_t(layout_.screenHeight); }
    // The frame from which drawing reaches target soonest.
    int64_t restartPoint(int64_t target) const;
    // Puts the screen as it is before frame start is drawn.
    void prepareStart(int64_t start);
    void drawFrame(int64_t index);
    void dispose(int64_t index);
    // Whether a checkpoint is kept before frame k once stepping backwards
    // has begun: none where decoding can start anyway.
    bool wantsCheckpoint(int64_t k) const;
    // Puts the return point's picture back when drawing on from it reaches
    // index sooner than from where the screen is; the point is used up.
    void resumeFromReturnPoint(int64_t index);
    Clip clipOf(const GifFrameInfo& f) const;
    // The frame's full description, read again from the file for the last
    // two frames asked for (drawing one disposes the one before); a frame
    // whose bytes have gone draws nothing.
    const GifFrameInfo& info(int64_t index);
    // The part of the screen frame index draws on, as a rectangle.
    QRect rectOf(int64_t index);

    GifBytes bytes_;
    GifLayout layout_;
    std::optional<GifScanner> scanner_; // absent once the scan has ended
    // startsBlank_[i]: the screen is fully transparent before frame i is
    // drawn, whatever came earlier, so decoding can start at i.
    std::vector<bool> startsBlank_;
    // opaqueCover_[i]: frame i was seen to cover the screen with opaque
    // pixels and keeps them, so decoding can start at i from any state.
    std::vector<bool> opaqueCover_;

    // The screen: the source's own picture until drawInto gives memory of
    // the caller's, seen through view_.
    QImage own_;
    QImage view_;
    uint32_t* screen_ = nullptr;
    bool screenHoldsCurrent_ = true;
    int64_t current_ = -1;  // picture in the screen; -1: nothing usable
    Change lastChange_;
    int64_t framesDrawn_ = 0;
    std::vector<uint32_t> previous_;  // rectangle under frame current_ before it was drawn
    StepBackMemory steps_;

    CachedInfo infos_[2];
    bool bytesGone_ = false;
    GifDataReader data_;
    LzwDecoder lzw_;
};

} // namespace zarvel::platform
