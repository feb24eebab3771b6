// What the X server shows of a GIF's pictures in the real binary, read back
// from the server: exact pixels with transparency and partial changes, a
// repaint after the window was covered, and pictures that stay right while
// the server is slow to read them.
#include "tests/support/animation_fixtures.h"
#include "tests/support/gif_writer.h"
#include "tests/support/offered_picture.h"
#include "tests/support/put_counter.h"
#include "tests/support/started_zarvel.h"
#include "tests/support/x_session.h"

#include <QImage>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace zarvel::xtest {
namespace {

const std::vector<uint32_t> kPalette = {0x102030, 0xE03010, 0x20C040, 0x3050F0,
                                        0xF0E020, 0x10D0D0, 0xC020B0, 0xFFFFFF};

Rgb rgb(uint32_t colour)
{
    return {uint8_t(colour >> 16), uint8_t(colour >> 8 & 0xFF), uint8_t(colour & 0xFF)};
}

// 120 x 100: a full first frame with transparent pixels scattered over it,
// then, after 0.3 s, a patch with transparent pixels of its own (which keep
// what is beneath) that stays ten minutes.
struct Fixture {
    test::GifSpec spec;
    std::vector<Rgb> last; // what the window shows at the end, row by row
};

Fixture transparentPatches()
{
    const int width = 120, height = 100;
    Fixture f{{width, height, kPalette, {}, true}, {}};
    test::GifFrameSpec first;
    first.width = width;
    first.height = height;
    first.transparentIndex = 7;
    first.delayCentiseconds = 30;
    uint32_t seed = 12345;
    for (int i = 0; i < width * height; ++i) {
        seed = seed * 1103515245 + 12345;
        first.indices.push_back(uint8_t(seed >> 16) % 8);
    }
    test::GifFrameSpec patch;
    patch.left = 37;
    patch.top = 21;
    patch.width = 29;
    patch.height = 17;
    patch.transparentIndex = 7;
    patch.delayCentiseconds = 60000;
    for (int i = 0; i < patch.width * patch.height; ++i)
        patch.indices.push_back(i % 5 == 0 ? 7 : uint8_t(1 + i % 3));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t index = first.indices[size_t(y * width + x)];
            if (x >= patch.left && x < patch.left + patch.width && y >= patch.top && y < patch.top + patch.height) {
                const uint8_t over = patch.indices[size_t((y - patch.top) * patch.width + x - patch.left)];
                if (over != 7)
                    index = over;
            }
            // Transparent shows the black the window has beneath.
            f.last.push_back(index == 7 ? Rgb{} : rgb(kPalette[index]));
        }
    f.spec.frames = {first, patch};
    return f;
}

// Pixels of `shot` that differ from the GIF's `picture` (width x height),
// each of its pixels a square of `scale` x `scale`, drawn at (left, top) on
// black.
struct Placed {
    int width = 0, height = 0, left = 0, top = 0, scale = 1;
};

size_t differences(const Screenshot& shot, const std::vector<Rgb>& picture, Placed at)
{
    size_t count = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const int px = (x - at.left) / at.scale, py = (y - at.top) / at.scale;
            const bool inside = x >= at.left && y >= at.top && px < at.width && py < at.height;
            const Rgb want = inside ? picture[size_t(py * at.width + px)] : Rgb{};
            count += shot.at(x, y) != want;
        }
    return count;
}

// Waits until window `w` shows `picture` as placed, on black.
bool shows(XSession& x, WindowId w, const std::vector<Rgb>& picture, Placed at, Duration timeout = 10s)
{
    size_t wrong = 0;
    const bool ok = waitUntil([&] {
        const Screenshot shot = x.captureWindow(w);
        wrong = shot.empty() ? ~size_t{0} : differences(shot, picture, at);
        return wrong == 0;
    }, timeout);
    if (!ok)
        std::fprintf(stderr, "%zu pixels differ\n", wrong);
    return ok;
}

