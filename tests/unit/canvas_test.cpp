#include "platform/x11/canvas.h"
#include "platform/gif/gif_source.h"
#include "tests/support/gif_writer.h"
#include "viewer/frame_decoding.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using zarvel::decodeFrame;
using zarvel::DecodeState;
using zarvel::Frame;
using zarvel::platform::Canvas;
using zarvel::platform::GifBytes;
using zarvel::platform::GifSource;
using namespace zarvel::test;

namespace {

QImage filled(QSize size, QRgb colour)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// A delta-coded animation on a 24x16 screen: small patches of random size
// and place, every disposal method, some with transparent pixels, and an
// occasional full frame.
GifSpec deltaAnimation(int frames, uint32_t seed)
{
    std::mt19937 random(seed);
    GifSpec spec{24, 16, {}, {}, true};
    for (uint32_t i = 0; i < 16; ++i)
        spec.globalPalette.push_back((i * 0x101F37u) & 0xFFFFFF);
    for (int i = 0; i < frames; ++i) {
        GifFrameSpec f;
        const bool full = i == 0 || random() % 9 == 0;
        f.width = full ? 24 : 1 + int(random() % 10);
        f.height = full ? 16 : 1 + int(random() % 8);
        f.left = full ? 0 : int(random() % uint32_t(24 - f.width + 1));
        f.top = full ? 0 : int(random() % uint32_t(16 - f.height + 1));
        f.disposal = int(random() % 4);
        f.transparentIndex = random() % 3 == 0 ? 5 : -1;
        for (int p = 0; p < f.width * f.height; ++p)
            f.indices.push_back(uint8_t(random() % 16));
        spec.frames.push_back(std::move(f));
    }
    return spec;
}

} // namespace

TEST(CanvasTest, EverySnapshotIsThePictureWhateverOrderAndHoldersCameBefore)
{
    // The viewer's path against a source that redraws every picture from
    // scratch: frames asked for in order, repeated, backwards and at random,
    // while random earlier frames are still held (on screen, in flight), so
    // buffers are reused with pictures several frames old.
    const GifSpec spec = deltaAnimation(40, 7);
    DecodeState state;
    state.source = GifSource::open(GifBytes::inMemory(encodeGif(spec)));
    ASSERT_TRUE(state.source);

    std::mt19937 random(11);
    std::vector<int64_t> order;
    for (int round = 0; round < 3; ++round)
        for (int64_t i = 0; i < 40; ++i)
            order.push_back(i);
    for (int i = 0; i < 120; ++i)
        order.push_back(random() % 3 ? (order.back() + 1) % 40 : int64_t(random() % 40));
    for (int64_t i = 39; i >= 0; --i)
        order.push_back(i);

    std::map<int64_t, std::pair<Frame, QImage>> held; // frame and a deep copy of it
    for (size_t step = 0; step < order.size(); ++step) {
        const int64_t index = order[step];
        std::optional<Frame> frame = decodeFrame(state, index);
        ASSERT_TRUE(frame) << "step " << step;
        // The reference restarts from the beginning every time.
        auto fresh = GifSource::open(GifBytes::inMemory(encodeGif(spec)), {.checkpointBudgetBytes = 0});
        ASSERT_EQ(frame->image, *fresh->frame(index)) << "step " << step << ", frame " << index;
        if (random() % 4 == 0)
            held[int64_t(step)] = {*frame, frame->image.copy()};
        while (held.size() > 3)
            held.erase(held.begin());
    }
    // Nothing handed out was written to afterwards.
    for (const auto& [step, pair] : held)
        EXPECT_EQ(pair.first.image, pair.second) << "held since step " << step;
    EXPECT_LE(state.canvas->buffers(), Canvas::kReusedBuffers);
}

