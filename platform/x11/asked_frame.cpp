#include "platform/x11/asked_frame.h"

#include <cmath>

namespace zarvel::platform {

namespace {
// Frames come from whole device pixels, but a top edge is a sum that rounds
// differently with the height; device pixels lie at least a quarter point apart.
constexpr double kSameEdge = 1e-3;

bool sameTopLeft(const Rect& a, const Rect& b)
{
    return std::abs(a.minX() - b.minX()) < kSameEdge && std::abs(a.maxY() - b.maxY()) < kSameEdge;
}
} // namespace

void AskedFrame::ask(const Rect& asked, std::optional<Rect> standing, Clock::time_point now)
{
    resizedFrom_.reset();
    if (standing && *standing == asked) {
        asked_.reset();
        return;
    }
    asked_ = asked;
    askedAt_ = now;
    // A window that keeps its corner is only resized: the server reports
    // that, and the window manager sends nothing of its own (ICCCM 4.1.5).
    if (standing && sameTopLeft(*standing, asked) && standing->size() != asked.size())
        resizedFrom_ = standing->size();
}

void AskedFrame::placedByWindowManager()
{
    asked_.reset();
    resizedFrom_.reset();
}

void AskedFrame::resized(Size size)
{
    // A size report still from before the request (the old size) says
    // nothing; any other is the request done, whatever size the window
    // manager granted, or the user's resize after it.
    if (resizedFrom_ && size != *resizedFrom_)
        placedByWindowManager();
}

bool AskedFrame::isPending(Clock::time_point now) const
{
    return asked_ && now - askedAt_ < kAnswerWithin;
}

Rect AskedFrame::frame(const Rect& actual, Clock::time_point now) const
{
    return isPending(now) ? *asked_ : actual;
}

} // namespace zarvel::platform