// Maps a plain white window of the connection's own over `area`, as another
// application's window would lie there, not managed by the window manager.
xcb_window_t mapWhiteWindow(xcb_connection_t* c, XRect area)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t cover = xcb_generate_id(c);
    const uint32_t values[] = {screen->white_pixel, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, screen->root, int16_t(area.x), int16_t(area.y),
                      uint16_t(area.width), uint16_t(area.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, cover);
    xcb_flush(c);
    return cover;
}

class ShownPixels : public ZarvelTest {
protected:
    void SetUp() override
    {
        ZarvelTest::SetUp();
        if (HasFatalFailure())
            return;
        own = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(own), 0);
    }
    void TearDown() override
    {
        if (own)
            xcb_disconnect(own);
    }

    bool shows(WindowId w, const std::vector<Rgb>& picture, Placed at, Duration timeout = 10s)
    {
        return xtest::shows(*x, w, picture, at, timeout);
    }

    xcb_connection_t* own = nullptr;
};

TEST_F(ShownPixels, PicturesShowExactlyTheirPixelsAtTheirSizeAndFullScreenTransparentOnesBlack)
{
    const Fixture f = transparentPatches();
    const std::string gif = test::writeTempFile("patches.gif", test::encodeGif(f.spec));
    ASSERT_TRUE(start({gif}, 1, Ready::managed));
    const WindowId w = windows[0];
    EXPECT_TRUE(shows(w, f.last, {120, 100}));

    // Full screen: enlarged by a whole multiple on the test's screens (for
    // 1440 x 900 and 1920 x 1200 alike), so every pixel is a sharp square,
    // centred, with black either side.
    ASSERT_TRUE(x->requestState(w, true, "_NET_WM_STATE_FULLSCREEN"));
    const int screenWidth = x->screenWidth(), screenHeight = x->screenHeight();
    ASSERT_TRUE(waitUntil([&] {
        const auto g = x->clientGeometry(w);
        return g && g->width == screenWidth && g->height == screenHeight;
    }, 5s));
    const int scale = std::min(screenWidth / 120, screenHeight / 100);
    ASSERT_EQ(120 * scale, 120 * screenHeight / 100) << "not a whole multiple on this screen";
    EXPECT_TRUE(shows(w, f.last, {120, 100, (screenWidth - 120 * scale) / 2, (screenHeight - 100 * scale) / 2, scale}));
}

TEST_F(ShownPixels, ZoomShowsEveryPixelAsASharpSquareAndGoesBack)
{
    // 100 x 80 one-pixel checks in two colours: any smoothing, or a square
    // a pixel off, shows as a pixel of neither colour or of the wrong one.
    test::GifSpec spec{100, 80, kPalette, {}, true};
    test::GifFrameSpec checks;
    checks.width = 100;
    checks.height = 80;
    std::vector<Rgb> picture;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) {
            const uint8_t index = (x + y) % 2 ? 1 : 3;
            checks.indices.push_back(index);
            picture.push_back(rgb(kPalette[index]));
        }
    spec.frames = {checks};
    ASSERT_TRUE(start({test::writeTempFile("checks.gif", test::encodeGif(spec))}, 1, Ready::managed));
    const WindowId w = windows[0];
    ASSERT_TRUE(shows(w, picture, {100, 80}));
    struct Row { const char* key; int scale; };
    const Row rows[] = {{"ctrl+equal", 2}, {"KP_Add", 3}, {"ctrl+minus", 2}, {"ctrl+plus", 3},
                        {"KP_Subtract", 2}, {"plus", 3}, {"minus", 2}, {"ctrl+0", 1}};
    for (const Row& row : rows) {
        ASSERT_TRUE(x->sendKeys(w, {row.key}));
        EXPECT_TRUE(waitUntil([&] {
            const auto g = x->clientGeometry(w);
            return g && g->width == 100 * row.scale && g->height == 80 * row.scale;
        }, 5s)) << row.key << ": " << ::testing::PrintToString(x->clientGeometry(w));
        EXPECT_TRUE(shows(w, picture, {100, 80, 0, 0, row.scale})) << row.key;
    }
}

