#pragma once

#include "platform/x11/geometry.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zarvel {

enum Side : int { Right = 0, Below = 1, Left = 2, Above = 3 };
inline constexpr int kSideCount = 4;

// The two origins beside `r` on `side` for a window of `size`, the first
// tried first: top edges aligned, then bottom, right of and left of `r`;
// right edges, then left, below it; left edges, then right, above it.
std::array<Point, 2> candidateOrigins(Side side, const Rect& r, Size size, double gap);

// A window of `size` centred on `screen`.
Rect centred(Size size, const Rect& screen);

// True only for a common area of positive width and height: rectangles that
// touch along an edge or at a corner do not intersect.
bool intersects(const Rect& a, const Rect& b);

// Shared edges count as inside.
bool contains(const Rect& outer, const Rect& inner);

// The spiral's search among fixed frames (`others`, registry order, the first
// the anchor; not empty) on the usable area `screen`, for windows of any size:
// built once, asked for as many sizes as a search for the largest size that
// fits needs. Frames are indexed by a grid over the area, so that a
// candidate is tested against the frames near it only.
class SpiralSearch {
public:
    SpiralSearch(const std::vector<Rect>& others, const Rect& screen, double gap);

    // The sides from `start` on in the turning order; on the first that
    // offers any position inside `screen` overlapping none of the others
    // (touching allowed), the one nearest the anchor's centre, the one formed
    // first on equal distance. None when no side offers one.
    std::optional<Rect> position(Size size, int start) const;

    // One of the candidate positions: beside which frame, on which side, and
    // which of its two. A slot where a window does not fit holds no window
    // of any larger size either: the larger candidate holds the smaller.
    struct Slot {
        uint32_t frame;
        Side side;
        uint8_t which;
    };
    // The slots where a window of `size` fits, in the order they are formed.
    std::vector<Slot> fittingSlots(Size size) const;
    // position() for a window that fits nowhere but, perhaps, in
    // `spots` (fittingSlots of a smaller size).
    std::optional<Rect> position(Size size, int start, const std::vector<Slot>& spots) const;

    // Whether a window at `candidate` lies inside the area and clear of the others.
    bool fits(const Rect& candidate) const;

    const std::vector<Rect>& others() const { return others_; }
    const Rect& screen() const { return screen_; }
    double gap() const { return gap_; }

    // Calls visit(index) for each frame that may intersect `r` (a frame in a
    // grid cell `r` touches); a frame may be visited more than once. Frames
    // wholly outside the area are never visited. Stops early when visit
    // returns false.
    template <typename Visit>
    void forEachNear(const Rect& r, Visit visit) const;

private:
    struct Span {
        int column0, column1, row0, row1;
    };
    Span spanOf(const Rect& r) const;
    std::optional<Rect> searchSide(Side side, Size size) const;

    const std::vector<Rect>& others_;
    Rect screen_;
    double gap_;
    double cellWidth_ = 1, cellHeight_ = 1;
    int columns_ = 0, rows_ = 0;
    // Each cell's frames as one run of a shared array.
    std::vector<uint32_t> starts_;
    std::vector<uint32_t> members_;
};

template <typename Visit>
void SpiralSearch::forEachNear(const Rect& r, Visit visit) const
{
    if (starts_.empty())
        return;
    const Span span = spanOf(r);
    for (int row = span.row0; row <= span.row1; ++row)
        for (int column = span.column0; column <= span.column1; ++column) {
            const size_t cell = size_t(row) * size_t(columns_) + size_t(column);
            for (uint32_t k = starts_[cell]; k < starts_[cell + 1]; ++k)
                if (!visit(members_[k]))
                    return;
        }
}

} // namespace zarvel
