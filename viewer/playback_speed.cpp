#include "viewer/playback_speed.h"

#include <cmath>

namespace zarvel {

namespace {

// Eight times faster or slower: beyond that a GIF is a blur or a slide show,
// and 8x already asks for more frames a second than most screens show.
constexpr int mostDoublings = 3;

} // namespace

bool PlaybackSpeed::faster()
{
    if (doublings_ >= mostDoublings)
        return false;
    ++doublings_;
    return true;
}

bool PlaybackSpeed::slower()
{
    if (doublings_ <= -mostDoublings)
        return false;
    --doublings_;
    return true;
}

bool PlaybackSpeed::reset()
{
    if (doublings_ == 0)
        return false;
    doublings_ = 0;
    return true;
}

double PlaybackSpeed::factor() const
{
    return std::ldexp(1.0, doublings_);
}

double PlaybackSpeed::heldTime(double delay) const
{
    return std::ldexp(delay, -doublings_);
}

std::string PlaybackSpeed::name() const
{
    if (doublings_ >= 0)
        return std::to_string(1 << doublings_) + "x";
    return "1/" + std::to_string(1 << -doublings_) + "x";
}

} // namespace zarvel