TEST_F(ShownPixels, ACoveredPictureIsRepaintedWhenUncovered)
{
    const Fixture f = transparentPatches();
    const std::string gif = test::writeTempFile("patches.gif", test::encodeGif(f.spec));
    ASSERT_TRUE(start({gif}, 1, Ready::managed));
    const WindowId w = windows[0];
    ASSERT_TRUE(shows(w, f.last, {120, 100}));

    // A plain white window of this test's over the picture, as another
    // application's would be, then gone: nothing changes in the GIF, so only
    // the repaint the uncovering asks for can bring the picture back.
    const auto g = x->clientGeometry(w);
    ASSERT_TRUE(g);
    const xcb_window_t cover = mapWhiteWindow(own, *g);
    EXPECT_TRUE(waitUntil([&] {
        const Screenshot shot = x->captureWindow(w);
        return !shot.empty() && shot.at(5, 5) == Rgb{255, 255, 255} && shot.at(60, 50) == Rgb{255, 255, 255};
    }, 5s));
    xcb_destroy_window(own, cover);
    xcb_flush(own);
    EXPECT_TRUE(shows(w, f.last, {120, 100}, 5s));
}

// 96 x 48 in three columns, changed in turn, each time in a colour of its
// own, every `stepCentiseconds` (20 ms unless told) after a second on the
// first frame; the last frame stays ten minutes. The colours come round
// again every 21 frames. A frame's change reaches the column drawn before it
// too (what it disposes of), so the column two frames back is painted last
// by the previous frame's put.
test::GifSpec columnsInTurn(int frames, int stepCentiseconds = 2)
{
    test::GifSpec spec{96, 48, kPalette, {}, true};
    test::GifFrameSpec first;
    first.width = 96;
    first.height = 48;
    first.indices.assign(96 * 48, 0);
    first.delayCentiseconds = 100;
    spec.frames.push_back(first);
    for (int i = 1; i < frames; ++i) {
        test::GifFrameSpec column;
        column.left = (i - 1) % 3 * 32;
        column.width = 32;
        column.height = 48;
        column.indices.assign(32 * 48, uint8_t(1 + (i - 1) / 3 % 7));
        column.delayCentiseconds = i + 1 < frames ? stepCentiseconds : 60000;
        spec.frames.push_back(column);
    }
    return spec;
}

// Frame `index` of columnsInTurn, row by row, as colour indices.
std::vector<uint8_t> columnsInTurnIndices(int index)
{
    int colour[3] = {0, 0, 0};
    for (int i = 1; i <= index; ++i)
        colour[(i - 1) % 3] = 1 + (i - 1) / 3 % 7;
    std::vector<uint8_t> indices;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 96; ++x)
            indices.push_back(uint8_t(colour[x / 32]));
    return indices;
}

// Frame `index` of columnsInTurn, row by row.
std::vector<Rgb> columnsInTurnFrame(int index)
{
    std::vector<Rgb> picture;
    for (const uint8_t i : columnsInTurnIndices(index))
        picture.push_back(rgb(kPalette[i]));
    return picture;
}

// The pictures of columnsInTurn's first 22 frames (each unlike the others)
// going round at 25 frames a second without a pause: written as columns, or
// as whole frames, each of which needs nothing before it.
test::GifSpec columnsGoingRound(bool wholeFrames)
{
    test::GifSpec spec = columnsInTurn(22, 4);
    spec.frames.front().delayCentiseconds = 4;
    spec.frames.back().delayCentiseconds = 4;
    if (wholeFrames)
        for (int i = 1; i < 22; ++i) {
            test::GifFrameSpec& f = spec.frames[size_t(i)];
            f.left = 0;
            f.width = 96;
            f.indices = columnsInTurnIndices(i);
        }
    return spec;
}

