// The viewer's state machine with real queues and timers: loading, the
// generation rule, the playback clock, play/pause and stepping.
#include "platform/system/uptime.h"
#include "tests/support/animation_fixtures.h"
#include "tests/support/event_loop.h"
#include "tests/support/gif_writer.h"
#include "tests/support/gif_window_probe.h"
#include "viewer/frame.h"
#include "viewer/frame_view.h"
#include "viewer/gif_window.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace zarvel {


namespace {

using testing::runFor;
using testing::runUntil;

// Presents recorded in order, with the colour of the frame's first pixel.
struct Recorder {
    // Both lists grow by one entry per present, so the same position in each describes the same
    // frame.
    std::vector<int64_t> indices;
    std::vector<uint32_t> colours;

    // The observer keeps the recorder and the window by reference, so both must still exist
    // whenever a frame is presented.
    void attach(GifWindow& w)
    {
        w.presentObserver = [this, &w](int64_t index) {
            indices.push_back(index);
            // The mask drops the alpha byte, leaving the red, green and blue that frameColour
            // gives.
            colours.push_back(w.frameView().image().pixel(0, 0) & 0xffffff);
        };
    }
};

// Attaches the recorder before loading, so the first present cannot be missed, and returns once a
// frame has been shown. The checks are EXPECT because ASSERT needs a function returning void; a
// failure here therefore does not stop the calling test.
std::shared_ptr<GifWindow> loaded(const std::string& path, Recorder& recorder)
{
    auto w = GifWindow::create();
    recorder.attach(*w);
    EXPECT_TRUE(w->load(Url(path)));
    EXPECT_TRUE(runUntil([&] { return !recorder.indices.empty(); }));
    return w;
}

TEST(Loading, ShowsFrameZeroAndAnimatesInOrderWrapping)
{
    const auto path = test::writeAnimation("three.gif", 3, 2);
    Recorder r;
    const auto w = loaded(path, r);
    ASSERT_TRUE(runUntil([&] { return r.indices.size() >= 7; }));
    // Playback goes on while the test looks, so more than seven presents may be recorded; only the
    // first seven are compared. They cover two full loops of three frames and the start of a
    // third.
    EXPECT_EQ(std::vector<int64_t>(r.indices.begin(), r.indices.begin() + 7),
              (std::vector<int64_t>{0, 1, 2, 0, 1, 2, 0}));
    // The index alone could be right while the picture is wrong, so the pixels are compared as
    // well.
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(r.colours[i], test::frameColour(int(r.indices[i])));
    EXPECT_EQ(w->frameCount(), 3);
    EXPECT_EQ(w->window().title(), "three.gif");
    EXPECT_TRUE(w->hint().isHidden());
    EXPECT_EQ(w->gifSize(), (Size{8, 6}));
}

TEST(Loading, TwoQuickLoadsShowOnlyTheSecondFilesFirstFrame)
{
    // The first file's frames are far larger, so its decode is likely to be still running when the
    // second load comes. The second file's long delay keeps its frame 1 from appearing during the
    // wait below.
    const auto first = test::writeAnimation("first.gif", 4, 5, 300, 300);
    const auto second = test::writeAnimation("second.gif", 2, 100, 4, 4);
    auto w = GifWindow::create();
    Recorder r;
    r.attach(*w);
    ASSERT_TRUE(w->load(Url(first)));
    ASSERT_TRUE(w->load(Url(second)));
    ASSERT_TRUE(runUntil([&] { return !r.indices.empty(); }));
    // Leaves time for a result of the first file to turn up late; if it were shown, it would add
    // an entry.
    runFor(0.2);
    ASSERT_EQ(r.indices, (std::vector<int64_t>{0}));
    // Both files would record index 0, so the image size tells which one is on screen.
    EXPECT_EQ(w->frameView().image().size(), QSize(4, 4));
    EXPECT_EQ(w->window().title(), "second.gif");
}

TEST(Loading, AFileThatIsNotAGifLeavesAPlayingWindowUndisturbed)
{
    const auto path = test::writeAnimation("playing.gif", 2, 50);
    const auto text = test::writeTempFile("notes.gif", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    Recorder r;
    const auto w = loaded(path, r);
    // Waits until the next frame is decoded and held back by its timer, the state a refused load
    // could most easily destroy.
    ASSERT_TRUE(runUntil([&] { return GifWindowProbe::frameWaiting(*w); }));
    const int64_t generation = w->generation();

    EXPECT_FALSE(w->load(Url(text)));
    EXPECT_EQ(w->generation(), generation);
    EXPECT_TRUE(GifWindowProbe::frameWaiting(*w));
    EXPECT_EQ(w->url(), Url(path).standardized());
    // A second present proves that the chain of frames still runs, beyond its state merely looking
    // untouched.
    ASSERT_TRUE(runUntil([&] { return r.indices.size() >= 2; }));
}

TEST(Loading, AFileThatIsNotAGifLeavesAnEmptyWindowEmpty)
{
    const auto text = test::writeTempFile("plain.txt", std::vector<uint8_t>(40, 'x'));
    auto w = GifWindow::create();
    EXPECT_FALSE(w->load(Url(text)));
    EXPECT_TRUE(w->isEmpty());
    EXPECT_FALSE(w->hint().isHidden());
    EXPECT_EQ(w->window().title(), "Zarvel");
}

TEST(Loading, StoresTheStandardisedPath)
{
    const auto path = test::writeAnimation("dots.gif", 1, 10);
    const std::string folder = path.substr(0, path.rfind('/'));
    auto w = GifWindow::create();
    // The "./" drops out and "sub/.." cancels itself, so the stored path must equal the one the
    // file was written under.
    ASSERT_TRUE(w->load(Url(folder + "/./sub/../dots.gif")));
    EXPECT_EQ(w->url()->path(), path);
}

TEST(Loading, AGifWithNothingToShowIsRefusedLeavingTheWindowAsItWas)
{
    // Pass the signature, yet hold no frame that could be shown: a header and
    // screen with nothing after them, a bare 10-byte header, a frame over the
    // pixel budget, and a frame without a colour table.
    struct Case { const char* name; std::vector<uint8_t> bytes; };
    const Case cases[] = {
        {"header.gif", {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0, 0x3B}},
        {"ten.gif", {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0}},
        {"huge-frame.gif", {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0,
                            0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 2, 2, 0x4C, 0x01, 0, 0x3B}},
        {"no-colours.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0,
                            0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0, 0x3B}},
    };
    for (const Case& c : cases) {
        const auto empty = GifWindow::create();
        EXPECT_FALSE(empty->load(Url(test::writeTempFile(c.name, c.bytes)))) << c.name;
        EXPECT_TRUE(empty->isEmpty()) << c.name;
        EXPECT_FALSE(empty->hint().isHidden()) << c.name;
        EXPECT_EQ(empty->window().title(), "Zarvel") << c.name;

        // A window that plays goes on playing what it showed.
        Recorder r;
        const auto playing = loaded(test::writeAnimation("fine.gif", 2, 10), r);
        ASSERT_TRUE(runUntil([&] { return !r.indices.empty(); }));
        const int64_t generation = playing->generation();
        EXPECT_FALSE(playing->load(Url(test::writeTempFile(c.name, c.bytes)))) << c.name;
        EXPECT_EQ(playing->generation(), generation) << c.name;
        EXPECT_EQ(playing->window().title(), "fine.gif") << c.name;
    }
}

TEST(PlayPause, PausingWithAFrameWaitingNeverShowsIt)
{
    const auto path = test::writeAnimation("pause.gif", 10, 30);
    Recorder r;
    const auto w = loaded(path, r);
    // The pause must come while a frame is decoded but not yet due; pausing earlier would not test
    // that the waiting frame is dropped.
    ASSERT_TRUE(runUntil([&] { return GifWindowProbe::frameWaiting(*w); }));
    w->togglePlay();
    EXPECT_FALSE(GifWindowProbe::frameWaiting(*w));
    runFor(0.5);
    EXPECT_EQ(r.indices, (std::vector<int64_t>{0}));
    // Titles count from one, so index 0 reads as frame 1.
    EXPECT_EQ(w->window().title(), "pause.gif (frame 1 of 10)");

    w->togglePlay();
    EXPECT_EQ(w->window().title(), "pause.gif");
    // Resuming restarts the chain from the frame on screen.
    ASSERT_TRUE(runUntil([&] { return r.indices.size() >= 2; }));
    // The frame dropped by the pause is not skipped: after 0 comes 1 again.
    EXPECT_EQ(r.indices[1], 1);
}

TEST(PlayPause, ThreeQuickStepsPresentOnlyTheLast)
{
    const auto path = test::writeAnimation("steps.gif", 10, 100);
    Recorder r;
    const auto w = loaded(path, r);
    w->togglePlay();
    w->stepFrame(1);
    // The index and the title move within the call, before the frame is decoded, so quick steps
    // add up: 0, 1, 2, 3.
    EXPECT_EQ(w->frameIndex(), 1);
    EXPECT_EQ(w->window().title(), "steps.gif (frame 2 of 10)");
    w->stepFrame(1);
    w->stepFrame(1);
    EXPECT_EQ(w->frameIndex(), 3);
    EXPECT_EQ(w->window().title(), "steps.gif (frame 4 of 10)");
    ASSERT_TRUE(runUntil([&] { return r.indices.size() >= 2; }));
    runFor(0.2);
    // Frames 1 and 2 were overtaken by later steps before they could be shown, so their results
    // must be dropped. The wait above gives a stray one time to appear.
    EXPECT_EQ(r.indices, (std::vector<int64_t>{0, 3}));
    EXPECT_EQ(r.colours.back(), test::frameColour(3));
}

TEST(PlayPause, StepWrapsAtBothEnds)
{
    const auto path = test::writeAnimation("twelve.gif", 12, 100);
    Recorder r;
    const auto w = loaded(path, r);
    w->togglePlay();
    struct Case { int64_t by; int64_t expected; };
    // Each case starts where the previous ended: 0 -1-> 11 -+1-> 0 -(-13)-> 11 ...
    const Case cases[] = {{-1, 11}, {+1, 0}, {-13, 11}, {+4, 3}, {+25, 4}};
    for (const Case& c : cases) {
        w->stepFrame(c.by);
        EXPECT_EQ(w->frameIndex(), c.expected) << "by " << c.by;
    }
    // Waits for the last step's frame only; whether frames of earlier steps were shown on the way
    // does not matter here.
    ASSERT_TRUE(runUntil([&] { return !r.indices.empty() && r.indices.back() == 4; }));
    EXPECT_EQ(r.colours.back(), test::frameColour(4));
}

TEST(PlayPause, DoesNothingBeforeTheFrameCountIsKnown)
{
    const auto path = test::writeAnimation("early.gif", 3, 10);
    auto w = GifWindow::create();
    ASSERT_TRUE(w->load(Url(path)));
    // Read after the load, so any change made by loading is already included and only the toggle
    // is measured.
    const int64_t generation = w->generation();
    w->togglePlay();   // the loading task has not reported back yet
    EXPECT_TRUE(w->isPlaying());
    EXPECT_EQ(w->generation(), generation);
}

TEST(PlayPause, SingleFrameGifSchedulesNothing)
{
    const auto path = test::writeAnimation("still.gif", 1, 10);
    Recorder r;
    const auto w = loaded(path, r);
    runFor(0.15);
    EXPECT_FALSE(GifWindowProbe::frameWaiting(*w));
    EXPECT_EQ(r.indices.size(), 1u);
    w->togglePlay();
    EXPECT_EQ(w->window().title(), "still.gif (frame 1 of 1)");
    w->stepFrame(1);
    // With one frame, a step wraps from 0 to 0, yet the frame is presented again, which makes the
    // second entry.
    ASSERT_TRUE(runUntil([&] { return r.indices.size() == 2; }));
    EXPECT_EQ(r.indices.back(), 0);
    w->togglePlay();
    runFor(0.1);
    EXPECT_FALSE(GifWindowProbe::frameWaiting(*w));
    EXPECT_EQ(r.indices.size(), 2u);
}

TEST(PlayPause, HomeAndEndShowTheFirstAndLastFrameFromAnywhereWhilePaused)
{
    const auto path = test::writeAnimation("ends.gif", 7, 100);
    Recorder r;
    const auto w = loaded(path, r);
    // Playing, they do nothing.
    const int64_t generation = w->generation();
    w->showLastFrame();
    w->showFirstFrame();
    EXPECT_EQ(w->generation(), generation);
    EXPECT_EQ(w->window().title(), "ends.gif");

    w->togglePlay();
    // Each row starts where the one before left.
    struct Row { int64_t stepFirst; bool last; int64_t expected; };
    const Row rows[] = {{0, true, 6}, {0, false, 0}, {3, true, 6}, {-2, false, 0}, {0, false, 0}, {-1, true, 6}};
    for (const Row& row : rows) {
        if (row.stepFirst)
            w->stepFrame(row.stepFirst);
        if (row.last)
            w->showLastFrame();
        else
            w->showFirstFrame();
        EXPECT_EQ(w->frameIndex(), row.expected);
        EXPECT_EQ(w->window().title().toStdString(),
                  "ends.gif (frame " + std::to_string(row.expected + 1) + " of 7)");
        ASSERT_TRUE(runUntil([&] { return r.indices.back() == row.expected; }));
        EXPECT_EQ(r.colours.back(), test::frameColour(int(row.expected)));
    }
}

TEST(Closing, DropsTheWaitingFrameBeforeTellingTheOwner)
{
    const auto path = test::writeAnimation("closing.gif", 5, 30);
    Recorder r;
    auto w = loaded(path, r);
    ASSERT_TRUE(runUntil([&] { return GifWindowProbe::frameWaiting(*w); }));
    // Starts as true so that the check below fails if the callback never sets it.
    bool frameWaitingAtOnClose = true;
    int closes = 0;
    w->onClose = [&](const std::shared_ptr<GifWindow>& closing) {
        ++closes;
        EXPECT_EQ(closing.get(), w.get());
        frameWaitingAtOnClose = GifWindowProbe::frameWaiting(*closing);
    };
    GifWindowProbe::close(*w);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(frameWaitingAtOnClose);
    // Any present after the close would raise this count during the half second that follows.
    const auto shown = r.indices.size();
    runFor(0.5);
    EXPECT_EQ(r.indices.size(), shown);
}

TEST(Closing, ReleasingAWindowWithDecodesInFlightIsSafe)
{
    const auto path = test::writeAnimation("release.gif", 30, 2, 400, 300);
    Recorder r;
    auto w = loaded(path, r);
    // The steps ask for frames without letting the event loop run, so results are still
    // outstanding when the window is released.
    for (int i = 0; i < 5; ++i)
        w->stepFrame(1);
    const std::weak_ptr<GifWindow> weak = w;
    w.reset();
    // The window must die with the last outside reference. A decode task that owned it would keep
    // it alive until the task ended.
    EXPECT_TRUE(weak.expired());
    runFor(0.2);   // the decode results find no window and are dropped
}

// --- the arrival step's arithmetic, with a clock driven by hand

double fakeNow = 0;
// Time stands still until a test assigns fakeNow, so computed intervals do not depend on how fast
// the test runs.
double fakeClock() { return fakeNow; }

class ArrivalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = test::writeAnimation("clock.gif", 12, 100);
        w = loaded(path, r);
        // Paused, nothing is in flight; arrivals are then driven by hand.
        w->togglePlay();
        // Installed last, because loading the file and showing its first frame run on the real
        // clock.
        platform::setUptimeSourceForTesting(fakeClock);
    }
    // The time source is shared by the whole process; left in place, the frozen clock would upset
    // the timers of later tests.
    void TearDown() override { platform::setUptimeSourceForTesting(nullptr); }

    // The frame on screen was shown at 100.0 with a delay of 0.1 s; the next
    // arrives at `now`.
    void arriveAt(double now)
    {
        // Set anew on each call, since a frame presented by an earlier arrival may have changed
        // both values.
        GifWindowProbe::shownAt(*w) = 100.0;
        GifWindowProbe::delay(*w) = 0.1;
        fakeNow = now;
        Frame f;
        // Reuses the picture on screen, because only the timing matters to these tests.
        f.image = w->frameView().image();
        GifWindowProbe::arrive(*w, f, 5);
    }

    std::string path;
    // Declared before the window and so destroyed after it, which keeps the observer's reference
    // valid for the window's whole life.
    Recorder r;
    std::shared_ptr<GifWindow> w;
};

