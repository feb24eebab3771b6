// Stepping backwards through a paused delta-coded GIF with real queues, while
// the decode queue prepares the steps in its idle time.
#include "platform/gif/gif_source.h"
#include "tests/support/event_loop.h"
#include "tests/support/gif_window_probe.h"
#include "tests/support/gif_writer.h"
#include "viewer/frame_view.h"
#include "viewer/gif_window.h"

#include <gtest/gtest.h>

#include <random>

namespace zarvel {
namespace {

using testing::runFor;
using testing::runUntil;

// Patches over a still background, with every disposal: most pictures can
// only be reached by drawing all the frames before them.
test::GifSpec patches(int frames)
{
    std::mt19937 random(21);
    test::GifSpec spec{32, 24, {}, {}, true};
    for (uint32_t i = 0; i < 16; ++i)
        spec.globalPalette.push_back((i * 0x2F1B05u) & 0xFFFFFF);
    for (int i = 0; i < frames; ++i) {
        test::GifFrameSpec f;
        const bool first = i == 0;
        f.width = first ? 32 : 2 + int(random() % 9);
        f.height = first ? 24 : 2 + int(random() % 7);
        f.left = first ? 0 : int(random() % uint32_t(32 - f.width + 1));
        f.top = first ? 0 : int(random() % uint32_t(24 - f.height + 1));
        for (int p = 0; p < f.width * f.height; ++p)
            f.indices.push_back(uint8_t(random() % 16));
        f.transparentIndex = first ? -1 : 7;
        f.disposal = first ? 1 : int(random() % 4);
        f.delayCentiseconds = 2;
        spec.frames.push_back(std::move(f));
    }
    return spec;
}

TEST(StepBack, EveryStepBackWhilePausedShowsItsPicture)
{
    const int frames = 40;
    const auto bytes = test::encodeGif(patches(frames));
    auto reference = platform::GifSource::open(platform::GifBytes::inMemory(bytes));
    ASSERT_TRUE(reference);
    const std::string path = test::writeTempFile("patches.gif", bytes);

    auto w = GifWindow::create();
    std::vector<int64_t> shown;
    w->presentObserver = [&](int64_t index) { shown.push_back(index); };
    ASSERT_TRUE(w->load(Url(path)));
    ASSERT_TRUE(runUntil([&] { return shown.size() >= 25; }));
    w->togglePlay();
    ASSERT_FALSE(w->isPlaying());
    // Steps come at once, while the preparation is under way, then after a
    // pause long enough for it to finish; through frame 0 to the end.
    for (int step = 0; step < frames + 10; ++step) {
        if (step == 8)
            runFor(0.5);
        const int64_t target = (w->frameIndex() + frames - 1) % frames;
        shown.clear();
        w->stepFrame(-1);
        ASSERT_TRUE(runUntil([&] { return !shown.empty(); })) << "step " << step;
        ASSERT_EQ(shown, std::vector<int64_t>{target});
        const QImage picture = reference->frame(target)->convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(w->frameView().image(), picture) << "frame " << target;
    }
    // Playing again carries on in order from where the steps left it.
    const int64_t from = w->frameIndex();
    shown.clear();
    w->togglePlay();
    ASSERT_TRUE(runUntil([&] { return shown.size() >= 3; }));
    EXPECT_EQ(shown[0], (from + 1) % frames);
    EXPECT_EQ(w->frameView().image(),
              reference->frame(shown.back())->convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

TEST(StepBack, PlayingAgainLetsGoOfWhatStepsKept)
{
    const int frames = 40;
    const auto bytes = test::encodeGif(patches(frames));
    auto reference = platform::GifSource::open(platform::GifBytes::inMemory(bytes));
    ASSERT_TRUE(reference);
    auto w = GifWindow::create();
    std::vector<int64_t> shown;
    w->presentObserver = [&](int64_t index) { shown.push_back(index); };
    ASSERT_TRUE(w->load(Url(test::writeTempFile("kept.gif", bytes))));
    ASSERT_TRUE(runUntil([&] { return shown.size() >= 5; }));

    for (int pause = 0; pause < 2; ++pause) {
        SCOPED_TRACE(pause);
        w->togglePlay();
        ASSERT_FALSE(w->isPlaying());
        runFor(0.3);
        shown.clear();
        w->stepFrame(-2);
        ASSERT_TRUE(runUntil([&] { return !shown.empty(); }));
        ASSERT_EQ(w->frameView().image(),
                  reference->frame(shown.back())->convertToFormat(QImage::Format_ARGB32_Premultiplied));
        EXPECT_GT(GifWindowProbe::stepBytes(*w).value_or(0), 0u);

        shown.clear();
        w->togglePlay();
        ASSERT_TRUE(runUntil([&] { return shown.size() >= 3; }));
        EXPECT_EQ(GifWindowProbe::stepBytes(*w), std::optional<size_t>(0));
        EXPECT_EQ(w->frameView().image(),
                  reference->frame(shown.back())->convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}

} // namespace
} // namespace zarvel
