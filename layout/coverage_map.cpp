/*
 * Rasterises a stack of windows onto a grid of cells, so that questions about what a new frame
 * would hide become counts of cells. The constructor gives each cell to the frontmost window over
 * it, and addFront then updates the same grids and counts for one more window in front. Both use
 * cellsOf to turn a rectangle into cells, so their counts agree. The queries change nothing about
 * the windows but write to shared scratch (stamps, counters, the table of sums), so calls on one
 * map must not overlap.
 */
#include "layout/coverage_map.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace zarvel {

// The order of `frames` is the stacking order, the last one in front. Rows count upward from the
// bottom of the area, as y does.
CoverageMap::CoverageMap(const std::vector<Rect>& frames, const Rect& area, double titleBar, double keepInSight)
    : frames_(frames), area_(area), titleBar_(titleBar)
{
    constexpr double kCellsOnTheLongSide = 256;
    // An area of 2560 by 1440 gives cells of 10, so 256 columns and 144 rows. The lower bound
    // keeps an empty area from causing a division by zero.
    cell_ = std::max(std::max(area.width, area.height) / kCellsOnTheLongSide, 1e-6);
    columns_ = std::max(1, int(std::ceil(area.width / cell_)));
    rows_ = std::max(1, int(std::ceil(area.height / cell_)));
    // Rounded up to whole cells: with cells of 10, a keepInSight of 1050 becomes 11. At least 1,
    // so that a wholly covered window never counts as in sight.
    keep_ = std::max<int64_t>(1, int64_t(std::ceil(keepInSight / (cell_ * cell_))));
    owner_.assign(size_t(columns_) * size_t(rows_), kNobody);
    // owner_ records whoever covers a cell, title bar included; pictureOwner_ names a window only
    // where its picture shows, and stays kNobody under a title bar.
    pictureOwner_ = owner_;
    free_ = int64_t(owner_.size());
    shown_.assign(frames.size(), 0);
    // An empty span, with each first beyond its last, so that the min and max below take the first
    // cell as it is.
    shownSpan_.assign(frames.size(), Span{columns_, -1, rows_, -1});
    buckets_.resize(size_t(kBuckets) * kBuckets);
    bucketed_.assign(frames.size(), 0);

    // Front to back, each window takes the cells not taken yet; per row a
    // pointer past the taken run skips it, so each cell is taken once.
    std::vector<int> nextFree(size_t(columns_ + 1) * size_t(rows_));
    for (int row = 0; row < rows_; ++row)
        std::iota(nextFree.begin() + ptrdiff_t(row) * (columns_ + 1),
                  nextFree.begin() + ptrdiff_t(row + 1) * (columns_ + 1), 0);
    // Follows the pointers to the first free column at or after `column`. Each row has one extra
    // entry that is never taken, so the search ends at columns_ when the rest of the row is full.
    const auto findFree = [&](int row, int column) {
        int* next = &nextFree[size_t(row) * size_t(columns_ + 1)];
        int c = column;
        while (next[c] != c)
            c = next[c];
        // Points every entry passed on the way straight at the result, so that later searches over
        // the same run are short.
        while (next[column] != c) {
            const int up = next[column];
            next[column] = c;
            column = up;
        }
        return c;
    };
    for (size_t i = frames.size(); i-- > 0;) {
        const Span s = cellsOf(frames[i]);
        const double pictureTop = frames[i].maxY() - titleBar_;
        Span& shown = shownSpan_[i];
        for (int row = s.row0; row <= s.row1; ++row) {
            const bool picture = area_.minY() + (row + 0.5) * cell_ < pictureTop;
            for (int column = findFree(row, s.column0); column <= s.column1; column = findFree(row, column + 1)) {
                owner_[cellAt(row, column)] = int32_t(i);
                nextFree[size_t(row) * size_t(columns_ + 1) + size_t(column)] = column + 1;
                --free_;
                if (!picture)
                    continue;
                pictureOwner_[cellAt(row, column)] = int32_t(i);
                ++shown_[i];
                shown = Span{std::min(shown.column0, column), std::max(shown.column1, column),
                             std::min(shown.row0, row), std::max(shown.row1, row)};
            }
        }
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        addToBuckets(i);
        picture_.push_back(pictureCells(i));
    }
    lookedAt_.assign(frames.size(), 0);
    under_.assign(frames.size(), 0);
    countedAt_.assign(frames.size(), 0);
}

// The cells the picture would have with nothing in front of it, counted inside the area only. This
// is the whole that worstShareLeft measures against.
int64_t CoverageMap::pictureCells(size_t i) const
{
    const Rect& f = frames_[i];
    const Span s = cellsOf(Rect{f.x, f.y, f.width, std::max(f.height - titleBar_, 0.0)});
    return s.column0 > s.column1 || s.row0 > s.row1 ? 0 : int64_t(s.column1 - s.column0 + 1) * (s.row1 - s.row0 + 1);
}

