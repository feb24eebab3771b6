// A window showing its GIF at another size than the picture: the decode
// queue resamples, the main thread only paints, and what is painted is the
// picture resampled to the view's size, playing or paused.
#include "tests/support/event_loop.h"
#include "tests/support/gif_writer.h"
#include "platform/x11/frame_scaler.h"
#include "viewer/frame_view.h"
#include "viewer/gif_window.h"

#include <QPixmap>

#include <gtest/gtest.h>

namespace zarvel {
namespace {

using testing::runFor;
using testing::runUntil;

constexpr int kWidth = 20, kHeight = 15, kFrames = 6;

// Diagonal stripes that move a step each frame: every frame differs, and a
// wrongly resampled or stale pixel shows.
std::string writeStripes()
{
    test::GifSpec spec{kWidth, kHeight, {0xff0000, 0x00ff00, 0x0000ff, 0xffffff, 0x202020}, {}, true};
    for (int i = 0; i < kFrames; ++i) {
        test::GifFrameSpec f;
        f.width = kWidth;
        f.height = kHeight;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                f.indices.push_back(uint8_t((x + y + i) % 5));
        f.delayCentiseconds = 3;
        spec.frames.push_back(std::move(f));
    }
    return test::writeTempFile("stripes.gif", test::encodeGif(spec));
}

// What the view should show: the picture resampled to the fitted rectangle.
QImage expectedView(const FrameView& view)
{
    const QImage& image = view.image();
    const QSize fitted = fittedPictureRect(image.size(), view.size(), view.devicePixelRatioF()).size();
    QImage out(fitted, QImage::Format_ARGB32_Premultiplied);
    platform::FrameScaler(image.size(), fitted).scale(image, out, out.rect());
    return out.convertToFormat(QImage::Format_RGB32);
}

QImage shownPicture(FrameView& view)
{
    const QRect at = fittedPictureRect(view.image().size(), view.size(), view.devicePixelRatioF());
    return view.grab().toImage().copy(at).convertToFormat(QImage::Format_RGB32);
}

TEST(ScaledView, TheDecodeQueueResamplesAndTheMainThreadOnlyPaints)
{
    auto w = GifWindow::create();
    std::vector<int64_t> shown;
    w->presentObserver = [&](int64_t index) { shown.push_back(index); };
    ASSERT_TRUE(w->load(Url(writeStripes())));
    w->window().setFrame(Rect{0, 0, kWidth * 5 / 2, kHeight * 5 / 2});
    w->window().orderFront();
    ASSERT_TRUE(runUntil([&] { return shown.size() >= 4; }));
    ASSERT_GT(w->frameView().width(), kWidth * 2);

    // Frames decoded before the queue heard of the size are resampled here,
    // once each at most; none after.
    const int64_t before = w->frameView().rescales();
    shown.clear();
    ASSERT_TRUE(runUntil([&] { return shown.size() >= 2 * kFrames; }));
    EXPECT_EQ(w->frameView().rescales(), before);
    EXPECT_EQ(shownPicture(w->frameView()), expectedView(w->frameView()));
}

TEST(ScaledView, APausedWindowResizedShowsItsFrameAtTheNewSize)
{
    auto w = GifWindow::create();
    std::vector<int64_t> shown;
    w->presentObserver = [&](int64_t index) { shown.push_back(index); };
    ASSERT_TRUE(w->load(Url(writeStripes())));
    w->window().setFrame(Rect{0, 0, kWidth * 3, kHeight * 3});
    w->window().orderFront();
    ASSERT_TRUE(runUntil([&] { return shown.size() >= 3; }));
    w->togglePlay();
    runFor(0.1);
    const QImage paused = w->frameView().image();
    // Smaller by whole multiples, then smoothly, then down to the GIF's size.
    for (QSize size : {QSize(kWidth * 2, kHeight * 2), QSize(47, 35), QSize(kWidth + 2, kHeight + 2)}) {
        SCOPED_TRACE(size.width());
        const QSize before = w->frameView().size();
        w->window().setFrame(Rect{0, 0, double(size.width()), double(size.height())});
        ASSERT_TRUE(runUntil([&] { return w->frameView().size() != before; }));
        runFor(0.05);
        EXPECT_EQ(w->frameView().image(), paused);
        EXPECT_EQ(shownPicture(w->frameView()), expectedView(w->frameView()));
    }
}

struct PictureRectCase {
    const char* what;
    QSize image;
    QSize view;
    qreal devicePixelRatio;
    QRect expected;
};

TEST(FittedPictureRect, FillsAViewWithinOneDevicePixelOfTheProportionsAndCentresOthers)
{
    const PictureRectCase cases[] = {
        // A 2000 x 100 GIF fitted to 60 % of 1920 or 1440 points: 57.6 or
        // 43.2 high, on screen 57 or 43.
        {"wide, 1152 x 57", {2000, 100}, {1152, 57}, 1, {0, 0, 1152, 57}},
        {"wide, 864 x 43", {2000, 100}, {864, 43}, 1, {0, 0, 864, 43}},
        {"wide, 1152 x 58", {2000, 100}, {1152, 58}, 1, {0, 0, 1152, 58}},
        {"tall, 43 x 864", {100, 2000}, {43, 864}, 1, {0, 0, 43, 864}},
        {"its own size", {200, 150}, {200, 150}, 1, {0, 0, 200, 150}},
        {"a pixel wider", {100, 100}, {101, 100}, 1, {0, 0, 101, 100}},
        // More than a device pixel off: fitted and centred on black.
        {"two pixels wider", {100, 100}, {102, 100}, 1, {1, 0, 100, 100}},
        {"a pixel wider at x2", {100, 100}, {101, 100}, 2, {0, 0, 100, 100}},
        {"wide, 864 x 43 at x2", {2000, 100}, {864, 43}, 2, {0, 0, 864, 43}},
        {"resized wider by the user", {200, 150}, {400, 150}, 1, {100, 0, 200, 150}},
        {"resized taller by the user", {200, 150}, {200, 300}, 1, {0, 75, 200, 150}},
        {"no picture", {}, {200, 150}, 1, {}},
    };
    for (const PictureRectCase& c : cases)
        EXPECT_EQ(fittedPictureRect(c.image, c.view, c.devicePixelRatio), c.expected) << c.what;
}

struct DevicePixelsCase {
    const char* what;
    QRect logical;
    qreal devicePixelRatio;
    QRect expected;
};

TEST(DevicePixelsOf, EachEdgeRoundsToTheNearestDevicePixelHalvesUp)
{
    const DevicePixelsCase cases[] = {
        {"x1", {3, 4, 5, 6}, 1, {3, 4, 5, 6}},
        {"x2", {1, 1, 101, 51}, 2, {2, 2, 202, 102}},
        {"x1.5, whole edges", {0, 2, 100, 50}, 1.5, {0, 3, 150, 75}},
        // 1.5 to 153: 2 to 153, one pixel fewer than 101 x 1.5 rounds to.
        {"x1.5, both edges on halves", {1, 1, 101, 101}, 1.5, {2, 2, 151, 151}},
        {"x1.5, start on a half", {1, 0, 100, 10}, 1.5, {2, 0, 150, 15}},
        {"x1.5, end on a half", {0, 0, 101, 10}, 1.5, {0, 0, 152, 15}},
        {"x1.25", {1, 2, 3, 4}, 1.25, {1, 3, 4, 5}},
        {"nothing", {}, 1.5, {}},
    };
    for (const DevicePixelsCase& c : cases)
        EXPECT_EQ(devicePixelsOf(c.logical, c.devicePixelRatio), c.expected) << c.what;
    // Side by side, neither overlapping nor apart.
    for (int x = 0; x < 7; ++x) {
        const QRect left = devicePixelsOf(QRect(0, 0, x, 1), 1.5), right = devicePixelsOf(QRect(x, 0, 9, 1), 1.5);
        EXPECT_EQ(x == 0 ? 0 : left.right() + 1, right.left()) << x;
    }
}

} // namespace
} // namespace zarvel