TEST_F(ShownPixels, APictureIsNotDrawnOverWhileTheServerMayStillReadIt)
{
    // The server takes the pixels of a put from the frame's buffer when it
    // gets to the request, which may be long after it was sent. Here it gets
    // to none for a while (another client holds the server) while the frames
    // come to their end and the first is decoded for the next loop: a buffer
    // drawn over meanwhile would show another frame's column once the
    // server reads it.
    const int frames = 40;
    const std::string gif = test::writeTempFile("columns.gif", test::encodeGif(columnsInTurn(frames)));
    ASSERT_TRUE(start({gif}, 1, Ready::managed));
    const WindowId w = windows[0];
    ASSERT_TRUE(x->waitUntilShowingAFrame(w));
    xcb_grab_server(own);
    xcb_flush(own);
    std::this_thread::sleep_for(2500ms);
    xcb_ungrab_server(own);
    xcb_flush(own);
    EXPECT_TRUE(shows(w, columnsInTurnFrame(frames - 1), {96, 48}, 5s));
}

// Picture buffers the process has mapped to share with the X server.
int sharedPictureMappings(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        count += line.find("zarvel-picture") != std::string::npos;
    return count;
}

TEST_F(ShownPixels, WindowsPlayingTogetherDrawInTheSameFewBuffersOnceTheServerHasReadThem)
{
    // A buffer is drawn in again only once the server has said it read the
    // picture put from it; were that word lost, every frame would need a new
    // buffer. Windows opened together put their frames together too.
    const std::vector<uint8_t> bytes = test::encodeGif(columnsInTurn(40));
    std::vector<std::string> files;
    for (const char* name : {"one.gif", "two.gif", "three.gif"})
        files.push_back(test::writeTempFile(name, bytes));
    ASSERT_TRUE(start(files, 3, Ready::managed));
    for (const WindowId w : windows)
        ASSERT_TRUE(x->waitUntilShowingAFrame(w));
    // A second on the first frame, then 39 more at 20 ms each, in each
    // window: all put by now.
    std::this_thread::sleep_for(2500ms);
    const int mapped = sharedPictureMappings(app->pid());
    EXPECT_GT(mapped, 0) << "no picture shared with the server";
    // Three kept for each window (one shown, one on its way, one spare) and
    // a passing one-off.
    EXPECT_LE(mapped, 3 * 3 + 1);
    EXPECT_TRUE(shows(windows[0], columnsInTurnFrame(39), {96, 48}, 5s));
}

TEST(ShownPixelsWithoutSharedMemory, FramesGoThroughTheConnectionAndShowTheSamePixels)
{
    // Remote displays, and servers started without it, offer no MIT-SHM.
    std::string error;
    const auto display = PrivateDisplay::start(800, 600, {}, error, {"-extension", "MIT-SHM"});
    ASSERT_NE(display, nullptr) << error;
    const auto x = XSession::connect(display->name());
    ASSERT_NE(x, nullptr);
    const Fixture f = transparentPatches();
    const std::string gif = test::writeTempFile("patches-no-shm.gif", test::encodeGif(f.spec));
    StartedZarvel started;
    ASSERT_TRUE(startZarvel(*x, started, {gif}, 1, Ready::managed, display->environment()));
    const auto& app = started.app;
    const auto& windows = started.windows;
    // The patch comes 0.3 s after the first frame, changing part of it.
    size_t wrong = 0;
    EXPECT_TRUE(waitUntil([&] {
        const Screenshot shot = x->captureWindow(windows[0]);
        wrong = shot.empty() ? ~size_t{0} : differences(shot, f.last, {120, 100});
        return wrong == 0;
    }, 10s)) << wrong << " pixels differ; " << app->errorOutput();
}

// How a window is taken out of sight: covered by another window, or minimised.
enum class Hide { Covered, Minimised };

struct HiddenCase {
    Hide hide;
    // Frames put straight from memory shared with the X server; else the
    // server has no MIT-SHM and they go through the toolkit's paint path.
    bool sharedMemory;
};

std::string describe(const HiddenCase& c)
{
    return std::string(c.hide == Hide::Covered ? "Covered" : "Minimised") + (c.sharedMemory ? "SharedMemory" : "PaintPath");
}
void PrintTo(const HiddenCase& c, std::ostream* os)
{
    *os << describe(c);
}
std::string caseName(const ::testing::TestParamInfo<HiddenCase>& info)
{
    return describe(info.param);
}