TEST(CanvasTest, PicturesDrawnInPlaceStayRightAcrossStepPreparationAndReuse)
{
    // Pictures are drawn straight into reused buffers, each first brought up
    // to date from the latest one only where it is stale. The paused
    // window's preparation moves the source's picture to other frames in a
    // buffer of its own between frames asked for; frames are held a while.
    // A region left stale anywhere (a restored rectangle, a cleared one, a
    // buffer two pictures old) shows as a difference from a direct decode.
    for (uint32_t seed : {3u, 5u, 8u}) {
        GifSpec spec = deltaAnimation(30, seed);
        for (size_t i = 1; i < spec.frames.size(); i += 3)
            spec.frames[i].disposal = 3; // restore to previous, often
        const auto bytes = encodeGif(spec);
        DecodeState state;
        // Room for a few checkpoints only, so steps restart from them.
        state.source = GifSource::open(GifBytes::inMemory(bytes), {.checkpointBudgetBytes = 4 * 24 * 16 * 4});
        ASSERT_TRUE(state.source);

        std::mt19937 random(seed);
        std::vector<std::pair<Frame, QImage>> held; // frame and a deep copy of it
        int64_t shown = 0;
        for (int step = 0; step < 150; ++step) {
            const uint32_t what = random() % 6;
            if (what == 0) {
                zarvel::prepareSteps(state, shown);
            } else {
                const int64_t index = what < 4 ? (shown + 1) % 30 : what == 4 ? (shown + 29) % 30 : random() % 30;
                std::optional<Frame> frame = decodeFrame(state, index);
                ASSERT_TRUE(frame) << "step " << step;
                auto fresh = GifSource::open(GifBytes::inMemory(bytes), {.checkpointBudgetBytes = 0});
                ASSERT_EQ(frame->image, *fresh->frame(index))
                    << "seed " << seed << ", step " << step << ", frame " << index;
                shown = index;
                held.emplace_back(*frame, frame->image.copy());
                if (held.size() > 2 || random() % 3 == 0)
                    held.erase(held.begin());
            }
            for (const auto& [frame, copy] : held)
                ASSERT_EQ(frame.image, copy) << "a picture handed out was written afterwards, step " << step;
        }
        EXPECT_LE(state.canvas->buffers(), Canvas::kReusedBuffers);
    }
}

TEST(CanvasTest, ReusesABufferOnlyOnceItsImageIsGone)
{
    const QSize size(4, 3);
    Canvas canvas(size);
    QImage red = canvas.snapshot(filled(size, 0xFFFF0000), nullptr, 0, {});
    const uchar* redPixels = red.constBits();
    QImage green = canvas.snapshot(filled(size, 0xFF00FF00), nullptr, 1, {});
    EXPECT_NE(green.constBits(), redPixels);
    QImage copyOfRed = red;
    red = QImage();
    // Still shown through a copy: not reused.
    QImage blue = canvas.snapshot(filled(size, 0xFF0000FF), nullptr, 2, {});
    EXPECT_NE(blue.constBits(), redPixels);
    EXPECT_EQ(copyOfRed.pixel(1, 1), 0xFFFF0000u);
    copyOfRed = QImage();
    QImage white = canvas.snapshot(filled(size, 0xFFFFFFFF), nullptr, 3, {});
    EXPECT_EQ(white.constBits(), redPixels);
    EXPECT_EQ(white.pixel(3, 2), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.buffers(), 3);

    // All three in use: a copy the canvas does not keep.
    QImage extra = canvas.snapshot(filled(size, 0xFF123456), nullptr, 4, {});
    EXPECT_EQ(extra.pixel(0, 0), 0xFF123456u);
    EXPECT_EQ(canvas.buffers(), 3);
}

TEST(CanvasTest, WritesOnlyWhatChangedSinceTheBuffersPicture)
{
    // Changes reported smaller than the truth show which pixels a reused
    // buffer was written in: exactly the chain of changes since its picture.
    const QSize size(8, 1);
    Canvas canvas(size);
    QImage a = canvas.snapshot(filled(size, 0xFF000000), nullptr, 0, {});
    QImage b = canvas.snapshot(filled(size, 0xFF000000), nullptr, 1, {0, QRect()});
    QImage c = canvas.snapshot(filled(size, 0xFF000000), nullptr, 2, {1, QRect()});
    a = QImage();
    // Picture 3 claims to differ from 2 only at x=5, and 2 from 1 nothing,
    // 1 from 0 nothing: the buffer that held 0 gets x=5 alone.
    QImage d = canvas.snapshot(filled(size, 0xFFFFFFFF), nullptr, 3, {2, QRect(5, 0, 1, 1)});
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(d.pixel(x, 0), x == 5 ? 0xFFFFFFFFu : 0xFF000000u) << x;
    // Where the chain breaks (picture 4 is not known relative to anything),
    // the whole buffer is written.
    b = QImage();
    QImage e = canvas.snapshot(filled(size, 0xFFFFFFFF), nullptr, 4, {});
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(e.pixel(x, 0), 0xFFFFFFFFu) << x;
}

