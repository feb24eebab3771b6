#include "viewer/gif_window.h"

#include "platform/system/uptime.h"

#include <cstdio>
#include <cstdlib>

namespace zarvel {

namespace {

// Shortest measuring period of a statistics line, in seconds.
constexpr double statsPeriod = 1.0;

} // namespace

bool GifWindow::printsStats()
{
    // Any value, even an empty one, turns the lines on. A function-local static
    // is initialised once even if two threads get here together.
    static const bool enabled = std::getenv("ZARVEL_STATS") != nullptr;
    return enabled;
}

void GifWindow::countFrameForStats()
{
    const double now = platform::systemUptime();
    if (statsStart_ == 0)
        statsStart_ = now;
    ++statsFrames_;
    if (now - statsStart_ < statsPeriod)
        return;
    const std::string name = url_ ? url_->lastPathComponent() : std::string();
    std::printf("%s: %.1f frames per second, %lld late\n", name.c_str(),
                double(statsFrames_) / (now - statsStart_), static_cast<long long>(statsLateFrames_));
    std::fflush(stdout);
    statsStart_ = now;
    statsFrames_ = 0;
    statsLateFrames_ = 0;
}

} // namespace zarvel
