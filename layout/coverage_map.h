#pragma once

#include "platform/x11/geometry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zarvel {

// What shows where on the usable area: the area cut into square cells, each
// given to the window seen there (later frames stand in front of earlier
// ones), with the cells of each window's picture (what lies below its title
// bar) that are in sight. Areas are counted in cells, 256 along the area's
// longer side: a few points each, finer than any choice between positions
// needs. Windows can be added in front as they are placed.
class CoverageMap {
public:
    // `frames` must outlive the map; `keepInSight` (square points) is how
    // much of a picture counts as the window being in sight.
    CoverageMap(const std::vector<Rect>& frames, const Rect& area, double titleBar, double keepInSight);

    // Takes in frames[i], just appended, in front of all others.
    void addFront(size_t i);

    // How much of `r` shows some window, in 1/kAreaSteps of a cell.
    int64_t takenArea(const Rect& r) const;
    static constexpr double kAreaSteps = 256;
    // Whether a window at `r` would leave less than the area to keep in
    // sight of the picture of a window that shows at least that much now.
    bool hidesOne(const Rect& r) const;
    // Of the windows whose picture shows partly under `r`, the smallest
    // share of its picture (within the area) a window there would leave in
    // sight of that window; 1 where it would cover no picture.
    double worstShareLeft(const Rect& r) const;
    // Whether a window of `size` cannot stand anywhere on the area clear of
    // the others (by more than the half point a neighbour may overlap): there
    // are fewer free cells than it would cover. False does not mean it fits.
    bool cannotFit(Size size) const;

private:
    struct Span {
        int column0, column1, row0, row1;
    };
    static constexpr int32_t kNobody = -1;
    static constexpr int kBuckets = 16;

    // The cells whose centre lies in `r` (left and bottom edges inclusive),
    // within the area; empty spans have first > last.
    Span cellsOf(const Rect& r) const;
    template <typename Visit>
    void forEachBucket(const Span& s, Visit visit) const;
    void addToBuckets(size_t i);
    // How many cells of the area frame i's picture would take alone.
    int64_t pictureCells(size_t i) const;
    void sumTaken() const;
    size_t cellAt(int row, int column) const { return size_t(row) * size_t(columns_) + size_t(column); }
    size_t sumAt(int row, int column) const { return size_t(row) * size_t(columns_ + 1) + size_t(column); }

    const std::vector<Rect>& frames_;
    Rect area_;
    double titleBar_;
    double cell_ = 1;
    int columns_ = 0, rows_ = 0;
    int64_t keep_ = 1;
    int64_t free_ = 0;
    std::vector<int32_t> owner_;
    // The owner of each cell where it is the owner's picture, else nobody.
    std::vector<int32_t> pictureOwner_;
    std::vector<int64_t> shown_;
    std::vector<int64_t> picture_;
    // Where each window's picture shows, at most: spans only shrink as later
    // windows cover them, and are not narrowed again.
    std::vector<Span> shownSpan_;
    std::vector<uint8_t> bucketed_;
    std::vector<std::vector<uint32_t>> buckets_;
    // Summed taken cells, made again when asked for after a change.
    mutable std::vector<int64_t> taken_;
    mutable bool takenStale_ = true;
    mutable std::vector<uint32_t> lookedAt_;
    mutable uint32_t stamp_ = 0;
    mutable std::vector<int64_t> under_;
    mutable std::vector<uint32_t> countedAt_;
    mutable std::vector<uint32_t> touched_;
    mutable uint32_t countStamp_ = 0;
};

} // namespace zarvel
