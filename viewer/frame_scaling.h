#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <vector>

namespace zarvel {

// Resamples a picture to another size in device pixels: at a whole multiple
// every pixel becomes a sharp square, as GIF pixel art wants; otherwise
// bilinear, or averaging over the covered pixels when shrinking below half.
// Each output pixel depends on its own position alone, so redrawing any part
// gives exactly the pixels that redrawing the whole would.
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
    // format).
    void scale(const QImage& source, QImage& out, const QRect& area) const;

private:
    // For each output position along one axis: the source positions it
    // reads and their weights, which sum to 256.
    struct Axis {
        std::vector<int> first;    // first source position read
        std::vector<int> count;    // how many in a row
        std::vector<int> start;    // where its weights begin in `weights`
        std::vector<uint16_t> weights;
    };
    static Axis axis(int from, int to);
    // Output pixels left to left + width - 1 of one row, from its source rows
    // already weighed: four 16-bit channels a pixel, from source column
    // `columnFirst` on.
    void weighColumns(const uint16_t* weighed, int columnFirst, int left, int width, uint32_t* to) const;
    // Where every output pixel reads at most two source pixels along each
    // axis (any scale above one half): for each output row its two source
    // rows are blended, rounded to 8 bits a channel, and that row's columns
    // after.
    void scaleTwoByTwo(const QImage& source, QImage& out, const QRect& area) const;
    static std::pair<int, int> reach(const Axis& axis, int from, int end);

    QSize from_;
    QSize to_;
    Axis x_;
    Axis y_;
    // Along x, when no output pixel reads more than two source pixels: the
    // two it reads (the same one twice when it reads one) and their weights.
    struct Taps {
        int first, second;
        uint32_t firstWeight, secondWeight;
    };
    std::vector<Taps> twoTaps_;
    std::vector<Taps> twoRowTaps_; // the same along y, when it applies
    // twoTaps_ split up for blending eight columns at a time: the source
    // columns, and each weight four times, once per channel.
    std::vector<int32_t> firstColumns_, secondColumns_;
    std::vector<uint16_t> firstWeights_, secondWeights_;
    // Along x, when an output pixel may read more than two source pixels:
    // its weights in groups of four source pixels, each weight four times
    // (once per channel) and the last group filled up with zero weights, for
    // weighing a group with one instruction. groupStart_[x] is where output
    // pixel x's groups begin, groupStart_[x + 1] where they end.
    std::vector<uint16_t> groupWeights_;
    std::vector<int32_t> groupStart_;
    int mostRows_ = 0;        // largest count along y
    bool sharp_ = false;      // every output pixel copies one source pixel
};

} // namespace zarvel