// The frame must already be in frames_ at index i, and in front of all the others, since it takes
// every cell it covers without comparing.
void CoverageMap::addFront(size_t i)
{
    shown_.resize(frames_.size(), 0);
    shownSpan_.resize(frames_.size(), Span{columns_, -1, rows_, -1});
    bucketed_.resize(frames_.size(), 0);
    lookedAt_.resize(frames_.size(), 0);
    under_.resize(frames_.size(), 0);
    countedAt_.resize(frames_.size(), 0);
    picture_.resize(frames_.size(), 0);
    picture_[i] = pictureCells(i);
    const Span s = cellsOf(frames_[i]);
    const double pictureTop = frames_[i].maxY() - titleBar_;
    Span& shown = shownSpan_[i];
    for (int row = s.row0; row <= s.row1; ++row) {
        const double y = area_.minY() + (row + 0.5) * cell_;
        const bool picture = y < pictureTop;
        for (int column = s.column0; column <= s.column1; ++column) {
            int32_t& owner = owner_[cellAt(row, column)];
            if (owner == kNobody) {
                --free_;
                // The sums depend only on whether a cell is taken, not on by whom, so a change of
                // owner alone leaves them valid.
                takenStale_ = true;
            } else if (y < frames_[size_t(owner)].maxY() - titleBar_) {
                // Only cells below the old owner's title bar were counted as shown. Its shownSpan_
                // is not narrowed, so from here on that is an outer bound, not an exact one.
                --shown_[size_t(owner)];
            }
            owner = int32_t(i);
            pictureOwner_[cellAt(row, column)] = picture ? int32_t(i) : kNobody;
            if (!picture)
                continue;
            ++shown_[i];
            shown = Span{std::min(shown.column0, column), std::max(shown.column1, column), std::min(shown.row0, row),
                         std::max(shown.row1, row)};
        }
    }
    addToBuckets(i);
}

// A window showing less than keep_ is left out for good: its count only falls as others are put in
// front. The count and span must be final before this runs.
void CoverageMap::addToBuckets(size_t i)
{
    if (bucketed_[i] || shown_[i] < keep_)
        return;
    bucketed_[i] = 1;
    forEachBucket(shownSpan_[i], [&](size_t b) { buckets_[b].push_back(uint32_t(i)); });
}

// A cell belongs to a rectangle when its centre does, the far edge excluded, so frames that touch
// share no cell. With cells of 10, a range from 14 to 36 gives cells 1 to 3 (centres 15, 25, 35).
// A rectangle outside the area gives an empty span.
CoverageMap::Span CoverageMap::cellsOf(const Rect& r) const
{
    const auto first = [&](double from, double origin, int count) {
        return std::clamp(int(std::ceil((from - origin) / cell_ - 0.5)), 0, count);
    };
    return {first(r.minX(), area_.minX(), columns_), first(r.maxX(), area_.minX(), columns_) - 1,
            first(r.minY(), area_.minY(), rows_), first(r.maxY(), area_.minY(), rows_) - 1};
}

template <typename Visit>
void CoverageMap::forEachBucket(const Span& s, Visit visit) const
{
    const auto bucket = [](int cell, int cells) { return std::clamp(cell * kBuckets / cells, 0, kBuckets - 1); };
    for (int row = bucket(s.row0, rows_); row <= bucket(s.row1, rows_); ++row)
        for (int column = bucket(s.column0, columns_); column <= bucket(s.column1, columns_); ++column)
            visit(size_t(row) * kBuckets + size_t(column));
}

void CoverageMap::sumTaken() const
{
    // One extra row and column of zeros, so that an entry holds the taken cells below and left of
    // its corner and lookups at the edge need no special case.
    taken_.assign(size_t(columns_ + 1) * size_t(rows_ + 1), 0);
    for (int row = 0; row < rows_; ++row) {
        int64_t inRow = 0;
        for (int column = 0; column < columns_; ++column) {
            inRow += owner_[cellAt(row, column)] != kNobody;
            taken_[sumAt(row + 1, column + 1)] = taken_[sumAt(row, column + 1)] + inRow;
        }
    }
    takenStale_ = false;
}

