// What the X server shows of a GIF on a scaled screen (x2, x1.5), read back
// from the server: the picture resampled to exactly the device pixels it
// covers, on black, after whole and after partial frames; put straight into
// a window of the frame view's own where the server shares memory, painted
// through the toolkit where it does not, the same pixels either way; and a
// window moved to a monitor of another scale and back.
#include "tests/support/gif_writer.h"
#include "tests/support/started_zarvel.h"
#include "tests/support/x_session.h"
#include "tests/support/xcb_reply.h"
#include "platform/x11/frame_scaler.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QImage>

#include <cstdio>
#include <sstream>
#include <thread>

namespace zarvel::xtest {
namespace {

const std::vector<uint32_t> kPalette = {0x102030, 0xE03010, 0x20C040, 0x3050F0,
                                        0xF0E020, 0x10D0D0, 0xC020B0, 0xFFFFFF};
constexpr uint8_t kTransparent = 7;

// 320 x 199 in scattered colours with transparent pixels among them, held
// ten minutes, then four patches with transparent pixels of their own (which
// keep what is beneath), each ten minutes: stepping to a patch changes part
// of the picture only. The first frame resampled for a new size is
// resampled whole; the next only where its patch reaches. 199 rows make the fitted heights odd, so that at 1.5
// both edges of a centred picture fall on half device pixels.
constexpr int kWidth = 320, kHeight = 199;

test::GifSpec scatteredWithPatches()
{
    test::GifSpec spec{kWidth, kHeight, kPalette, {}, true};
    test::GifFrameSpec first;
    first.width = kWidth;
    first.height = kHeight;
    first.transparentIndex = kTransparent;
    first.delayCentiseconds = 60000;
    uint32_t seed = 2024;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        seed = seed * 1103515245 + 12345;
        first.indices.push_back(uint8_t(seed >> 16) % 8);
    }
    spec.frames.push_back(first);
    for (const QRect& at : {QRect(37, 21, 29, 17), QRect(201, 150, 43, 31), QRect(0, 180, 23, 19),
                            QRect(300, 0, 20, 11)}) {
        test::GifFrameSpec patch;
        patch.left = at.x();
        patch.top = at.y();
        patch.width = at.width();
        patch.height = at.height();
        patch.transparentIndex = kTransparent;
        patch.delayCentiseconds = 60000;
        for (int i = 0; i < at.width() * at.height(); ++i)
            patch.indices.push_back(i % 5 == 0 ? kTransparent : uint8_t(1 + (i + at.x()) % 4));
        spec.frames.push_back(patch);
    }
    return spec;
}

// Frame `index` of the GIF as the decoder hands it over: premultiplied,
// transparent pixels all zeros.
QImage picture(const test::GifSpec& spec, int index)
{
    QImage image(spec.width, spec.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    for (int f = 0; f <= index; ++f) {
        const test::GifFrameSpec& frame = spec.frames[size_t(f)];
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                const uint8_t i = frame.indices[size_t(y * frame.width + x)];
                if (i != kTransparent)
                    image.setPixel(frame.left + x, frame.top + y, 0xFF000000u | spec.globalPalette[i]);
            }
    }
    return image;
}

// Pixels of the window's screenshot that differ from `frame` resampled to
// `at` (device pixels of the window) on black; prints where they lie.
size_t differences(const Screenshot& shot, const QImage& frame, const QRect& at)
{
    QImage resampled(at.size(), QImage::Format_ARGB32_Premultiplied);
    platform::FrameScaler(frame.size(), at.size()).scale(frame, resampled, resampled.rect());
    size_t count = 0;
    QRect wrong;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            // Partly transparent pixels of a smoothed edge show over black:
            // premultiplied, their colour is what shows.
            const QRgb p = at.contains(x, y) ? resampled.pixel(x - at.x(), y - at.y()) : 0;
            if (shot.at(x, y) != Rgb{uint8_t(qRed(p)), uint8_t(qGreen(p)), uint8_t(qBlue(p))}) {
                ++count;
                wrong |= QRect(x, y, 1, 1);
            }
        }
    if (count)
        std::fprintf(stderr, "%zu pixels differ within (%d, %d) %d x %d of %d x %d\n", count, wrong.x(), wrong.y(),
                     wrong.width(), wrong.height(), shot.width, shot.height);
    return count;
}

struct ScaledCase {
    double scale;
    // Frames put straight from memory shared with the X server; else the
    // server has no MIT-SHM and they go through the toolkit's paint path.
    bool sharedMemory;
    // The window's client area at the GIF's own size in points, in device
    // pixels, and the picture's, which fills it (at 1.5, 199 points are
    // 298.5 device pixels: the window gets 298, the view's 199 points 299).
    int ownWidth, ownHeight;
    QRect own;
    // Where the picture lies, in device pixels, full screen on 1440 x 900.
    QRect fullScreen;
};

std::string describe(const ScaledCase& c)
{
    std::ostringstream name;
    name << "Scale" << (c.scale == 2 ? "2" : "1_5") << (c.sharedMemory ? "SharedMemory" : "PaintPath");
    return name.str();
}
void PrintTo(const ScaledCase& c, std::ostream* os)
{
    *os << describe(c);
}