TEST_F(ArrivalTest, LatenessThresholds)
{
    struct Case { double now; bool presentedAtOnce; int64_t late; };
    // The frame is due at 100.0 + 0.1 = 100.1. At 100.099 there is 1 ms left, too little for a
    // timer; at 100.103 it is overdue but within tolerance; at 100.11 it counts as late; at 100.05
    // the remaining 50 ms go to the timer.
    const Case cases[] = {
        {100.0990, true, 0},    // due within 1 ms: at once, no timer
        {100.1030, true, 0},    // 3 ms overdue: at once, not late
        {100.1100, true, 1},    // 10 ms overdue: at once, late
        {100.0500, false, 0},   // 50 ms early: a timer for the rest
    };
    for (const Case& c : cases) {
        // Counts are compared before and after each arrival, because the window has already shown
        // frames and earlier cases add their own.
        const int64_t lateBefore = GifWindowProbe::lateFrames(*w);
        const size_t shownBefore = r.indices.size();
        arriveAt(c.now);
        EXPECT_EQ(r.indices.size() > shownBefore, c.presentedAtOnce) << c.now;
        EXPECT_EQ(GifWindowProbe::timerPending(*w), !c.presentedAtOnce) << c.now;
        EXPECT_EQ(GifWindowProbe::lateFrames(*w) - lateBefore, c.late) << c.now;
    }
}