int64_t CoverageMap::takenArea(const Rect& r) const
{
    if (takenStale_)
        sumTaken();
    // The sum of whole cells up to a point, each cell's share taken in
    // proportion where the point lies inside it: exact for cells seen as
    // evenly taken, so that positions over fully taken ground all cost their
    // own area, whatever their offset against the cells.
    const auto upTo = [&](double x, double y) {
        const double cx = std::clamp((x - area_.minX()) / cell_, 0.0, double(columns_));
        const double cy = std::clamp((y - area_.minY()) / cell_, 0.0, double(rows_));
        // At the far edge cx equals columns_; the last cell is used with fx = 1, which keeps c + 1
        // inside the table.
        const int c = std::min(int(cx), columns_ - 1);
        const int r = std::min(int(cy), rows_ - 1);
        const double fx = cx - c, fy = cy - r;
        const double t00 = double(taken_[sumAt(r, c)]), t10 = double(taken_[sumAt(r, c + 1)]);
        const double t01 = double(taken_[sumAt(r + 1, c)]), t11 = double(taken_[sumAt(r + 1, c + 1)]);
        return t00 + fx * (t10 - t00) + fy * (t01 - t00) + fx * fy * (t11 - t10 - t01 + t00);
    };
    const double cells = upTo(r.maxX(), r.maxY()) - upTo(r.minX(), r.maxY()) - upTo(r.maxX(), r.minY())
                         + upTo(r.minX(), r.minY());
    // Rounded, so that the last bits of the sums do not decide between
    // positions that hide the same.
    return std::llround(cells * kAreaSteps);
}

// Whether a frame at r would push some window that still shows keep_ cells of picture below that
// number. Windows already under it do not count against r.
bool CoverageMap::hidesOne(const Rect& r) const
{
    const Span s = cellsOf(r);
    if (s.column0 > s.column1 || s.row0 > s.row1)
        return false;
    // A window can be listed in several buckets; a new stamp marks those looked at in this call
    // without clearing the array.
    ++stamp_;
    bool hides = false;
    forEachBucket(s, [&](size_t b) {
        for (const uint32_t i : buckets_[b]) {
            if (hides || lookedAt_[i] == stamp_)
                continue;
            lookedAt_[i] = stamp_;
            // Hidden already by windows placed since: beyond help.
            if (shown_[i] < keep_)
                continue;
            const Span& v = shownSpan_[i];
            const Span both{std::max(s.column0, v.column0), std::min(s.column1, v.column1), std::max(s.row0, v.row0),
                            std::min(s.row1, v.row1)};
            if (both.column0 > both.column1 || both.row0 > both.row1)
                continue;
            // Too small an overlap to hide enough of it: nothing to count.
            const int64_t mostUnder = int64_t(both.column1 - both.column0 + 1) * (both.row1 - both.row0 + 1);
            // With 50 cells shown and 10 to keep, an overlap of 30 leaves at least 20 and is
            // skipped; one of 45 could leave 5, so its cells are counted.
            if (shown_[i] - mostUnder >= keep_)
                continue;
            // What shows of a picture lies in rows below its title bar, so
            // the cells it owns within the span of its picture are picture.
            int64_t under = 0;
            for (int row = both.row0; row <= both.row1; ++row)
                for (int column = both.column0; column <= both.column1; ++column)
                    under += owner_[cellAt(row, column)] == int32_t(i);
            hides = shown_[i] - under < keep_;
        }
    });
    return hides;
}

// The smallest share of its whole picture that any window with picture showing under r would keep,
// or 1 when there is none. A picture of 200 cells showing 120, with 70 of them under r, keeps 50 /
// 200 = 0.25.
double CoverageMap::worstShareLeft(const Rect& r) const
{
    const Span s = cellsOf(r);
    ++countStamp_;
    touched_.clear();
    for (int row = s.row0; row <= s.row1; ++row) {
        const int32_t* owners = &pictureOwner_[cellAt(row, 0)];
        for (int column = s.column0; column <= s.column1; ++column) {
            const int32_t owner = owners[column];
            if (owner == kNobody)
                continue;
            const size_t i = size_t(owner);
            if (countedAt_[i] != countStamp_) {
                countedAt_[i] = countStamp_;
                under_[i] = 0;
                touched_.push_back(uint32_t(i));
            }
            ++under_[i];
        }
    }
    double worst = 1;
    for (const uint32_t i : touched_)
        if (picture_[i] > 0)
            worst = std::min(worst, double(shown_[i] - under_[i]) / double(picture_[i]));
    return worst;
}

// True proves there is no room; false proves nothing, as the free cells may be scattered. With
// cells of 10, a window of 402 by 302 needs 40 * 30 = 1200 free cells.
bool CoverageMap::cannotFit(Size size) const
{
    // A window clear of the others leaves free at least the cells whose
    // centres lie a point inside its edges.
    const double columns = std::floor((size.width - 2) / cell_);
    const double rows = std::floor((size.height - 2) / cell_);
    // Both counts are checked because two negative ones, from a size under 2, would multiply to a
    // positive need.
    return columns > 0 && rows > 0 && double(free_) < columns * rows;
}

} // namespace zarvel
