#include "layout/spiral_search.h"

#include <algorithm>
#include <cmath>

namespace zarvel {
namespace {

// Candidates are shrunk by half a point before the overlap test, so a window
// that merely touches another along an edge is not an obstacle while an
// overlap of a point or more always is.
constexpr double kTouchTolerance = 0.5;

// Shrinks by `d` on every side; a rectangle that would turn inside out
// becomes absent, which overlaps nothing.
std::optional<Rect> inset(const Rect& r, double d)
{
    const double width = r.width - 2 * d;
    const double height = r.height - 2 * d;
    if (width < 0 || height < 0)
        return std::nullopt;
    return Rect{r.x + d, r.y + d, width, height};
}

} // namespace

Rect centred(Size size, const Rect& screen)
{
    return {screen.midX() + size.width * -0.5, screen.midY() + size.height * -0.5, size.width, size.height};
}

bool contains(const Rect& outer, const Rect& inner)
{
    return outer.minX() <= inner.minX() && inner.maxX() <= outer.maxX() && outer.minY() <= inner.minY()
           && inner.maxY() <= outer.maxY();
}

bool intersects(const Rect& a, const Rect& b)
{
    const double width = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    const double height = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    return width > 0 && height > 0;
}

std::array<Point, 2> candidateOrigins(Side side, const Rect& r, Size size, double gap)
{
    const double w = size.width;
    const double h = size.height;
    switch (side) {
    case Right:
        return {{{r.maxX() + gap, r.maxY() - h}, {r.maxX() + gap, r.minY()}}};
    case Below:
        return {{{r.maxX() - w, r.minY() - gap - h}, {r.minX(), r.minY() - gap - h}}};
    case Left:
        return {{{r.minX() - gap - w, r.maxY() - h}, {r.minX() - gap - w, r.minY()}}};
    case Above:
        return {{{r.minX(), r.maxY() + gap}, {r.maxX() - w, r.maxY() + gap}}};
    }
    return {};
}

SpiralSearch::SpiralSearch(const std::vector<Rect>& others, const Rect& screen, double gap)
    : others_(others), screen_(screen), gap_(gap)
{
    double width = 0, height = 0;
    size_t inside = 0;
    for (const Rect& r : others)
        if (intersects(r, screen)) {
            width += r.width;
            height += r.height;
            ++inside;
        }
    if (inside == 0)
        return;
    // Cells about the size of an average frame, and not too many of them.
    constexpr double kMaxCells = 4096;
    cellWidth_ = std::max(width / double(inside), 1.0);
    cellHeight_ = std::max(height / double(inside), 1.0);
    const double cells = std::ceil(screen.width / cellWidth_) * std::ceil(screen.height / cellHeight_);
    if (cells > kMaxCells) {
        const double grow = std::sqrt(cells / kMaxCells);
        cellWidth_ *= grow;
        cellHeight_ *= grow;
    }
    columns_ = std::max(1, int(std::ceil(screen.width / cellWidth_)));
    rows_ = std::max(1, int(std::ceil(screen.height / cellHeight_)));
    const auto forEachCell = [&](auto visit) {
        for (size_t i = 0; i < others_.size(); ++i) {
            if (!intersects(others_[i], screen_))
                continue;
            const Span span = spanOf(others_[i]);
            for (int row = span.row0; row <= span.row1; ++row)
                for (int column = span.column0; column <= span.column1; ++column)
                    visit(size_t(row) * size_t(columns_) + size_t(column), uint32_t(i));
        }
    };
    starts_.assign(size_t(columns_) * size_t(rows_) + 1, 0);
    forEachCell([&](size_t cell, uint32_t) { ++starts_[cell + 1]; });
    for (size_t i = 1; i < starts_.size(); ++i)
        starts_[i] += starts_[i - 1];
    members_.resize(starts_.back());
    std::vector<uint32_t> filled(starts_.begin(), starts_.end() - 1);
    forEachCell([&](size_t cell, uint32_t index) { members_[filled[cell]++] = index; });
}

// The cells a rectangle touches, edges included; clamped, so that a point
// inside both of two overlapping rectangles lies in a cell of each.
SpiralSearch::Span SpiralSearch::spanOf(const Rect& r) const
{
    const auto column = [&](double x) {
        return std::clamp(int(std::floor((x - screen_.minX()) / cellWidth_)), 0, columns_ - 1);
    };
    const auto row = [&](double y) {
        return std::clamp(int(std::floor((y - screen_.minY()) / cellHeight_)), 0, rows_ - 1);
    };
    return {column(r.minX()), column(r.maxX()), row(r.minY()), row(r.maxY())};
}

bool SpiralSearch::fits(const Rect& candidate) const
{
    if (!contains(screen_, candidate))
        return false;
    const std::optional<Rect> shrunk = inset(candidate, kTouchTolerance);
    if (!shrunk)
        return true;
    bool clear = true;
    forEachNear(*shrunk, [&](uint32_t i) {
        clear = !intersects(others_[i], *shrunk);
        return clear;
    });
    return clear;
}

// Candidates are tried nearest first (a stable order keeps the first formed
// ahead among equals), so the search ends at the first that fits: among many
// windows most candidates lie inside the crowd.
std::optional<Rect> SpiralSearch::searchSide(Side side, Size size) const
{
    const Rect& anchor = others_.front();
    struct Candidate {
        Rect rect;
        double distance;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(others_.size() * 2);
    for (const Rect& r : others_) {
        for (const Point origin : candidateOrigins(side, r, size, gap_)) {
            const Rect candidate{origin.x, origin.y, size.width, size.height};
            // One outside the area never fits: left out before the sort.
            if (!contains(screen_, candidate))
                continue;
            candidates.push_back(
                {candidate, std::hypot(candidate.midX() - anchor.midX(), candidate.midY() - anchor.midY())});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    for (const Candidate& c : candidates)
        if (fits(c.rect))
            return c.rect;
    return std::nullopt;
}

std::vector<SpiralSearch::Slot> SpiralSearch::fittingSlots(Size size) const
{
    std::vector<Slot> spots;
    for (int side = 0; side < kSideCount; ++side)
        for (uint32_t i = 0; i < others_.size(); ++i) {
            const std::array<Point, 2> origins = candidateOrigins(static_cast<Side>(side), others_[i], size, gap_);
            for (uint8_t which = 0; which < 2; ++which)
                if (fits(Rect{origins[which].x, origins[which].y, size.width, size.height}))
                    spots.push_back({i, static_cast<Side>(side), which});
        }
    return spots;
}

std::optional<Rect> SpiralSearch::position(Size size, int start, const std::vector<Slot>& spots) const
{
    const Rect& anchor = others_.front();
    for (int k = 0; k < kSideCount; ++k) {
        const Side side = static_cast<Side>((start + k) % kSideCount);
        std::optional<Rect> best;
        double bestDistance = 0;
        // In the order formed, so that the first formed wins on equal distance.
        for (const Slot& slot : spots) {
            if (slot.side != side)
                continue;
            const Point origin = candidateOrigins(side, others_[slot.frame], size, gap_)[slot.which];
            const Rect candidate{origin.x, origin.y, size.width, size.height};
            const double distance = std::hypot(candidate.midX() - anchor.midX(), candidate.midY() - anchor.midY());
            if ((!best || distance < bestDistance) && fits(candidate)) {
                best = candidate;
                bestDistance = distance;
            }
        }
        if (best)
            return best;
    }
    return std::nullopt;
}

std::optional<Rect> SpiralSearch::position(Size size, int start) const
{
    for (int k = 0; k < kSideCount; ++k)
        if (const std::optional<Rect> best = searchSide(static_cast<Side>((start + k) % kSideCount), size))
            return best;
    return std::nullopt;
}

} // namespace zarvel
