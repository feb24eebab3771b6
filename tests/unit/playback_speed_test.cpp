// Playback speed: the steps and their limits, and what a speed does to how
// long the window holds each frame, with real queues and timers.
#include "platform/system/uptime.h"
#include "tests/support/event_loop.h"
#include "tests/support/gif_window_probe.h"
#include "tests/support/gif_writer.h"
#include "viewer/gif_window.h"
#include "viewer/picture_note.h"
#include "viewer/playback_speed.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zarvel {
namespace {

using testing::runFor;
using testing::runUntil;

TEST(PlaybackSpeed, StepsDoubleAndHalveWithinAnEighthAndEightTimes)
{
    // Each row goes on from the speed the row before left.
    struct Row { const char* op; bool changed; const char* name; double factor; };
    // The op runs first, and the other columns are what must hold after it. The bool is what the
    // call returns: false where nothing moved, as for a reset at 1x or a step past 8x or 1/8x.
    // After that refused step the next one counts from the limit itself, so faster from 1/8x gives
    // 1/4x.
    const Row rows[] = {
        {"reset", false, "1x", 1},    {"faster", true, "2x", 2},    {"faster", true, "4x", 4},
        {"faster", true, "8x", 8},    {"faster", false, "8x", 8},   {"reset", true, "1x", 1},
        {"slower", true, "1/2x", 0.5}, {"slower", true, "1/4x", 0.25}, {"slower", true, "1/8x", 0.125},
        {"slower", false, "1/8x", 0.125}, {"faster", true, "1/4x", 0.25}, {"reset", true, "1x", 1},
    };
    PlaybackSpeed speed;
    for (const Row& row : rows) {
        const std::string op = row.op;
        const bool changed = op == "faster" ? speed.faster() : op == "slower" ? speed.slower() : speed.reset();
        EXPECT_EQ(changed, row.changed) << op << " to " << row.name;
        EXPECT_EQ(speed.name(), row.name);
        EXPECT_EQ(speed.factor(), row.factor) << row.name;
        // Exact comparison is sound here: each factor is a power of two, so dividing by it changes
        // only the exponent of 0.1 and rounds nothing.
        EXPECT_EQ(speed.heldTime(0.1), 0.1 / row.factor) << row.name;
    }
}

TEST(PlaybackSpeed, BackAtOneTheDelayIsHeldToTheBit)
{
    PlaybackSpeed speed;
    const double delay = 0.07; // no power of two: any rounding would show
    EXPECT_EQ(speed.heldTime(delay), delay);
    // Down to 1/4x and up again through 1/2x to 1x, so an error gathered on the way would show in
    // the next check.
    speed.slower();
    speed.slower();
    speed.faster();
    speed.faster();
    EXPECT_EQ(speed.heldTime(delay), delay);
    speed.faster();
    // At 2x the delay is 0.035; doubling it must give back the very same 0.07.
    EXPECT_EQ(speed.heldTime(delay) * 2, delay);
}

// Three frames with delays of 10 and 3 centiseconds and none (0, which
// plays as the 0.1 s browsers give it).
std::string threeDelays()
{
    test::GifSpec spec = test::solidGif(4, 4, 0x102030);
    spec.frames[0].delayCentiseconds = 10;
    // Each new frame starts as a copy of the first, then gets its own delay, which leaves 10, 3
    // and 0 in that order.
    spec.frames.push_back(spec.frames[0]);
    spec.frames.back().delayCentiseconds = 3;
    spec.frames.push_back(spec.frames[0]);
    spec.frames.back().delayCentiseconds = 0;
    return test::writeTempFile("delays.gif", test::encodeGif(spec));
}

// Returns a window paused after its first present. The observer keeps a reference to the caller's
// counter, so callers declare the counter before the window and it outlives it.
std::shared_ptr<GifWindow> loadedPaused(const std::string& path, int64_t& presents)
{
    auto w = GifWindow::create();
    // Set before the load, so that the first present is counted too.
    w->presentObserver = [&presents](int64_t) { ++presents; };
    // EXPECT and not ASSERT, since ASSERT can only be used in a function returning void.
    EXPECT_TRUE(w->load(Url(path)));
    EXPECT_TRUE(runUntil([&] { return presents > 0; }));
    // Toggling does nothing until the frame count is known, hence the wait for a present first.
    w->togglePlay();
    return w;
}

TEST(Speed, EachFrameIsHeldForItsClampedDelayDividedByTheSpeed)
{
    int64_t presents = 0;
    const auto w = loadedPaused(threeDelays(), presents);
    // The missing delay is replaced before the division, and the quotient is not raised again: at
    // 4x the last frame is held 0.025 s and the middle one 0.0075 s.
    const double own[] = {0.10, 0.03, 0.10};
    struct Row { void (GifWindow::*change)(); double factor; };
    const Row rows[] = {{&GifWindow::playAtNormalSpeed, 1},
                        {&GifWindow::playFaster, 2},
                        {&GifWindow::playFaster, 4},
                        {&GifWindow::playAtNormalSpeed, 1},
                        {&GifWindow::playSlower, 0.5},
                        {&GifWindow::playSlower, 0.25}};
    for (const Row& row : rows) {
        (w.get()->*row.change)();
        EXPECT_EQ(w->speed().factor(), row.factor);
        for (int64_t i = 0; i < 3; ++i) {
            const int64_t before = presents;
            // stepFrame takes a distance, so this goes to frame i from wherever the window stands:
            // from 2 to 0 it is -2. A distance of 0 must present as well, or the wait below fails.
            w->stepFrame(i - w->frameIndex());
            ASSERT_TRUE(runUntil([&] { return presents > before; }));
            EXPECT_DOUBLE_EQ(GifWindowProbe::delay(*w), own[i] / row.factor)
                << "frame " << i << " at " << row.factor << "x";
        }
    }
}

TEST(Speed, TheFrameOnScreenIsRetimedAtOnceAndTheChainGoesOn)
{
    // Eight times slower, a frame of 0.1 s stays 0.8 s; back at 1x the
    // frame on screen, shown a moment ago, is due 0.1 s after it was shown.
    test::GifSpec spec = test::solidGif(4, 4, 0x102030);
    spec.frames[0].delayCentiseconds = 10;
    spec.frames.resize(6, spec.frames[0]);
    auto w = GifWindow::create();
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> shown;
    w->presentObserver = [&shown](int64_t) { shown.push_back(Clock::now()); };
    ASSERT_TRUE(w->load(Url(test::writeTempFile("slow.gif", test::encodeGif(spec)))));
    ASSERT_TRUE(runUntil([&] { return !shown.empty(); }));
    w->playSlower();
    w->playSlower();
    w->playSlower();
    // Three halvings take the 0.1 s of the frame already on screen to 0.2, 0.4 and 0.8, without
    // waiting for another frame.
    EXPECT_DOUBLE_EQ(GifWindowProbe::delay(*w), 0.8);
    const size_t before = shown.size();
    ASSERT_TRUE(runUntil([&] { return shown.size() > before; }, 3));
    // Just shown at 1/8x: held 0.8 s unless retimed.
    w->playAtNormalSpeed();
    EXPECT_DOUBLE_EQ(GifWindowProbe::delay(*w), 0.1);
    ASSERT_TRUE(runUntil([&] { return shown.size() > before + 1; }, 3));
    // Half a second lies between the two outcomes, 0.1 s if retimed and 0.8 s if not, with room
    // for a slow machine.
    EXPECT_LT(shown[before + 1] - shown[before], std::chrono::milliseconds(500));
    // And on, at 1x, in order.
    ASSERT_TRUE(runUntil([&] { return shown.size() > before + 3; }, 3));
    EXPECT_TRUE(w->isPlaying());
}

// Time stands still unless the test assigns it, so however long the event loop runs, the frame
// stays overdue by the same amount.
double frozenNow = 0;
double frozenClock() { return frozenNow; }

TEST(Speed, AFrameOverdueOnlyBecauseOfTheSpeedUpIsNotLate)
{
    test::GifSpec spec = test::solidGif(4, 4, 0x102030);
    spec.frames[0].delayCentiseconds = 10;
    spec.frames.resize(4, spec.frames[0]);
    auto w = GifWindow::create();
    int64_t presents = 0;
    w->presentObserver = [&presents](int64_t) { ++presents; };
    ASSERT_TRUE(w->load(Url(test::writeTempFile("overdue.gif", test::encodeGif(spec)))));
    // The next frame has to be decoded and waiting for its time, so that the speed change alone
    // decides when it shows.
    ASSERT_TRUE(runUntil([&] { return GifWindowProbe::frameWaiting(*w); }));
    // Shown 80 ms ago: at 2x its 50 ms were over before the key was pressed.
    platform::setUptimeSourceForTesting(frozenClock);
    GifWindowProbe::shownAt(*w) = 100.0;
    // At 1x the frame is due at 100.10, still 20 ms away; at 2x it was due at 100.05, 30 ms ago.
    // ArrivalTest counts 10 ms overdue as late, so without an allowance for the change this would
    // count.
    frozenNow = 100.08;
    const int64_t late = GifWindowProbe::lateFrames(*w);
    const int64_t before = presents;
    w->playFaster();
    // Kept in a variable so the real clock is back before an ASSERT can leave the test.
    const bool shown = runUntil([&] { return presents > before; });
    platform::setUptimeSourceForTesting(nullptr);
    ASSERT_TRUE(shown);
    EXPECT_EQ(GifWindowProbe::lateFrames(*w), late);
}

TEST(Speed, AChangeIsNotedOverThePictureForAMomentAndNotInTheTitle)
{
    int64_t presents = 0;
    const auto w = loadedPaused(threeDelays(), presents);
    // Playing again, the title is the bare file name, without the frame number a paused window
    // adds.
    w->togglePlay();
    const QString title = w->window().title();
    struct Row { void (GifWindow::*change)(); const char* note; };
    // The last row changes nothing, and still says the speed.
    const Row rows[] = {{&GifWindow::playFaster, "Speed 2x"},
                        {&GifWindow::playAtNormalSpeed, "Speed 1x"},
                        {&GifWindow::playSlower, "Speed 1/2x"},
                        {&GifWindow::playSlower, "Speed 1/4x"},
                        {&GifWindow::playSlower, "Speed 1/8x"},
                        {&GifWindow::playSlower, "Speed 1/8x"}};
    // Loading and pausing create no note; the first speed change does.
    EXPECT_EQ(w->note(), nullptr);
    for (const Row& row : rows) {
        (w.get()->*row.change)();
        ASSERT_NE(w->note(), nullptr);
        EXPECT_FALSE(w->note()->isHidden()) << row.note;
        EXPECT_EQ(w->note()->text(), row.note);
        EXPECT_EQ(w->window().title(), title);
    }
    runFor(0.5);
    EXPECT_FALSE(w->note()->isHidden()) << "gone too soon";
    // Together with the half second above, this bounds the note's life after the last key to
    // roughly 0.5 to 2.5 s. It is hidden then, not deleted.
    EXPECT_TRUE(runUntil([&] { return w->note()->isHidden(); }, 2));
}

TEST(Speed, AChangeWhileTheFirstFrameLoadsLeavesTheLoadAlone)
{
    // Before the load has reported, a change must not make its result stale.
    auto w = GifWindow::create();
    int64_t presents = 0;
    w->presentObserver = [&presents](int64_t) { ++presents; };
    ASSERT_TRUE(w->load(Url(threeDelays())));
    // The event loop has not run since load, so the first frame is still on its way.
    w->playFaster();
    ASSERT_TRUE(runUntil([&] { return presents > 0; }));
    // The first frame's 0.10 s at 2x: the speed chosen early already applies to it.
    EXPECT_DOUBLE_EQ(GifWindowProbe::delay(*w), 0.05);
    EXPECT_TRUE(runUntil([&] { return presents > 2; }));
}

TEST(Speed, TheSpeedStaysWithTheWindowWhenAnotherGifLoads)
{
    int64_t presents = 0;
    const auto w = loadedPaused(threeDelays(), presents);
    w->playFaster();
    w->playFaster();
    test::GifSpec other = test::solidGif(5, 3, 0x405060);
    other.frames[0].delayCentiseconds = 20;
    other.frames.push_back(other.frames[0]);
    const int64_t before = presents;
    ASSERT_TRUE(w->load(Url(test::writeTempFile("other.gif", test::encodeGif(other)))));
    // Until the new file's first frame shows, the delay is still the old one's, such as 0.10 / 4 =
    // 0.025; the new one gives 0.20 / 4 = 0.05.
    ASSERT_TRUE(runUntil([&] { return presents > before; }));
    EXPECT_EQ(w->speed().factor(), 4);
    EXPECT_DOUBLE_EQ(GifWindowProbe::delay(*w), 0.05);
}

} // namespace
} // namespace zarvel
