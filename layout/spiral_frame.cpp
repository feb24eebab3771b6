#include "layout/spiral_frame.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace zarvel {
namespace {

enum Side : int { Right = 0, Below = 1, Left = 2, Above = 3 };
constexpr int kSideCount = 4;

// Candidates are shrunk by half a point before the overlap test, so a window
// that merely touches another along an edge is not an obstacle while an
// overlap of a point or more always is.
constexpr double kTouchTolerance = 0.5;

Rect centred(Size size, Rect screen)
{
    return {screen.midX() + size.width * -0.5, screen.midY() + size.height * -0.5,
            size.width, size.height};
}

// Shrinks by `d` on every side; a rectangle that would turn inside out
// becomes absent, which overlaps nothing.
std::optional<Rect> inset(Rect r, double d)
{
    const double width = r.width - 2 * d;
    const double height = r.height - 2 * d;
    if (width < 0 || height < 0)
        return std::nullopt;
    return Rect{r.x + d, r.y + d, width, height};
}

// Shared edges count as inside.
bool contains(Rect outer, Rect inner)
{
    return outer.minX() <= inner.minX() && inner.maxX() <= outer.maxX()
        && outer.minY() <= inner.minY() && inner.maxY() <= outer.maxY();
}

// True only for a common area of positive width and height: rectangles that
// touch along an edge or at a corner do not intersect.
bool intersects(Rect a, Rect b)
{
    const double width = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    const double height = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    return width > 0 && height > 0;
}

// The two origins beside `r` on side `side`, the first tried first.
std::array<Point, 2> candidateOrigins(Side side, Rect r, Size size, double gap)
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

// The others that overlap the usable area, bucketed by a grid over it: a
// candidate is tested against the frames in the cells it covers instead of
// against every frame, which among hundreds of windows is most of the time
// a placement takes. Frames wholly outside the area cannot overlap a
// candidate inside it.
class Obstacles {
public:
    Obstacles(const std::vector<Rect>& others, Rect screen) : others_(others), screen_(screen)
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
        // Each cell's frames as one run of a shared array.
        starts_.assign(size_t(columns_) * size_t(rows_) + 1, 0);
        forEachCell([&](size_t cell, uint32_t) { ++starts_[cell + 1]; });
        for (size_t i = 1; i < starts_.size(); ++i)
            starts_[i] += starts_[i - 1];
        members_.resize(starts_.back());
        std::vector<uint32_t> filled(starts_.begin(), starts_.end() - 1);
        forEachCell([&](size_t cell, uint32_t index) { members_[filled[cell]++] = index; });
    }

    // Whether r (inside the usable area) overlaps any of the others.
    bool overlap(Rect r) const
    {
        if (starts_.empty())
            return false;
        const Span span = spanOf(r);
        for (int row = span.row0; row <= span.row1; ++row)
            for (int column = span.column0; column <= span.column1; ++column) {
                const size_t cell = size_t(row) * size_t(columns_) + size_t(column);
                for (uint32_t k = starts_[cell]; k < starts_[cell + 1]; ++k)
                    if (intersects(others_[members_[k]], r))
                        return true;
            }
        return false;
    }

private:
    struct Span {
        int column0, column1, row0, row1;
    };
    // The cells a rectangle touches, edges included; clamped, so that a
    // point inside both of two overlapping rectangles lies in a cell of each.
    Span spanOf(Rect r) const
    {
        const auto column = [&](double x) {
            return std::clamp(int(std::floor((x - screen_.minX()) / cellWidth_)), 0, columns_ - 1);
        };
        const auto row = [&](double y) {
            return std::clamp(int(std::floor((y - screen_.minY()) / cellHeight_)), 0, rows_ - 1);
        };
        return {column(r.minX()), column(r.maxX()), row(r.minY()), row(r.maxY())};
    }
    template <typename Visit>
    void forEachCell(Visit visit) const
    {
        for (size_t i = 0; i < others_.size(); ++i) {
            if (!intersects(others_[i], screen_))
                continue;
            const Span span = spanOf(others_[i]);
            for (int row = span.row0; row <= span.row1; ++row)
                for (int column = span.column0; column <= span.column1; ++column)
                    visit(size_t(row) * size_t(columns_) + size_t(column), uint32_t(i));
        }
    }

