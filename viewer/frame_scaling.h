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
    static std::pair<int, int> reach(const Axis& axis, int from, int end);

    QSize from_;
    QSize to_;
    Axis x_;
    Axis y_;
};

} // namespace zarvel
