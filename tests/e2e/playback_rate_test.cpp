// The real binary keeps a GIF's own frame rate over several seconds: each
// frame is timed from when the one before it was shown, so time lost in
// arming the timer would add up frame after frame.
#include "tests/support/animation_fixtures.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace zarvel::xtest {
namespace {

// The mean rate over `lines` statistics lines of one run, after the first
// `skipped` lines (startup), or a negative value when the run fails.
double meanRate(const std::string& gif, int skipped, int lines)
{
    auto app = launchZarvel({gif}, {{"ZARVEL_STATS", ""}});
    if (!app)
        return -1;
    const auto countLines = [&] {
        const std::string out = app->output();
        return int(std::count(out.begin(), out.end(), '\n'));
    };
    if (!waitUntil([&] { return countLines() >= skipped + lines; }, 30s))
        return -1;
    std::istringstream in(app->output());
    std::string text;
    double sum = 0;
    for (int i = 0; i < skipped + lines && std::getline(in, text); ++i) {
        double rate = 0;
        int late = 0;
        if (std::sscanf(text.c_str(), "fifty.gif: %lf frames per second, %d late", &rate, &late) != 2)
            return -1;
        if (i >= skipped)
            sum += rate;
    }
    return sum / lines;
}

TEST(PlaybackRate, AFiftyFramesPerSecondGifPlaysAtItsRate)
{
    // Delays of 2 centiseconds: 50 frames a second. A timer armed each time
    // with the whole delay instead of the time left plays about 45.5.
    const std::string gif = test::writeAnimation("fifty.gif", 10, 2, 48, 32);
    double rate = meanRate(gif, 2, 5);
    // A busy machine may delay one run; the bound itself stays.
    if (rate < 47.5)
        rate = meanRate(gif, 2, 5);
    EXPECT_GE(rate, 47.5);
    EXPECT_LE(rate, 50.5);
}

} // namespace
} // namespace zarvel::xtest