TEST_F(ArrivalTest, TheTimerIsArmedForWhatIsLeftOfTheFrameOnScreen)
{
    // Shown at 100.0 for 0.1 s: the next frame is due at 100.1 whenever it
    // arrives, so the timer gets the rest, never the whole delay again.
    struct Case { double now; double interval; };
    // Each interval is 100.1 minus the arrival time, so 100.02 leaves 0.08. The last case leaves 2
    // ms, still above the limit for showing at once.
    const Case cases[] = {{100.0, 0.1}, {100.02, 0.08}, {100.05, 0.05}, {100.098, 0.002}};
    // The event loop does not run between cases, so a timer armed by one cannot fire before the
    // next arrival arms it again.
    for (const Case& c : cases) {
        arriveAt(c.now);
        ASSERT_TRUE(GifWindowProbe::timerPending(*w)) << c.now;
        // Compared with a tolerance, as differences such as 100.1 - 100.02 are not exact in binary
        // floating point.
        EXPECT_NEAR(GifWindowProbe::timerInterval(*w), c.interval, 1e-9) << c.now;
    }
}

TEST_F(ArrivalTest, ALateFrameStaysOnScreenForItsWholeDelay)
{
    // Shown 0.4 s late, as after a stall: the next frame is due a whole
    // delay after the late one appeared. Were the lateness made up, the next
    // would be overdue already, and a GIF would race through the frames it
    // missed.
    arriveAt(100.5);
    ASSERT_EQ(r.indices.back(), 5);
    fakeNow = 100.55;
    Frame next;
    next.image = w->frameView().image();
    next.delay = 0.1;
    GifWindowProbe::arrive(*w, next, 6);
    EXPECT_NE(r.indices.back(), 6) << "shown before the late frame had its time";
    ASSERT_TRUE(GifWindowProbe::timerPending(*w));
    EXPECT_NEAR(GifWindowProbe::timerInterval(*w), 0.05, 1e-9);
}