// The rates of the statistics lines of `output` for file `name`, in order.
std::vector<double> statisticsRates(const std::string& output, const std::string& name)
{
    std::vector<double> rates;
    std::istringstream in(output);
    const std::string format = name + ": %lf frames per second, %d late";
    for (std::string line; std::getline(in, line);) {
        double rate = 0;
        int late = 0;
        if (std::sscanf(line.c_str(), format.c_str(), &rate, &late) == 2)
            rates.push_back(rate);
    }
    return rates;
}

class HiddenWindow : public ::testing::TestWithParam<HiddenCase> {};

TEST_P(HiddenWindow, PutsNothingUnseenWhileItsClockGoesOnAndShowsItsFrameWholeWhenSeenAgain)
{
    const HiddenCase c = GetParam();
    std::unique_ptr<PrivateDisplay> display;
    EnvChanges env{{"ZARVEL_STATS", ""}};
    if (!c.sharedMemory) {
        std::string error;
        display = PrivateDisplay::start(800, 600, {}, error, {"-extension", "MIT-SHM"});
        ASSERT_NE(display, nullptr) << error;
        env["DISPLAY"] = display->name();
    }
    const std::string displayName = display ? display->name() : std::string();
    const auto x = XSession::connect(displayName);
    ASSERT_NE(x, nullptr);
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> own(
        xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr), xcb_disconnect);
    ASSERT_EQ(xcb_connection_has_error(own.get()), 0);

    // A second on the first frame, then 108 steps of 40 ms (25 frames a
    // second) to a last frame that stays. Its colours are those of frames 3
    // and 24 but of none between, where the window is when it goes out of
    // sight: the last picture it put shows other colours.
    const int frames = 109;
    const std::string gif = test::writeTempFile("columns.gif", test::encodeGif(columnsInTurn(frames, 4)));
    StartedZarvel started;
    ASSERT_TRUE(startZarvel(*x, started, {gif}, 1, Ready::managed, env));
    const auto& app = started.app;
    const WindowId w = started.windows[0];
    const auto counter = PutCounter::start(w, displayName);
    ASSERT_NE(counter, nullptr) << "the X server has no RECORD extension";
    ASSERT_TRUE(x->waitUntilShowingAFrame(w));
    const auto g = x->clientGeometry(w);
    ASSERT_TRUE(g);

    // Frames reach a window that can be seen, also when half of it is covered.
    xcb_window_t cover = 0;
    if (c.hide == Hide::Covered)
        cover = mapWhiteWindow(own.get(), {g->x, g->y, g->width / 2, g->height});
    const long long shown = counter->puts();
    ASSERT_TRUE(waitUntil([&] { return counter->puts() >= shown + 8; }, 5s)) << "frames not put while seen";

    if (c.hide == Hide::Covered) {
        const uint32_t whole[] = {uint32_t(g->x), uint32_t(g->y), uint32_t(g->width), uint32_t(g->height)};
        xcb_configure_window(own.get(), cover,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                                 | XCB_CONFIG_WINDOW_HEIGHT,
                             whole);
        xcb_flush(own.get());
        ASSERT_TRUE(waitUntil([&] {
            const Screenshot shot = x->captureWindow(w);
            return !shot.empty() && shot.at(shot.width - 1, shot.height - 1) == Rgb{255, 255, 255};
        }, 5s));
    } else {
        ASSERT_TRUE(x->requestMinimize(w));
        ASSERT_TRUE(waitUntil([&] { return !x->isViewable(w); }, 5s));
    }
    // Time for the news to reach the viewer, and for what it put before to arrive.
    std::this_thread::sleep_for(300ms);
    const long long hiddenFrom = counter->puts();
    // The rest of the animation plays meanwhile, to its last frame.
    std::this_thread::sleep_for(5500ms);
    EXPECT_EQ(counter->puts() - hiddenFrom, 0) << "pixels put while nobody could see them";

    if (c.hide == Hide::Covered) {
        xcb_destroy_window(own.get(), cover);
        xcb_flush(own.get());
    } else {
        ASSERT_TRUE(x->requestActivate(w));
    }
    // No frame follows the last: only what the window puts when it is seen
    // again can show it, all of it.
    EXPECT_TRUE(shows(*x, w, columnsInTurnFrame(frames - 1), {96, 48}, 3s));

    // The clock went on at the GIF's rate while the window was out of sight:
    // a line about every second, over 90 % of 25 frames a second together (a
    // busy machine makes single frames late, and lateness is not made up),
    // never above it. The first line spans the first frame's second.
    const std::vector<double> rates = statisticsRates(app->output(), "columns.gif");
    ASSERT_GE(rates.size(), 4u) << app->output();
    double sum = 0;
    for (size_t i = 1; i < rates.size(); ++i) {
        sum += rates[i];
        EXPECT_LE(rates[i], 25.5) << "line " << i + 1;
    }
    EXPECT_GE(sum / double(rates.size() - 1), 22.5) << app->output();
    // Paused, the title tells the frame the clock is at: the last.
    ASSERT_TRUE(x->activate(w));
    EXPECT_TRUE(runCommand({"xdotool", "key", "space"}, 10s, env).status.success());
    EXPECT_TRUE(waitUntil([&] { return x->title(w) == "columns.gif (frame 109 of 109)"; }, 5s)) << x->title(w).value_or("");
}