    const std::vector<Rect>& others_;
    Rect screen_;
    double cellWidth_ = 1, cellHeight_ = 1;
    int columns_ = 0, rows_ = 0;
    std::vector<uint32_t> starts_;
    std::vector<uint32_t> members_;
};

bool fits(Rect candidate, const Obstacles& obstacles, Rect screen)
{
    if (!contains(screen, candidate))
        return false;
    const std::optional<Rect> shrunk = inset(candidate, kTouchTolerance);
    return !shrunk || !obstacles.overlap(*shrunk);
}

// The fitting candidate on `side` nearest the anchor; on equal distance the
// one formed first. Candidates are tried nearest first (a stable order keeps
// the first formed ahead among equals), so the search ends at the first that
// fits: among many windows most candidates lie inside the crowd, and each
// costs a pass over all the others.
std::optional<Rect> searchSide(Side side, Size size, const std::vector<Rect>& others,
                               const Obstacles& obstacles, Rect screen, double gap)
{
    const Rect& anchor = others.front();
    struct Candidate {
        Rect rect;
        double distance;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(others.size() * 2);
    for (const Rect& r : others) {
        for (const Point origin : candidateOrigins(side, r, size, gap)) {
            const Rect candidate{origin.x, origin.y, size.width, size.height};
            candidates.push_back({candidate, std::hypot(candidate.midX() - anchor.midX(),
                                                        candidate.midY() - anchor.midY())});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    for (const Candidate& c : candidates)
        if (fits(c.rect, obstacles, screen))
            return c.rect;
    return std::nullopt;
}

// Corners read back from the screen lie on whole device pixels, so a window
// centred like this one may stand a fraction of a point away from where it
// was asked to be: anything nearer than half a step still hides its title bar.
bool topLeftCoincides(Rect a, Rect b, double step)
{
    return std::abs(a.minX() - b.minX()) < step / 2 && std::abs(a.maxY() - b.maxY()) < step / 2;
}

// The centred frame, moved down and right until its top-left corner is free.
Rect centredClearOfOthers(Size size, const std::vector<Rect>& others, Rect screen, double step)
{
    const Rect centre = centred(size, screen);
    if (step <= 0)
        return centre;
    Rect r = centre;
    const auto taken = [&](Rect candidate) {
        return std::any_of(others.begin(), others.end(),
                           [&](Rect other) { return topLeftCoincides(candidate, other, step); });
    };
    while (taken(r)) {
        const Rect next{r.x + step, r.y - step, r.width, r.height};
        // Every step goes further down and right, so this ends.
        if (!contains(screen, next))
            return centre;
        r = next;
    }
    return r;
}

} // namespace

Rect spiralFrame(Size size, const std::vector<Rect>& others, Rect screen,
                 int64_t& spiralStep, double gap, double cascadeStep)
{
    if (others.empty()) {
        spiralStep = 0;
        return centred(size, screen);
    }
    // The counter is never negative; the adjustment only keeps a bad value
    // from selecting a side that does not exist.
    const int start = static_cast<int>((spiralStep % kSideCount + kSideCount) % kSideCount);
    ++spiralStep;
    const Obstacles obstacles(others, screen);
    for (int k = 0; k < kSideCount; ++k) {
        const Side side = static_cast<Side>((start + k) % kSideCount);
        if (const std::optional<Rect> best = searchSide(side, size, others, obstacles, screen, gap))
            return *best;
    }
    return centredClearOfOthers(size, others, screen, cascadeStep);
}

} // namespace zarvel