TEST_F(ArrivalTest, AFramePassedUnseenThatArrivesOnceSeenIsDrawnAtOnce)
{
    // Decoded without a picture while nobody could see the window, it comes
    // when the window is seen again (views here count as seen): its picture
    // is drawn then, not left stale until the frame after.
    arriveAt(100.2);
    const uint32_t before = r.colours.back();
    ASSERT_NE(before, test::frameColour(7));
    Frame passed; // no picture
    GifWindowProbe::arrive(*w, passed, 7);
    ASSERT_TRUE(runUntil([&] { return r.colours.back() == test::frameColour(7); }))
        << "frame " << r.indices.back() << " shows colour " << std::hex << r.colours.back();
    EXPECT_EQ(r.indices.back(), 7);
    EXPECT_EQ(w->frameView().image().pixel(0, 0) & 0xffffff, test::frameColour(7));
}

TEST_F(ArrivalTest, AFrameAskedForBeforeAnotherLoadIsDropped)
{
    const int64_t earlier = w->generation();
    const std::string other = test::writeAnimation("other.gif", 3, 100);
    const size_t shownBefore = r.indices.size();
    ASSERT_TRUE(w->load(Url(other)));
    ASSERT_TRUE(runUntil([&] { return r.indices.size() > shownBefore; }));
    w->togglePlay();
    const size_t loaded = r.indices.size();
    // Overdue and with a picture: only its generation keeps it off screen.
    GifWindowProbe::shownAt(*w) = 100.0;
    GifWindowProbe::delay(*w) = 0.1;
    fakeNow = 100.5;
    Frame late;
    late.image = w->frameView().image();
    GifWindowProbe::arriveFrom(*w, earlier, late, 2);
    EXPECT_EQ(r.indices.size(), loaded);
    EXPECT_FALSE(GifWindowProbe::timerPending(*w));
    // The same frame asked for under the current load is shown.
    GifWindowProbe::arriveFrom(*w, w->generation(), late, 2);
    EXPECT_EQ(r.indices.size(), loaded + 1);
}

