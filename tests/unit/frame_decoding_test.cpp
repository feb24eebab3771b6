#include "viewer/frame_decoding.h"
#include "tests/support/gif_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <limits>
#include <random>

using zarvel::decodeFrame;
using zarvel::DecodeState;
using zarvel::frameDelay;
using zarvel::platform::GifProperties;
using zarvel::platform::GifBytes;
using zarvel::platform::GifSource;
using namespace zarvel::test;

namespace {

DecodeState stateOf(const GifSpec& spec)
{
    DecodeState state;
    state.source = GifSource::open(GifBytes::inMemory(encodeGif(spec)));
    return state;
}

GifFrameSpec withDelay(GifFrameSpec f, int centiseconds)
{
    f.delayCentiseconds = centiseconds;
    return f;
}

} // namespace

TEST(FrameDelayTest, FollowsTheDelayRule)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::optional<GifProperties> properties;
        double delay;
    };
    const Case cases[] = {
        {GifProperties{0.01, 0.1}, 0.1},
        {GifProperties{0.011, 0.1}, 0.011},
        {GifProperties{0.02, 0.1}, 0.02},
        {GifProperties{0.0, 0.1}, 0.1},
        {GifProperties{-1.0, 0.1}, 0.1},
        {GifProperties{5.0, 0.1}, 5.0},
        {GifProperties{0.03, 0.1}, 0.03},             // unclamped wins over delay time
        {GifProperties{std::nullopt, 0.05}, 0.05},    // delay time without unclamped
        {GifProperties{std::nullopt, 0.005}, 0.1},    // and below the minimum
        {GifProperties{std::nullopt, std::nullopt}, 0.1},
        {GifProperties{nan, 0.05}, 0.1},
        {std::nullopt, 0.1},                          // no GIF dictionary at all
    };
    for (const auto& c : cases)
        EXPECT_EQ(frameDelay(c.properties), c.delay)
            << (c.properties && c.properties->unclampedDelayTime ? *c.properties->unclampedDelayTime : -99.0);
}

TEST(FrameDecodingTest, DelaysComeFromTheFile)
{
    GifFrameSpec noControl = letterFrame(0, 0, 1, "W");
    noControl.control = false;
    auto state = stateOf(letterGif(1, 1, {withDelay(letterFrame(0, 0, 1, "R"), 1), withDelay(letterFrame(0, 0, 1, "G"), 2),
                                          withDelay(letterFrame(0, 0, 1, "B"), 0), noControl,
                                          withDelay(letterFrame(0, 0, 1, "K"), 500)}));
    const double expected[] = {0.1, 0.02, 0.1, 0.1, 5.0};
    for (int i = 0; i < 5; ++i) {
        auto frame = decodeFrame(state, i);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->delay, expected[i]) << "frame " << i;
    }
}

TEST(FrameDecodingTest, GivesNoneWithoutSourceOrPastTheLastFrame)
{
    DecodeState empty;
    EXPECT_FALSE(decodeFrame(empty, 0));
    EXPECT_FALSE(empty.canvas);

    auto state = stateOf(letterGif(2, 1, {letterFrame(0, 0, 2, "RG")}));
    EXPECT_FALSE(decodeFrame(state, 1));
    EXPECT_FALSE(decodeFrame(state, -1));
    EXPECT_FALSE(state.canvas); // nothing decoded yet, so no canvas either
    EXPECT_TRUE(decodeFrame(state, 0));
}