// One Zarvel window, shown and active, and a connection of the test's own
// to cover it with.
template <typename Param>
class CoverableWindow : public ZarvelTest, public ::testing::WithParamInterface<Param> {
protected:
    void SetUp() override
    {
        ZarvelTest::SetUp();
        if (this->HasFatalFailure())
            return;
        own = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(own), 0);
    }
    void TearDown() override { xcb_disconnect(own); }

    // Starts Zarvel with `gif`; its window once it shows a frame and is
    // active (before it is covered: raising it afterwards would uncover it),
    // or 0.
    WindowId startActive(const std::string& gif)
    {
        const ::testing::AssertionResult started = this->start({gif});
        EXPECT_TRUE(started);
        if (!started || !this->x->activate(this->windows[0]))
            return 0;
        return this->windows[0];
    }

    // Covers the window's content with a white window of the test's own;
    // the cover once the window shows nothing else, or 0.
    xcb_window_t cover(WindowId w)
    {
        const auto g = x->clientGeometry(w);
        if (!g)
            return 0;
        const xcb_window_t white = mapWhiteWindow(own, *g);
        const bool covered = waitUntil([&] {
            const Screenshot shot = x->captureWindow(w);
            return !shot.empty() && shot.at(0, 0) == Rgb{255, 255, 255}
                   && shot.at(shot.width - 1, shot.height - 1) == Rgb{255, 255, 255};
        }, 5s);
        return covered ? white : 0;
    }

    xcb_connection_t* own = nullptr;
};

class GoingRoundUnseen : public CoverableWindow<bool> {};

TEST_P(GoingRoundUnseen, PausedWhileCoveredItShowsTheFrameItsTitleNamesWhenUncovered)
{
    const WindowId w = startActive(test::writeTempFile("round.gif", test::encodeGif(columnsGoingRound(GetParam()))));
    ASSERT_NE(w, 0u);
    const xcb_window_t white = cover(w);
    ASSERT_NE(white, 0u);
    // Round the 22 frames (0.88 s) two and a half times out of sight, so the
    // frame paused at is far from the one last drawn in sight.
    std::this_thread::sleep_for(2200ms);
    EXPECT_TRUE(runCommand({"xdotool", "key", "space"}, 10s).status.success());
    int frame = 0;
    ASSERT_TRUE(waitUntil([&] {
        const auto title = x->title(w);
        return title && std::sscanf(title->c_str(), "round.gif (frame %d of 22)", &frame) == 1;
    }, 5s)) << x->title(w).value_or("");
    ASSERT_GE(frame, 1);
    // Copied while still covered: the picture of that frame, not of the
    // frame the window last drew.
    const std::vector<uint8_t> indices = columnsInTurnIndices(frame - 1);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(runCommand({"xdotool", "key", "ctrl+c"}, 10s).status.success());
    std::optional<std::string> png;
    ASSERT_TRUE(waitUntil([&] {
        png = readClipboard("image/png", 5s);
        return png && !png->empty();
    }, 10s));
    const QImage copied = QImage::fromData(reinterpret_cast<const uchar*>(png->data()), int(png->size()), "PNG");
    ASSERT_EQ(copied.size(), QSize(96, 48));
    for (const QPoint p : {QPoint(10, 10), QPoint(50, 20), QPoint(90, 40)})
        EXPECT_EQ(copied.pixel(p) & 0xFFFFFF, kPalette[indices[size_t(p.y() * 96 + p.x())]])
            << "frame " << frame << " at " << p.x() << "," << p.y();
    xcb_destroy_window(own, white);
    xcb_flush(own);
    EXPECT_TRUE(shows(*x, w, columnsInTurnFrame(frame - 1), {96, 48}, 3s)) << "frame " << frame;
}

