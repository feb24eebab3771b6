#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <utility>
#include <vector>

namespace zarvel::platform {

struct ScalingKernels;

// Resamples a picture to another size in device pixels: at a whole multiple
// every pixel becomes a sharp square, as GIF pixel art wants; otherwise
// bilinear, or averaging over the covered pixels when shrinking below half.
// Each output pixel depends on its own position alone, so redrawing any part
// gives exactly the pixels that redrawing the whole would. Used by one thread
// at a time: it keeps its working rows from one call to the next.
class FrameScaler {
public:
    FrameScaler() = default;
    FrameScaler(QSize from, QSize to);

    QSize from() const { return from_; }
    QSize to() const { return to_; }

    // The output pixels that read any source pixel inside `changed`.
    QRect reach(const QRect& changed) const;

    // Writes the output pixels inside `area` into `out` (to() in size,
    // Format_ARGB32_Premultiplied), from `source` (from() in size, the same
    // format), with the kernels this processor runs fastest or, for tests
    // and benchmarks, with `kernels`.
    void scale(const QImage& source, QImage& out, const QRect& area);
    void scale(const QImage& source, QImage& out, const QRect& area, const ScalingKernels& kernels);

private:
    // For each output position along one axis: the source positions it
    // reads and their weights, which sum to 256.
    struct Axis {
        std::vector<int> first;    // first source position read
        std::vector<int> count;    // how many in a row
        std::vector<int> start;    // where its weights begin in `weights`
        std::vector<uint16_t> weights;
    };
    // Along an axis where no output pixel reads more than two source pixels:
    // the two it reads (the same one twice when it reads one), and their
    // weights, each four times (once per channel), as the kernels read them.
    struct TwoTaps {
        std::vector<int32_t> first, second;
        std::vector<uint16_t> firstWeight, secondWeight;
        bool empty() const { return first.empty(); }
    };
    // What one call works in, kept for the next: a frame's calls would
    // otherwise allocate them anew each time.
    struct WorkingRows {
        std::vector<uint16_t> weighed;
        std::vector<uint32_t> blended;
        std::vector<int32_t> first, second;
        std::vector<const uint8_t*> rows;
    };

    static Axis axis(int from, int to);
    static TwoTaps twoTaps(const Axis& a);
    static std::pair<int, int> reach(const Axis& axis, int from, int end);
    void scaleSharp(const QImage& source, QImage& out, const QRect& area) const;
    // Where every output pixel reads at most two source pixels along each
    // axis (any scale above one half): for each output row its two source
    // rows are blended, rounded to 8 bits a channel, and that row's columns
    // after.
    void scaleTwoByTwo(const QImage& source, QImage& out, const QRect& area, const ScalingKernels& kernels);
    // Otherwise: for each output row the source rows it reads are weighed
    // first, then the columns.
    void scaleWeighed(const QImage& source, QImage& out, const QRect& area, const ScalingKernels& kernels);
    // Source columns [columnFirst, ...) of the two taps of output columns
    // [left, left + width), counted from columnFirst, into working_.
    void relativeTaps(int left, int width, int columnFirst);

    QSize from_;
    QSize to_;
    Axis x_;
    Axis y_;
    TwoTaps twoColumns_;
    TwoTaps twoRows_;
    // Along x, when an output pixel may read more than two source pixels:
    // its weights in groups of four source pixels, each weight four times
    // (once per channel) and the last group filled up with zero weights, for
    // weighing a group with one instruction. groupStart_[x] is where output
    // pixel x's groups begin, groupStart_[x + 1] where they end.
    std::vector<uint16_t> groupWeights_;
    std::vector<int32_t> groupStart_;
    int mostRows_ = 0;        // largest count along y
    bool sharp_ = false;      // every output pixel copies one source pixel
    WorkingRows working_;
};

} // namespace zarvel::platform
