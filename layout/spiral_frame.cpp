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

bool fits(Rect candidate, const std::vector<Rect>& others, Rect screen)
{
    if (!contains(screen, candidate))
        return false;
    const std::optional<Rect> shrunk = inset(candidate, kTouchTolerance);
    if (!shrunk)
        return true;
    for (const Rect& other : others)
        if (intersects(other, *shrunk))
            return false;
    return true;
}

// The fitting candidate on `side` nearest the anchor; on equal distance the
// one formed first. Candidates are tried nearest first (a stable order keeps
// the first formed ahead among equals), so the search ends at the first that
// fits: among many windows most candidates lie inside the crowd, and each
// costs a pass over all the others.
std::optional<Rect> searchSide(Side side, Size size, const std::vector<Rect>& others,
                               Rect screen, double gap)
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
        if (fits(c.rect, others, screen))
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
    for (int k = 0; k < kSideCount; ++k) {
        const Side side = static_cast<Side>((start + k) % kSideCount);
        if (const std::optional<Rect> best = searchSide(side, size, others, screen, gap))
            return *best;
    }
    return centredClearOfOthers(size, others, screen, cascadeStep);
}

} // namespace zarvel
