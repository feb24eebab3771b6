// The real binary keeps a GIF's own frame rate over several seconds: each
// frame is timed from when the one before it was shown, so time lost in
// arming the timer would add up frame after frame.
#include "tests/support/animation_fixtures.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace zarvel::xtest {
namespace {

struct Playback {
    double rate = -1;   // frames per second, mean over the lines; negative when the run failed
    int late = 0;       // late frames over the lines
};

// What the statistics of `name`'s window say over `lines` of its lines after
// the first `skipped` (startup), in one run of the viewer with `files`.
Playback measure(const std::vector<std::string>& files, const std::string& name, int skipped, int lines)
{
    auto app = launchZarvel(files, {{"ZARVEL_STATS", ""}});
    if (!app)
        return {};
    const std::string prefix = name + ": ";
    const auto linesOfName = [&] {
        std::vector<std::string> found;
        std::istringstream in(app->output());
        for (std::string text; std::getline(in, text);)
            if (text.rfind(prefix, 0) == 0)
                found.push_back(text);
        return found;
    };
    if (!waitUntil([&] { return int(linesOfName().size()) >= skipped + lines; }, 60s))
        return {};
    const std::vector<std::string> found = linesOfName();
    Playback result{0, 0};
    for (int i = skipped; i < skipped + lines; ++i) {
        double rate = 0;
        int late = 0;
        if (std::sscanf(found[size_t(i)].c_str() + prefix.size(), "%lf frames per second, %d late", &rate, &late) != 2)
            return {};
        result.rate += rate / lines;
        result.late += late;
    }
    return result;
}

TEST(PlaybackRate, AFiftyFramesPerSecondGifPlaysAtItsRate)
{
    // Delays of 2 centiseconds: 50 frames a second. A timer armed each time
    // with the whole delay instead of the time left plays about 45.5.
    const std::string gif = test::writeAnimation("fifty.gif", 10, 2, 48, 32);
    double rate = measure({gif}, "fifty.gif", 2, 5).rate;
    // A busy machine may delay one run; the bound itself stays.
    if (rate < 47.5)
        rate = measure({gif}, "fifty.gif", 2, 5).rate;
    EXPECT_GE(rate, 47.5);
    EXPECT_LE(rate, 50.5);
}

// 4096 x 4096 at 50 fps, twice a second a frame that repaints the whole
// screen and otherwise one that changes a corner: each whole frame takes
// its decode far longer than the frames before it, with no warning.
std::string writeHugeWithOccasionalFullFrames()
{
    constexpr int side = 4096;
    test::GifSpec spec{side, side, {}, {}, true};
    for (int i = 0; i < 16; ++i)
        spec.globalPalette.push_back(test::frameColour(i));
    for (int i = 0; i < 50; ++i) {
        test::GifFrameSpec frame;
        frame.delayCentiseconds = 2;
        if (i % 25 == 0) {
            frame.width = frame.height = side;
            frame.indices.resize(size_t(side) * side);
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    frame.indices[size_t(y) * side + size_t(x)] = uint8_t(((x >> 3) ^ (y >> 2) ^ i) & 15);
        } else {
            frame.width = frame.height = 16;
            frame.indices.assign(16 * 16, uint8_t(i & 15));
        }
        spec.frames.push_back(std::move(frame));
    }
    return test::writeTempFile("huge.gif", test::encodeGif(spec));
}

// Two windows in one process: the quick one keeps its rate and its timing
// while the huge one decodes whole frames now and then, as it does alone.
TEST(PlaybackRate, AQuickGifBesideAHugeOneInTheSameProcessPlaysAsItDoesAlone)
{
    const std::string quick = test::writeAnimation("fifty.gif", 10, 2, 48, 32);
    const std::string huge = writeHugeWithOccasionalFullFrames();
    Playback alone;
    Playback beside;
    // A machine busy with other work may delay a run or two; the bounds
    // themselves stay. Before the pool bounded the wait, every try failed.
    for (int attempt = 0; attempt < 3; ++attempt) {
        alone = measure({quick}, "fifty.gif", 2, 8);
        beside = measure({quick, huge}, "fifty.gif", 3, 8);
        if (beside.rate >= 0.97 * alone.rate && beside.late <= alone.late)
            break;
    }
    ASSERT_GT(alone.rate, 0);
    EXPECT_GE(beside.rate, 0.97 * alone.rate) << "alone " << alone.rate;
    EXPECT_LE(beside.late, alone.late) << "late beside the huge GIF, against alone";
}

} // namespace
} // namespace zarvel::xtest
