#pragma once

#include "platform/gif/gif_blocks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zarvel::platform {

// One opaque ARGB32 pixel: the format windows paint, so pictures reach the
// screen without a conversion.
inline uint32_t packOpaque(uint8_t r, uint8_t g, uint8_t b)
{
    return 0xFF000000u | uint32_t{r} << 16 | uint32_t{g} << 8 | b;
}

// One stretch of a row: palette colours for indices, opaque everywhere.
// Free functions over plain locals and restrict pointers, so that the
// compiler keeps everything in registers instead of reloading it after each
// store to the screen.
template <typename Index>
void paintOpaque(uint32_t* __restrict dst, const Index* __restrict src, size_t count,
                 const uint32_t* __restrict palette)
{
    for (size_t i = 0; i < count; ++i)
        dst[i] = palette[src[i]];
}

// The same where one index leaves the screen as it is. Select rather than
// branch: in optimised GIFs transparent and painted pixels alternate
// unpredictably.
template <typename Index>
void paintTransparent(uint32_t* __restrict dst, const Index* __restrict src, size_t count,
                      const uint32_t* __restrict palette, unsigned transparent)
{
    for (size_t i = 0; i < count; ++i) {
        const unsigned v = src[i];
        const uint32_t painted = palette[v];
        dst[i] = v == transparent ? dst[i] : painted;
    }
}

// Puts a frame's indices on the screen as the LZW stage hands them out, in
// runs that may start and end anywhere in a row: each stored row goes to its
// place (the interlace passes reordered) and is cut to the clip. The place in
// the stream is kept as a column and the screen row its stored row goes to,
// so that no row costs a division or a search of the passes.
class RowPainter {
public:
    // The clip starts at the frame's left edge, clipLeft, and ends at screen
    // row clipBottom (exclusive) and clipWidth pixels on.
    RowPainter(uint32_t* screen, size_t screenWidth, const GifFrameInfo& f, int clipLeft, size_t clipWidth,
               int clipBottom, const uint32_t* palette);

    // Paints count indices following those painted so far; returns the
    // screen pixels written.
    template <typename Index>
    size_t paint(const Index* src, size_t count);

private:
    // Rows of an interlaced frame come in four passes: every 8th row from 0,
    // every 8th from 4, every 4th from 2, every 2nd from 1.
    struct Pass {
        int first;
        int step;
    };
    static constexpr Pass kInterlacedPasses[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};

    void nextRow();
    // A frame too short for a pass has no rows in it.
    void skipEmptyPasses();

    uint32_t* bits_;
    size_t stride_; // pixels per screen row
    size_t width_;
    int height_;
    int top_;
    bool interlaced_;
    int clipLeft_;
    size_t clipWidth_;
    int clipBottom_;
    const uint32_t* palette_;
    int transparent_;
    // Where the next index goes: its column in the stored row and the
    // screen row that row is drawn on (past the frame once all rows are in).
    size_t column_ = 0;
    int screenY_;
    int step_;
    int pass_ = 0;
};

template <typename Index>
size_t RowPainter::paint(const Index* src, size_t count)
{
    size_t written = 0;
    const size_t width = width_, clipWidth = clipWidth_;
    const uint32_t* palette = palette_;
    while (count > 0) {
        const size_t column = column_;
        const size_t n = std::min(width - column, count);
        if (screenY_ < clipBottom_ && column < clipWidth) {
            const size_t m = std::min(n, clipWidth - column);
            uint32_t* dst = bits_ + static_cast<size_t>(screenY_) * stride_ + static_cast<size_t>(clipLeft_) + column;
            if (transparent_ < 0)
                paintOpaque(dst, src, m, palette);
            else
                paintTransparent(dst, src, m, palette, static_cast<unsigned>(transparent_));
            written += m;
        }
        src += n;
        count -= n;
        if (column + n == width) {
            column_ = 0;
            nextRow();
        } else {
            column_ = column + n;
        }
    }
    return written;
}

inline RowPainter::RowPainter(uint32_t* screen, size_t screenWidth, const GifFrameInfo& f, int clipLeft,
                       size_t clipWidth, int clipBottom, const uint32_t* palette)
    : bits_(screen), stride_(screenWidth), width_(f.width), height_(f.height), top_(f.top),
      interlaced_(f.interlaced), clipLeft_(clipLeft), clipWidth_(clipWidth), clipBottom_(clipBottom),
      palette_(palette), transparent_(f.transparentIndex), screenY_(f.top),
      step_(f.interlaced ? kInterlacedPasses[0].step : 1)
{
    if (interlaced_)
        skipEmptyPasses();
}

inline void RowPainter::nextRow()
{
    screenY_ += step_;
    if (interlaced_ && screenY_ >= top_ + height_ && pass_ < 3) {
        ++pass_;
        screenY_ = top_ + kInterlacedPasses[pass_].first;
        step_ = kInterlacedPasses[pass_].step;
        skipEmptyPasses();
    }
}

inline void RowPainter::skipEmptyPasses()
{
    while (pass_ < 3 && kInterlacedPasses[pass_].first >= height_) {
        ++pass_;
        screenY_ = top_ + kInterlacedPasses[pass_].first;
        step_ = kInterlacedPasses[pass_].step;
    }
}

} // namespace zarvel::platform
