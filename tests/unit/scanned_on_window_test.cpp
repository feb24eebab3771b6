// A viewer window whose GIF is still being scanned while it plays, pauses and
// steps: real queues, a real file larger than the opening scan.
#include "platform/system/main_queue.h"
#include "tests/support/animation_fixtures.h"
#include "tests/support/event_loop.h"
#include "tests/support/scanned_on_gif.h"
#include "viewer/frame_view.h"
#include "viewer/gif_window.h"

#include <gtest/gtest.h>

namespace zarvel {
namespace {

using testing::runUntil;

constexpr int kFrames = 14;

// 14 frames of 640x360 noise, about 3 MB: the opening scan finds some of
// them, and slices find the rest after frame 0 is on screen.
const std::string& scannedOnGif()
{
    static const std::string path = test::writeScannedOnGif("scanned-on.gif", kFrames, 640, 360, 2, 2);
    return path;
}

struct Presents {
    std::vector<int64_t> indices;
    std::vector<uint32_t> colours;
};

// A window loading the fixture; `atFirstFrame` runs in a main-thread task
// queued as frame 0 is presented, so before any slice of the scan can have
// reported back.
std::shared_ptr<GifWindow> open(Presents& presents, std::function<void(GifWindow&)> atFirstFrame)
{
    auto w = GifWindow::create();
    GifWindow* raw = w.get();
    w->presentObserver = [&presents, raw, atFirstFrame](int64_t index) {
        presents.indices.push_back(index);
        presents.colours.push_back(raw->frameView().image().pixel(0, 0) & 0xffffff);
        if (presents.indices.size() == 1)
            platform::postToMain([raw, atFirstFrame] { atFirstFrame(*raw); });
    };
    EXPECT_TRUE(w->load(Url(scannedOnGif())));
    return w;
}

TEST(ScannedOnWindow, PausedBeforeTheCountIsKnownTheTitleGetsTheRealTotal)
{
    Presents p;
    bool finalAtPause = true;
    std::string titleAtPause;
    auto w = open(p, [&](GifWindow& self) {
        finalAtPause = self.frameCountFinal();
        self.togglePlay();
        titleAtPause = self.window().title().toStdString();
    });
    ASSERT_TRUE(runUntil([&] { return w->frameCountFinal(); }));
    EXPECT_FALSE(finalAtPause) << "the fixture must still be scanned when paused";
    // No total shown while it could be wrong.
    EXPECT_EQ(titleAtPause, "scanned-on.gif");
    EXPECT_TRUE(runUntil([&] { return w->window().title() == "scanned-on.gif (frame 1 of 14)"; }))
        << w->window().title().toStdString();
    EXPECT_EQ(w->frameCount(), kFrames);
    EXPECT_EQ(p.indices, std::vector<int64_t>{0});
}

TEST(ScannedOnWindow, AStepBackFromFrameZeroBeforeTheCountIsKnownShowsTheLastFrame)
{
    Presents p;
    bool finalAtStep = true;
    auto w = open(p, [&](GifWindow& self) {
        self.togglePlay();
        finalAtStep = self.frameCountFinal();
        self.stepFrame(-1);
    });
    ASSERT_TRUE(runUntil([&] { return p.indices.size() >= 2; }));
    EXPECT_FALSE(finalAtStep) << "the fixture must still be scanned when stepped";
    EXPECT_EQ(p.indices.back(), kFrames - 1);
    EXPECT_EQ(p.colours.back(), test::frameColour(kFrames - 1));
    EXPECT_EQ(w->frameIndex(), kFrames - 1);
    EXPECT_EQ(w->window().title(), "scanned-on.gif (frame 14 of 14)");
    // Steps made while the first waits add up: back two more, forward one.
    w->stepFrame(-1);
    w->stepFrame(-1);
    w->stepFrame(+1);
    ASSERT_TRUE(runUntil([&] { return w->frameIndex() == kFrames - 2 && p.indices.back() == kFrames - 2; }));
    EXPECT_EQ(p.colours.back(), test::frameColour(kFrames - 2));
}

TEST(ScannedOnWindow, EndBeforeTheCountIsKnownShowsTheRealLastFrame)
{
    // A step made while End waits is taken after it; Home then replaces
    // them both, and End again replaces Home.
    Presents p;
    bool finalAtEnd = true;
    auto w = open(p, [&](GifWindow& self) {
        self.togglePlay();
        finalAtEnd = self.frameCountFinal();
        self.showLastFrame();
        self.stepFrame(-1);
        self.showFirstFrame();
        self.showLastFrame();
    });
    ASSERT_TRUE(runUntil([&] { return p.indices.size() >= 2; }));
    EXPECT_FALSE(finalAtEnd) << "the fixture must still be scanned at End";
    EXPECT_EQ(p.indices.back(), kFrames - 1);
    EXPECT_EQ(p.colours.back(), test::frameColour(kFrames - 1));
    EXPECT_EQ(w->window().title(), "scanned-on.gif (frame 14 of 14)");
}

TEST(ScannedOnWindow, StepsWhileTheCountIsNotFinalAddUpWherever)
{
    // Back one (it waits for the count), then two back and one forward
    // while it waits: frame 12 of 0 to 13, no step lost or made from a
    // wrong total.
    Presents p;
    auto w = open(p, [&](GifWindow& self) {
        self.togglePlay();
        self.stepFrame(-1);
        self.stepFrame(-1);
        self.stepFrame(-1);
        self.stepFrame(+1);
    });
    ASSERT_TRUE(runUntil([&] { return p.indices.size() >= 2; }));
    EXPECT_EQ(p.indices.back(), kFrames - 2);
    EXPECT_EQ(p.colours.back(), test::frameColour(kFrames - 2));
    EXPECT_EQ(w->window().title(), "scanned-on.gif (frame 13 of 14)");
}

TEST(ScannedOnWindow, PlayingOnFromTheLastFrameFoundSoFarShowsEveryFrameInOrder)
{
    // Paused, a step to frame 1, the last frame the opening scan is sure
    // of, and playing again at once: the next frame is 2, not a wrap to 0.
    Presents p;
    int64_t known = 0;
    auto w = open(p, [&](GifWindow& self) {
        self.togglePlay();
        known = self.frameCount();
        self.stepFrame(known - 1 - self.frameIndex());
        self.togglePlay();
    });
    ASSERT_TRUE(runUntil([&] { return p.indices.size() >= 2 * kFrames; }, 20));
    // Presents after frame 0 go on in order through every frame and wrap once all are shown.
    ASSERT_LT(known, kFrames) << "the fixture must still be scanned when played on";
    EXPECT_EQ(p.indices[1], known);
    for (size_t i = 2; i < p.indices.size(); ++i) {
        EXPECT_EQ(p.indices[i], (p.indices[i - 1] + 1) % kFrames) << "present " << i;
        EXPECT_EQ(p.colours[i], test::frameColour(int(p.indices[i]))) << "present " << i;
    }
    EXPECT_EQ(w->frameCount(), kFrames);
}

} // namespace
} // namespace zarvel