TEST(CanvasTest, ADraftIsBroughtUpToDateOnlyWhereItIsStale)
{
    // Changes reported smaller than the truth show which pixels were copied
    // from the latest picture into a reused buffer.
    const QSize size(8, 1);
    Canvas canvas(size);
    const int origin = 0;
    auto draw = [&](int64_t latest, int64_t index, Canvas::Change change, uint32_t colour) {
        auto draft = canvas.draft(&origin, latest);
        EXPECT_TRUE(draft);
        if (latest < 0)
            std::fill(draft->pixels(), draft->pixels() + 8, colour);
        else
            draft->pixels()[index] = colour; // picture `index` changes pixel x = index alone
        return canvas.publish(std::move(*draft), index, change);
    };
    QImage a = draw(-1, 0, {}, 0xFF000000);
    QImage b = draw(0, 1, {0, QRect(1, 0, 1, 1)}, 0xFF111111);
    QImage c = draw(1, 2, {1, QRect(2, 0, 1, 1)}, 0xFF222222);
    EXPECT_EQ(canvas.buffers(), 3);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(c.pixel(x, 0), x == 1 ? 0xFF111111u : x == 2 ? 0xFF222222u : 0xFF000000u) << x;
    a = QImage();
    // The buffer that held picture 0 gets x = 1 and 2 from picture 2, then
    // picture 3 draws x = 3.
    QImage d = draw(2, 3, {2, QRect(3, 0, 1, 1)}, 0xFF333333);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(d.pixel(x, 0), x == 0 || x > 3 ? 0xFF000000u : 0xFF111111u * uint32_t(x) | 0xFF000000u) << x;
    // Asked to go on from a picture that is not the latest drawn, a draft
    // is not brought up to date and says so.
    b = QImage();
    auto draft = canvas.draft(&origin, 1);
    ASSERT_TRUE(draft);
    EXPECT_FALSE(draft->holdsLatest());
    canvas.discard(std::move(*draft));
    // All three in use: a one-off buffer, still brought up to date.
    QImage e = draw(3, 4, {3, QRect(4, 0, 1, 1)}, 0xFF444444);
    QImage f = draw(4, 5, {4, QRect(5, 0, 1, 1)}, 0xFF555555);
    EXPECT_EQ(canvas.buffers(), 3);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(f.pixel(x, 0), x == 0 || x > 5 ? 0xFF000000u : 0xFF111111u * uint32_t(x) | 0xFF000000u) << x;
    // ... unless the caller would rather wait.
    EXPECT_FALSE(canvas.draft(&origin, 5, Canvas::WithoutAFreeBuffer::none));
}

TEST(CanvasTest, ADraftIsNotCopiedWhereItsMakerRedrawsIt)
{
    const QSize size(8, 1);
    Canvas canvas(size);
    const int origin = 0;
    std::vector<QImage> held;
    for (int64_t index = 0; index < 3; ++index) {
        auto draft = canvas.draft(&origin, index - 1);
        ASSERT_TRUE(draft);
        if (index == 0)
            std::fill(draft->pixels(), draft->pixels() + 8, 0xFF000000u);
        else
            draft->pixels()[index] = 0xFF111111u * uint32_t(index) | 0xFF000000u;
        held.push_back(canvas.publish(std::move(*draft), index, {index - 1, QRect(int(index), 0, 1, 1)}));
    }
    held.erase(held.begin());
    // The free buffer holds picture 0, stale at x = 1 and 2; its maker
    // redraws x = 0 and 1, so only x = 2 is copied.
    auto draft = canvas.draft(&origin, 2, Canvas::WithoutAFreeBuffer::oneOff, QRect(0, 0, 2, 1));
    ASSERT_TRUE(draft && draft->holdsLatest());
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(draft->pixels()[x], x == 2 ? 0xFF222222u : 0xFF000000u) << x;
    canvas.discard(std::move(*draft));
}

TEST(CanvasTest, LargePicturesKeepTwoBuffers)
{
    const QSize size(4096, 4097); // just over the large-picture mark
    Canvas canvas(size);
    const QImage picture = filled(size, 0xFF000000);
    QImage first = canvas.snapshot(picture, nullptr, 0, {});
    QImage second = canvas.snapshot(picture, nullptr, 1, {0, QRect()});
    QImage third = canvas.snapshot(picture, nullptr, 2, {1, QRect()});
    ASSERT_FALSE(third.isNull());
    EXPECT_EQ(canvas.buffers(), 2);
}