// Child X windows of `w` that are mapped, with their sizes.
std::vector<QSize> mappedChildren(xcb_connection_t* c, WindowId w)
{
    std::vector<QSize> sizes;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
    if (!tree)
        return sizes;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr));
        if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            sizes.emplace_back(geometry->width, geometry->height);
    }
    return sizes;
}

// Zarvel showing scatteredWithPatches() on an X server of the test's own,
// one screen of width x height with the given monitors, MIT-SHM on or off.
class Session {
public:
    Session(int width, int height, const std::vector<Monitor>& monitors, bool sharedMemory, const EnvChanges& scale)
        : spec_(scatteredWithPatches())
    {
        std::string error;
        display_ = PrivateDisplay::start(width, height, monitors, error,
                                         sharedMemory ? std::vector<std::string>{}
                                                      : std::vector<std::string>{"-extension", "MIT-SHM"});
        if (!display_) {
            ADD_FAILURE() << error;
            return;
        }
        x_ = XSession::connect(display_->name());
        observer_.reset(xcb_connect(display_->name().c_str(), nullptr));
        if (!x_ || xcb_connection_has_error(observer_.get())) {
            ADD_FAILURE() << "no connection to " << display_->name();
            return;
        }
        env_ = display_->environment();
        env_.insert(scale.begin(), scale.end());
        StartedZarvel started;
        const ::testing::AssertionResult result =
            startZarvel(*x_, started, {test::writeTempFile("scattered.gif", test::encodeGif(spec_))}, 1,
                        Ready::managed, env_);
        app_ = std::move(started.app);
        if (!result) {
            ADD_FAILURE() << result.message();
            return;
        }
        window_ = started.windows[0];
    }

    bool ready() const { return window_ != 0; }
    XSession& x() { return *x_; }
    WindowId window() const { return window_; }

    // Waits until the window shows frame `frame` resampled to `at`.
    bool shows(int frame, const QRect& at)
    {
        const QImage expected = picture(spec_, frame);
        return waitUntil([&] {
            const Screenshot shot = x_->captureWindow(window_);
            return !shot.empty() && differences(shot, expected, at) == 0;
        }, 10s);
    }
    // Presses a key in the window and waits until the title says it is
    // paused at `frame`.
    bool press(const std::string& key, int frame)
    {
        const std::string title = "scattered.gif (frame " + std::to_string(frame + 1) + " of 5)";
        return x_->activate(window_) && runCommand({"xdotool", "key", key}, 10s, env_).status.success()
               && waitUntil([&] { return x_->title(window_) == title; }, 5s);
    }
    std::vector<QSize> children() { return mappedChildren(observer_.get(), window_); }
    // Presses a key in the window and waits until its client area is
    // `width` x `height` device pixels.
    bool pressFor(const std::string& key, int width, int height)
    {
        return x_->activate(window_) && runCommand({"xdotool", "key", key}, 10s, env_).status.success()
               && waitUntil([&] {
                      const auto g = x_->clientGeometry(window_);
                      return g && g->width == width && g->height == height;
                  }, 5s);
    }

private:
    test::GifSpec spec_;
    std::unique_ptr<PrivateDisplay> display_;
    std::unique_ptr<XSession> x_;
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> observer_{nullptr, xcb_disconnect};
    EnvChanges env_;
    std::unique_ptr<Child> app_;
    WindowId window_ = 0;
};

class ScaledScreen : public ::testing::TestWithParam<ScaledCase> {};

TEST_P(ScaledScreen, ShowsTheFrameResampledToTheDevicePixelsItCoversOnBlack)
{
    const ScaledCase c = GetParam();
    Session session(1440, 900, {}, c.sharedMemory, {{"QT_SCALE_FACTOR", c.scale == 2 ? "2" : "1.5"}});
    ASSERT_TRUE(session.ready());
    XSession& x = session.x();
    const WindowId w = session.window();

    ASSERT_TRUE(waitUntil([&] {
        const auto g = x.clientGeometry(w);
        return g && g->width == c.ownWidth && g->height == c.ownHeight;
    }, 5s)) << "client area " << x.clientGeometry(w).value_or(XRect{}).width << " x "
            << x.clientGeometry(w).value_or(XRect{}).height;
    EXPECT_TRUE(session.shows(0, c.own));

    // The direct put needs a window of the frame view's own, filling the
    // client area; painted through the toolkit, the client has none.
    const std::vector<QSize> children = session.children();
    if (c.sharedMemory)
        EXPECT_EQ(children, std::vector<QSize>{c.own.size()});
    else
        EXPECT_TRUE(children.empty()) << children.size() << " child windows";

    // Paused, a step to the next frame changes only its patch.
    ASSERT_TRUE(session.press("space", 0));
    ASSERT_TRUE(session.press("Right", 1));
    EXPECT_TRUE(session.shows(1, c.own));
    ASSERT_TRUE(session.press("Right", 2));
    EXPECT_TRUE(session.shows(2, c.own));

    // Full screen the picture is centred between black bars.
    ASSERT_TRUE(x.requestState(w, true, "_NET_WM_STATE_FULLSCREEN"));
    ASSERT_TRUE(waitUntil([&] {
        const auto g = x.clientGeometry(w);
        return g && g->width == 1440 && g->height == 900;
    }, 5s));
    EXPECT_TRUE(session.shows(2, c.fullScreen));
    for (int frame : {3, 4}) {
        ASSERT_TRUE(session.press("Right", frame));
        EXPECT_TRUE(session.shows(frame, c.fullScreen)) << "frame " << frame;
    }
}