TEST(FrameDecodingTest, SnapshotIsTheCompletePictureInThePaintFormat)
{
    auto state = stateOf(letterGif(3, 2, {letterFrame(0, 0, 3, "RGB|WKY", 2), letterFrame(1, 0, 2, ".C|C.")}));
    auto first = decodeFrame(state, 0);
    ASSERT_TRUE(first && state.canvas);
    EXPECT_EQ(state.canvas->size(), QSize(3, 2));
    EXPECT_EQ(first->image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(letters(first->image), "RGB|WKY");
    EXPECT_EQ(first->image.pixel(0, 0), qRgba(255, 0, 0, 255));

    // Frame 0 is cleared away: its pixels never show through frame 1's
    // transparent ones, which are transparent black.
    auto second = decodeFrame(state, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(letters(second->image), "..C|.C.");
    EXPECT_EQ(second->image.pixel(0, 0), 0u);
    EXPECT_EQ(second->image.pixel(2, 1), 0u);

    // The first snapshot is independent of everything decoded since.
    EXPECT_EQ(letters(first->image), "RGB|WKY");
}

TEST(FrameDecodingTest, SameIndexGivesEqualPicturesWhateverCameBetween)
{
    auto state = stateOf(letterGif(3, 1, {letterFrame(0, 0, 3, "RRR"), letterFrame(1, 0, 1, "G", 3), letterFrame(2, 0, 1, "B", 2),
                                          letterFrame(0, 0, 1, ".")}));
    auto once = decodeFrame(state, 2);
    ASSERT_TRUE(once);
    for (int64_t between : {3, 0, 1, 3, 2, 1})
        ASSERT_TRUE(decodeFrame(state, between));
    auto again = decodeFrame(state, 2);
    ASSERT_TRUE(again);
    EXPECT_EQ(once->image, again->image);
    EXPECT_EQ(letters(again->image), "RRB");
}

TEST(FrameDecodingTest, FirstFrameFixesTheCanvasSize)
{
    auto state = stateOf(letterGif(4, 2, {letterFrame(0, 0, 4, "RRGG|RRGG")}));
    ASSERT_TRUE(decodeFrame(state, 0));
    const zarvel::platform::Canvas* before = &*state.canvas;

    // A picture of another size (a GIF of another size behind the same canvas)
    // is scaled to fill the canvas, never placed at an offset or cropped.
    state.source = GifSource::open(GifBytes::inMemory(encodeGif(letterGif(2, 1, {letterFrame(0, 0, 2, "BW")}))));
    auto scaled = decodeFrame(state, 0);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(state.canvas->size(), QSize(4, 2));
    EXPECT_EQ(&*state.canvas, before); // the same canvas, reused
    EXPECT_EQ(scaled->image.size(), QSize(4, 2));
    EXPECT_EQ(letters(scaled->image).substr(0, 1), "B");
    EXPECT_EQ(letters(scaled->image).substr(3, 1), "W");
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(qAlpha(scaled->image.pixel(x, 1)), 255);

    // After a reset the next first frame sizes a new canvas.
    state.canvas.reset();
    ASSERT_TRUE(decodeFrame(state, 0));
    EXPECT_EQ(state.canvas->size(), QSize(2, 1));
}

TEST(FrameDecodingTest, AnEightThousandPixelSquareScreenPlaysInTwoReusedBuffers)
{
    // 8192 x 8192, the largest screen decoded: two small patches in turn.
    auto state = stateOf(letterGif(8192, 8192, {letterFrame(8000, 9, 2, "RG", 2), letterFrame(10, 8100, 1, "B", 2)}));
    for (int64_t i : {0, 1, 0, 1}) {
        auto frame = decodeFrame(state, i);
        ASSERT_TRUE(frame) << "frame " << i;
        ASSERT_EQ(frame->image.size(), QSize(8192, 8192));
        EXPECT_EQ(frame->image.pixel(8001, 9), i == 0 ? qRgba(0, 255, 0, 255) : 0u);
        EXPECT_EQ(frame->image.pixel(10, 8100), i == 1 ? qRgba(0, 0, 255, 255) : 0u);
    }
    // The frames are drawn in these; the source keeps no picture besides.
    EXPECT_LE(state.canvas->buffers(), 2);
}

namespace {

// Small patches over a still background with every disposal, some with
// transparency: in order, each picture differs from the last in a small part.
GifSpec movingPatches(int width, int height, int frames)
{
    std::mt19937 random(17);
    GifSpec spec{width, height, {}, {}, true};
    for (uint32_t i = 0; i < 16; ++i)
        spec.globalPalette.push_back((i * 0x3A1F07u) & 0xFFFFFF);
    for (int i = 0; i < frames; ++i) {
        GifFrameSpec f;
        const bool first = i == 0;
        f.width = first ? width : 1 + int(random() % 6);
        f.height = first ? height : 1 + int(random() % 5);
        f.left = first ? 0 : int(random() % uint32_t(width - f.width + 1));
        f.top = first ? 0 : int(random() % uint32_t(height - f.height + 1));
        for (int p = 0; p < f.width * f.height; ++p)
            f.indices.push_back(uint8_t(random() % 16));
        f.transparentIndex = first ? -1 : 5;
        f.disposal = first ? 1 : int(random() % 4);
        spec.frames.push_back(std::move(f));
    }
    return spec;
}

} // namespace

// A clip of `frames` frames on a width x height screen: a full opaque first
// frame, then either whole opaque frames or a small patch each (kept, so
// every picture depends on all the patches before it), with delays of 2 to
// 6 centiseconds in turn so each frame's delay can be told apart.
GifSpec passingClip(int width, int height, int frames, bool wholeFrames)
{
    GifSpec spec{width, height, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0xFFFFFF}, {}, true};
    for (int i = 0; i < frames; ++i) {
        GifFrameSpec f;
        const bool whole = i == 0 || wholeFrames;
        f.width = whole ? width : 8;
        f.height = whole ? height : 8;
        f.left = whole ? 0 : (i * 11) % (width - 8);
        f.top = whole ? 0 : (i * 5) % (height - 8);
        f.delayCentiseconds = 2 + i % 5;
        for (int p = 0; p < f.width * f.height; ++p)
            f.indices.push_back(uint8_t((i + p / 7) % 8));
        spec.frames.push_back(f);
    }
    return spec;
}

TEST(FrameDecodingTest, FramesPassedUnseenLeaveLittleToDrawAndCatchUpExactly)
{
    struct Case {
        const char* name;
        int width, height, frames;
        bool wholeFrames;
    };
    // 1024 x 1024 leaves room for four frames behind, 64 x 64 for all of them.
    const Case cases[] = {
        {"whole frames", 64, 64, 30, true},
        {"patches, small screen", 64, 64, 30, false},
        {"patches, large screen", 1024, 1024, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = encodeGif(passingClip(c.width, c.height, c.frames, c.wholeFrames));
        DecodeState state;
        state.source = GifSource::open(GifBytes::inMemory(bytes));
        DecodeState reference;
        reference.source = GifSource::open(GifBytes::inMemory(bytes));
        const int64_t pixels = int64_t(c.width) * c.height;
        const int64_t allowed = std::max(zarvel::kMostPixelsBehind, pixels);

        ASSERT_TRUE(decodeFrame(state, 0)); // shown when the window opens
        const int64_t drawnBefore = state.source->framesDrawn();
        // Two and a half times round, as a covered window plays on.
        int64_t index = 0;
        for (int n = 0; n < c.frames * 5 / 2; ++n) {
            index = (index + 1) % c.frames;
            const auto passed = zarvel::unseenFrame(state, index);
            ASSERT_TRUE(passed) << "frame " << index;
            const auto played = decodeFrame(reference, index, true);
            ASSERT_TRUE(played);
            EXPECT_EQ(passed->delay, played->delay) << "frame " << index;
            if (!passed->image.isNull()) {
                EXPECT_EQ(passed->image, played->image) << "frame " << index;
            }
            EXPECT_LE(state.source->framesToDraw(index) * pixels, allowed) << "frame " << index;
        }
        if (c.wholeFrames) {
            EXPECT_EQ(state.source->framesDrawn(), drawnBefore) << "frames nobody sees were drawn";
        }
        // Seen again, or paused: the picture of the frame the clock is at.
        const auto caughtUp = decodeFrame(state, index, true);
        ASSERT_TRUE(caughtUp);
        EXPECT_EQ(caughtUp->image, decodeFrame(reference, index, true)->image);
        // Playing round the end is no step backwards: nothing is kept for steps.
        EXPECT_EQ(state.source->stepBytes(), 0u);
    }
}

TEST(FrameDecodingTest, ResampledOnTheQueueExactlyAsAWholeResampleWould)
{
    const int width = 24, height = 18, frames = 30;
    // Whole multiples, enlarging and shrinking smoothly, and a change of
    // size in the middle of playing.
    const std::vector<std::vector<QSize>> sizeTables = {
        {QSize(72, 54)}, {QSize(60, 45)}, {QSize(9, 7)}, {QSize(31, 23), QSize(48, 36), QSize(13, 10)}};
    for (const auto& sizes : sizeTables) {
        SCOPED_TRACE(sizes.front().width());
        auto state = stateOf(movingPatches(width, height, frames));
        std::vector<zarvel::Frame> held; // frames still on screen or on their way keep their buffers
        bool someFramePartial = false;
        for (int step = 0; step < 2 * frames; ++step) {
            state.target = sizes[size_t(step * int(sizes.size()) / (2 * frames))];
            const int64_t index = step % frames;
            auto frame = decodeFrame(state, index);
            ASSERT_TRUE(frame) << "frame " << index;
            ASSERT_EQ(frame->scaled.size(), state.target);
            QImage whole(state.target, QImage::Format_ARGB32_Premultiplied);
            zarvel::platform::FrameScaler(frame->image.size(), state.target).scale(frame->image, whole, whole.rect());
            ASSERT_EQ(frame->scaled, whole) << "step " << step;
            someFramePartial |= frame->scaledChanged != whole.rect();
            held.push_back(*frame);
            if (held.size() > size_t(step % 3))
                held.erase(held.begin());
        }
        EXPECT_TRUE(someFramePartial);
    }
}

TEST(FrameDecodingTest, NothingIsResampledForAPictureShownAsItIs)
{
    auto state = stateOf(movingPatches(24, 18, 3));
    for (QSize target : {QSize(), QSize(24, 18)}) {
        state.target = target;
        auto frame = decodeFrame(state, 1);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(frame->scaled.isNull());
    }
}

// gifframes runs files through the same source and decodeFrame; tested as
// its users run it, as a program.
namespace {

struct ToolRun {
    int status = -1;
    std::string output;
};

ToolRun runGifframes(const std::string& arguments)
{
    const std::string tool = std::string(ZARVEL_BINARY_DIR) + "/gifframes";
    ToolRun run;
    std::FILE* pipe = ::popen((tool + " " + arguments + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return run;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        run.output += buffer;
    int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

TEST(GifframesToolTest, PrintsFramesAndWritesCanvasBytes)
{
    ASSERT_TRUE(std::filesystem::exists(std::string(ZARVEL_BINARY_DIR) + "/gifframes")) << "build the gifframes target";
    GifFrameSpec noControl = letterFrame(0, 0, 1, "B");
    noControl.control = false;
    std::string gif = writeTempFile("tool.gif", encodeGif(letterGif(2, 1, {withDelay(letterFrame(0, 0, 2, "RG"), 2),
                                                                          withDelay(letterFrame(1, 0, 1, ".", 0), 0),
                                                                          noControl})));
    auto listed = runGifframes("'" + gif + "'");
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.output, "count 3\nframe 0 2x1 delay 0.020\nframe 1 2x1 delay 0.100\nframe 2 2x1 delay 0.100\n");

    std::string dir = gif.substr(0, gif.rfind('/')) + "/tool-rgba";
    std::filesystem::create_directories(dir);
    EXPECT_EQ(runGifframes("--rgba '" + dir + "' '" + gif + "'").status, 0);
    auto bytesOf = [&](const char* name) {
        std::ifstream file(dir + "/" + name, std::ios::binary);
        return std::vector<uint8_t>{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    };
    // Frame 1 is one transparent pixel over green, so frame 0 shows through;
    // frame 2 paints blue at x = 0. Bytes are R, G, B, A per pixel.
    EXPECT_EQ(bytesOf("0.rgba"), (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255}));
    EXPECT_EQ(bytesOf("1.rgba"), (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255}));
    EXPECT_EQ(bytesOf("2.rgba"), (std::vector<uint8_t>{0, 0, 255, 255, 0, 255, 0, 255}));
}

TEST(GifframesToolTest, ExitStatusTellsAcceptedRefusedAndMisused)
{
    ASSERT_TRUE(std::filesystem::exists(std::string(ZARVEL_BINARY_DIR) + "/gifframes")) << "build the gifframes target";
    auto notGif = runGifframes("'" + writeTempFile("text.gif", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}) + "'");
    EXPECT_EQ(notGif.status, 1);
    EXPECT_EQ(notGif.output, "");
    // A screen over the pixel budget is refused by the probe: no frame of it could be shown.
    auto huge = runGifframes("'" + writeTempFile("huge.gif", encodeGif(letterGif(65535, 65535, {letterFrame(0, 0, 1, "R")}))) + "'");
    EXPECT_EQ(huge.status, 1);
    EXPECT_EQ(huge.output, "");
    EXPECT_EQ(runGifframes("").status, 2);
    EXPECT_EQ(runGifframes("--rgba only-a-dir").status, 2);
    EXPECT_EQ(runGifframes("a.gif b.gif").status, 2);
}