TEST(Playback, FrameElevenOfTwelveIsFollowedByFrameZero)
{
    const auto path = test::writeAnimation("wrap.gif", 12, 2);
    Recorder r;
    const auto w = loaded(path, r);
    w->togglePlay();
    // One step back from frame 0 reaches the last frame without playing through the other ten.
    w->stepFrame(-1);
    ASSERT_TRUE(runUntil([&] { return r.indices.back() == 11; }));
    // Remembers where frame 11 was recorded, so the two presents after it can be found whatever
    // came before.
    const size_t at11 = r.indices.size() - 1;
    w->togglePlay();
    ASSERT_TRUE(runUntil([&] { return r.indices.size() >= at11 + 3; }));
    EXPECT_EQ(r.indices[at11 + 1], 0);
    EXPECT_EQ(r.indices[at11 + 2], 1);
}

TEST(Statistics, PeriodsStartAtAFrameAndEndOnTheFirstFrameASecondLater)
{
    // A single frame schedules no successor, so playback adds no frames to those counted by hand.
    const auto path = test::writeAnimation("cat.gif", 1, 10);
    Recorder r;
    const auto w = loaded(path, r);
    platform::setUptimeSourceForTesting(fakeClock);
    ::testing::internal::CaptureStdout();
    // The first period counts the frame that opened it; the next starts at the
    // frame that ended the first, which is not counted again.
    for (const double t : {100.0, 100.25, 100.5, 100.75, 101.0, 101.25, 101.5, 101.75, 102.0}) {
        fakeNow = t;
        GifWindowProbe::countFrame(*w);
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    platform::setUptimeSourceForTesting(nullptr);
    // The first period holds the frames at 100.0, 100.25, 100.5, 100.75 and 101.0, five in one
    // second. The second holds the four from 101.25 to 102.0.
    EXPECT_EQ(out, "cat.gif: 5.0 frames per second, 0 late\n"
                   "cat.gif: 4.0 frames per second, 0 late\n");
}

TEST_F(ArrivalTest, ALateFrameShowsInTheNextLineOnly)
{
    fakeNow = 50.0;
    GifWindowProbe::countFrame(*w);   // opens a period at 50.0
    arriveAt(100.2);                  // 100 ms overdue
    ::testing::internal::CaptureStdout();
    // Moves the clock back from 100.2, so that the period opened at 50.0 lasts exactly one second.
    fakeNow = 51.0;
    GifWindowProbe::countFrame(*w);
    fakeNow = 52.0;
    GifWindowProbe::countFrame(*w);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The frames at 50.0 and 51.0 make 2.0 per second; the arrival adds to the late count but not
    // to the frames. Printing the line clears the late count, so the next period has one frame, at
    // 52.0, and none late.
    EXPECT_NE(out.find("clock.gif: 2.0 frames per second, 1 late\n"), std::string::npos) << out;
    EXPECT_NE(out.find("clock.gif: 1.0 frames per second, 0 late\n"), std::string::npos) << out;
}

} // namespace
} // namespace zarvel