// Full screen the view is 720 x 450 points at x2 and 960 x 600 at x1.5;
// the GIF fitted to its width is 447 or 597 points high, one point down.
// At x1.5 that point is 1.5 device pixels, the picture's bottom edge 897:
// the picture covers rows 2 to 896, 895 rows, not the 896 that 597 x 1.5
// rounds to.
INSTANTIATE_TEST_SUITE_P(, ScaledScreen,
                         ::testing::Values(ScaledCase{2, true, 640, 398, {0, 0, 640, 398}, {0, 2, 1440, 894}},
                                           ScaledCase{2, false, 640, 398, {0, 0, 640, 398}, {0, 2, 1440, 894}},
                                           ScaledCase{1.5, true, 480, 298, {0, 0, 480, 299}, {0, 2, 1440, 895}},
                                           ScaledCase{1.5, false, 480, 298, {0, 0, 480, 299}, {0, 2, 1440, 895}}),
                         [](const ::testing::TestParamInfo<ScaledCase>& info) { return describe(info.param); });

class ZoomedOnAScaledScreen : public ::testing::TestWithParam<double> {};

TEST_P(ZoomedOnAScaledScreen, EveryPixelIsASharpSquareOfWholeDevicePixels)
{
    // 320 x 199 points at 2x are 640 x 398: 1280 x 796 device pixels at x2,
    // 960 x 597 at x1.5, each pixel of the GIF 4 or 3 device pixels a side.
    const double scale = GetParam();
    Session session(1440, 900, {}, true, {{"QT_SCALE_FACTOR", scale == 2 ? "2" : "1.5"}});
    ASSERT_TRUE(session.ready());
    const int zoomedWidth = int(640 * scale), zoomedHeight = int(398 * scale);
    ASSERT_TRUE(session.pressFor("ctrl+equal", zoomedWidth, zoomedHeight))
        << ::testing::PrintToString(session.x().clientGeometry(session.window()));
    EXPECT_TRUE(session.shows(0, QRect(0, 0, zoomedWidth, zoomedHeight)));
    // And back to the GIF's own size in points.
    ASSERT_TRUE(session.pressFor("ctrl+minus", int(kWidth * scale), int(kHeight * scale)))
        << ::testing::PrintToString(session.x().clientGeometry(session.window()));
}

INSTANTIATE_TEST_SUITE_P(, ZoomedOnAScaledScreen, ::testing::Values(2.0, 1.5),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return std::string(info.param == 2 ? "Scale2" : "Scale1_5");
                         });

class ScreenOfAnotherScale : public ::testing::TestWithParam<bool> {};

TEST_P(ScreenOfAnotherScale, AWindowMovedThereShowsItsFrameResampledForItAndBackAsItIs)
{
    const bool sharedMemory = GetParam();
    // Two monitors side by side, the right one at x2.
    Session session(2880, 900, {{"left", {0, 0, 1440, 900}}, {"right", {1440, 0, 1440, 900}}}, sharedMemory,
                    {{"QT_SCREEN_SCALE_FACTORS", "left=1;right=2"}});
    ASSERT_TRUE(session.ready());
    // On the left, at x1, the picture as it is.
    const QRect asItIs(0, 0, kWidth, kHeight);
    ASSERT_TRUE(session.shows(0, asItIs));

    // The window keeps its 320 x 199 device pixels on the right: 160 x 100
    // points, within a device pixel of the GIF's proportions, so the picture
    // fills them, resampled to 320 x 200, the last row beyond the window.
    const QRect doubled(0, 0, 320, 200);
    ASSERT_TRUE(session.x().requestMove(session.window(), 1600, 100));
    EXPECT_TRUE(session.shows(0, doubled));
    EXPECT_EQ(session.children().size(), sharedMemory ? 1u : 0u);
    // Frames decoded from now on are resampled for the new size, the second
    // only where its patch reaches.
    ASSERT_TRUE(session.press("space", 0));
    for (int frame : {1, 2}) {
        ASSERT_TRUE(session.press("Right", frame));
        EXPECT_TRUE(session.shows(frame, doubled)) << "frame " << frame;
    }

    // Back on the left, as it is again.
    ASSERT_TRUE(session.x().requestMove(session.window(), 100, 100));
    EXPECT_TRUE(session.shows(2, asItIs));
    ASSERT_TRUE(session.press("Right", 3));
    EXPECT_TRUE(session.shows(3, asItIs));
}

INSTANTIATE_TEST_SUITE_P(, ScreenOfAnotherScale, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "SharedMemory" : "PaintPath");
                         });

} // namespace
} // namespace zarvel::xtest