// Why the frame the title names has no picture in the window yet when it is
// copied: the window played on unseen and was paused at once, or a step's
// picture is still on its way.
enum class PictureToCome { PausedWhileCovered, JustStepped };

class CopiedAtOnce : public CoverableWindow<PictureToCome> {};

TEST_P(CopiedAtOnce, TheCopyIsTheFrameTheTitleNames)
{
    // Whole frames in colours of their own, large enough that a frame's
    // picture takes a moment to make.
    const WindowId w = startActive(test::writeAnimation("named.gif", 14, 4, 1600, 1000));
    ASSERT_NE(w, 0u);
    std::vector<std::string> keys{"xdotool", "key", "--delay", "0"};
    if (GetParam() == PictureToCome::PausedWhileCovered) {
        ASSERT_NE(cover(w), 0u);
        std::this_thread::sleep_for(1200ms); // two rounds and more unseen
        keys.insert(keys.end(), {"space", "ctrl+c"});
    } else {
        EXPECT_TRUE(runCommand({"xdotool", "key", "space"}, 10s).status.success());
        ASSERT_TRUE(waitUntil([&] { return x->title(w).value_or("").starts_with("named.gif (frame "); }, 5s));
        std::this_thread::sleep_for(300ms);
        keys.insert(keys.end(), {"Right", "ctrl+c"});
    }
    ASSERT_TRUE(runCommand(keys, 10s).status.success());
    int frame = 0;
    ASSERT_TRUE(waitUntil([&] {
        const auto title = x->title(w);
        return title && std::sscanf(title->c_str(), "named.gif (frame %d of 14)", &frame) == 1;
    }, 5s)) << x->title(w).value_or("");
    std::optional<std::string> png;
    ASSERT_TRUE(waitUntil([&] {
        png = readClipboard("image/png", 5s);
        return png && !png->empty();
    }, 20s));
    const uint32_t rgb = test::frameColour(frame - 1);
    EXPECT_EQ(offeredPictureFault(*png, QSize(1600, 1000), QColor(int(rgb >> 16), int(rgb >> 8 & 0xff), int(rgb & 0xff))), "")
        << "frame " << frame;
}

INSTANTIATE_TEST_SUITE_P(, CopiedAtOnce,
                         ::testing::Values(PictureToCome::PausedWhileCovered, PictureToCome::JustStepped),
                         [](const ::testing::TestParamInfo<PictureToCome>& info) {
                             return std::string(info.param == PictureToCome::PausedWhileCovered ? "PausedWhileCovered"
                                                                                                 : "JustStepped");
                         });

INSTANTIATE_TEST_SUITE_P(, GoingRoundUnseen, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "WholeFrames" : "Columns");
});

INSTANTIATE_TEST_SUITE_P(, HiddenWindow,
                         ::testing::Values(HiddenCase{Hide::Covered, true}, HiddenCase{Hide::Minimised, true},
                                           HiddenCase{Hide::Covered, false}, HiddenCase{Hide::Minimised, false}),
                         caseName);

} // namespace
} // namespace zarvel::xtest
