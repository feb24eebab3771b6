// GIFs of ordinary sizes (screen recordings, README demos) on a 1920 x 1080
// screen of the test's own: windows keep out of each other's way and on the
// screen, whatever their sizes.
#include "layout/fitted_size.h"
#include "tests/support/animation_fixtures.h"
#include "tests/support/geometry_print.h"
#include "tests/support/gif_writer.h"
#include "tests/support/started_zarvel.h"
#include "tests/support/test_folder.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace zarvel::xtest {
namespace {

namespace fs = std::filesystem;

const XRect kScreen{0, 0, 1920, 1080};

bool overlap(const XRect& a, const XRect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool inside(const XRect& r, const XRect& area)
{
    return r.x >= area.x && r.y >= area.y && r.x + r.width <= area.x + area.width
           && r.y + r.height <= area.y + area.height;
}

class RealSizePlacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        display = PrivateDisplay::start(kScreen.width, kScreen.height, {}, error);
        ASSERT_NE(display, nullptr) << error;
        x = XSession::connect(display->name());
        ASSERT_NE(x, nullptr);
    }

    // A GIF of this size in the test's folder.
    std::string gif(const std::string& name, int width, int height)
    {
        const std::string made = test::writeAnimation(name, 2, 20, width, height);
        const std::string path = (folder / name).string();
        fs::rename(made, path);
        return path;
    }

    // The one window of a launch with `file`, once it shows its first frame.
    WindowId startWith(const std::string& file)
    {
        StartedZarvel started;
        const ::testing::AssertionResult result = startZarvel(*x, started, {file}, 1, Ready::showingAFrame,
                                                              display->environment());
        app = std::move(started.app);
        EXPECT_TRUE(result);
        return result ? started.windows[0] : 0;
    }

    bool titleBecomes(WindowId w, const std::string& title)
    {
        return waitUntil([&] { return x->title(w) == title; }, 5s);
    }

    // Waits until the client area has this width, and returns the frame then.
    std::optional<XRect> frameOnceContentWide(WindowId w, int width)
    {
        std::optional<XRect> frame;
        waitUntil([&] {
            const auto client = x->clientGeometry(w);
            frame = x->frameGeometry(w);
            return client && frame && client->width == width;
        }, 5s);
        return frame;
    }

    // Files of one colour each, one per size, in the test's folder.
    std::vector<std::string> solidGifs(const std::vector<Size>& sizes)
    {
        std::vector<std::string> files;
        for (size_t i = 0; i < sizes.size(); ++i) {
            const std::string name = "g" + std::to_string(100 + i) + ".gif";
            const std::vector<uint8_t> bytes =
                test::encodeGif(test::solidGif(int(sizes[i].width), int(sizes[i].height), colourOf(i)));
            const std::string made = test::writeTempFile(name, bytes);
            fs::rename(made, folder / name);
            files.push_back((folder / name).string());
        }
        return files;
    }
    // Colours far enough apart to be told from one another on screen.
    static uint32_t colourOf(size_t i)
    {
        const uint32_t r = 40 + 50 * (i % 5), g = 40 + 50 * ((i / 5) % 5), b = 60 + 60 * ((i / 25) % 4);
        return r << 16 | g << 8 | b;
    }

    // How many pixels of the work area show each window's colour (that of
    // solidGifs), in one capture.
    std::vector<size_t> pixelsInSight(const std::vector<WindowId>& windows)
    {
        const Screenshot shot = x->capture(x->workArea());
        EXPECT_FALSE(shot.empty());
        std::vector<size_t> seen;
        for (size_t i = 0; i < windows.size(); ++i) {
            const uint32_t c = colourOf(i);
            const Rgb want{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
            size_t n = 0;
            for (const Rgb& p : shot.pixels)
                n += std::abs(p.r - want.r) < 6 && std::abs(p.g - want.g) < 6 && std::abs(p.b - want.b) < 6;
            seen.push_back(n);
        }
        return seen;
    }

    // The windows of one launch with these files, once each shows its first
    // frame and their frames have stopped changing.
    std::vector<WindowId> openAll(const std::vector<std::string>& files)
    {
        StartedZarvel started;
        EXPECT_TRUE(startZarvel(*x, started, files, files.size(), Ready::showingAFrame, display->environment(), 30s));
        app = std::move(started.app);
        settledFrames(started.windows);
        return started.windows;
    }

    // Frames read twice, 300 ms apart, until they agree.
    std::vector<XRect> settledFrames(const std::vector<WindowId>& windows)
    {
        std::vector<XRect> before, now;
        waitUntil([&] {
            now.clear();
            for (const WindowId w : windows)
                now.push_back(x->frameGeometry(w).value_or(XRect{}));
            const bool same = now == before;
            before = now;
            return same;
        }, 10s, 300ms);
        return now;
    }

    // Pairs of frames that overlap, for the failure message.
    static std::string overlappingPairs(const std::vector<XRect>& frames)
    {
        std::ostringstream out;
        for (size_t i = 0; i < frames.size(); ++i)
            for (size_t j = i + 1; j < frames.size(); ++j)
                if (overlap(frames[i], frames[j]))
                    out << i << " " << ::testing::PrintToString(frames[i]) << " and " << j << " "
                        << ::testing::PrintToString(frames[j]) << "; ";
        return out.str();
    }

    // The GIF's content size as placement fits it to the work area.
    Size fitted(Size gif)
    {
        const XRect area = x->workArea();
        return fittedContentSize(gif, Rect{0, 0, double(area.width), double(area.height)});
    }

    std::unique_ptr<PrivateDisplay> display;
    std::unique_ptr<XSession> x;
    std::unique_ptr<Child> app;
    test::TestFolder folder;
};

TEST_F(RealSizePlacement, StepsToWideGifsNearTheRightEdgeStayWhollyOnScreen)
{
    const std::string a = gif("a.gif", 300, 200);
    gif("b.gif", 1312, 272);
    gif("c.gif", 1312, 272);
    const WindowId w = startWith(a);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(x->requestMove(w, 1700, 300));
    ASSERT_TRUE(waitUntil([&] {
        const auto client = x->clientGeometry(w);
        return client && client->x == 1700 && client->y == 300;
    }, 5s));
    const XRect area = x->workArea();
    const int top = x->frameGeometry(w)->y;

    // Fitted to 60 % of the screen's width: 1152 wide. The frame moves left
    // just far enough to end at the right edge, its top edge kept.
    for (const char* next : {"b.gif", "c.gif"}) {
        ASSERT_TRUE(x->sendKeys(w, {"Right"}));
        ASSERT_TRUE(titleBecomes(w, next)) << x->title(w).value_or("");
        const auto frame = frameOnceContentWide(w, 1152);
        ASSERT_TRUE(frame) << next;
        waitUntil([] { return false; }, 300ms);
        const XRect settled = *x->frameGeometry(w);
        EXPECT_TRUE(inside(settled, area)) << next << " " << ::testing::PrintToString(settled);
        EXPECT_EQ(settled.x + settled.width, area.x + area.width) << next << " " << ::testing::PrintToString(settled);
        EXPECT_EQ(settled.y, top) << next;
    }
}

TEST_F(RealSizePlacement, AWindowResizedRightAfterAStepIsNotCoveredByTheNextGifOpened)
{
    const std::string a = gif("a.gif", 400, 300);
    gif("b.gif", 500, 300);
    const WindowId w = startWith(a);
    ASSERT_NE(w, 0u);

    // The step keeps the top-left corner: the window is only resized.
    ASSERT_TRUE(x->sendKeys(w, {"Right"}));
    ASSERT_TRUE(titleBecomes(w, "b.gif"));
    ASSERT_TRUE(frameOnceContentWide(w, 500));
    // Right away the user makes it larger, keeping its proportions.
    ASSERT_TRUE(x->requestResize(w, 800, 480));
    ASSERT_TRUE(frameOnceContentWide(w, 800));
    const XRect resized = *x->frameGeometry(w);

    // A later launch opens one more GIF beside it, well within 5 s.
    const std::string other = test::writeTempFile("other.gif", test::encodeGif(test::solidGif(300, 200, 0x20A040)));
    auto later = launchZarvel({other}, display->environment());
    ASSERT_NE(later, nullptr);
    const auto ended = later->waitForExit(10s);
    ASSERT_TRUE(ended && ended->success()) << later->errorOutput();
    const auto windows = x->waitForWindowsOfPid(app->pid(), 2);
    ASSERT_EQ(windows.size(), 2u);
    const WindowId added = windows[0] == w ? windows[1] : windows[0];
    ASSERT_TRUE(x->waitUntilShowingAFrame(added));
    const auto placed = frameOnceContentWide(added, 300);
    ASSERT_TRUE(placed);
    EXPECT_EQ(*x->frameGeometry(w), resized);
    EXPECT_FALSE(overlap(*placed, resized))
        << ::testing::PrintToString(*placed) << " over " << ::testing::PrintToString(resized);
    // Right of it, touching.
    EXPECT_EQ(placed->x, resized.x + resized.width);
}

TEST_F(RealSizePlacement, TwoOrdinaryGifsOpenedTogetherStandSideBySide)
{
    struct Case {
        Size first, second;
    };
    for (const Case& c : {Case{{686, 379}, {800, 528}}, Case{{1165, 859}, {1280, 1067}}}) {
        SCOPED_TRACE(::testing::PrintToString(c.second));
        const auto windows = openAll(solidGifs({c.first, c.second}));
        ASSERT_EQ(windows.size(), 2u);
        const std::vector<XRect> frames = settledFrames(windows);
        EXPECT_TRUE(inside(frames[0], x->workArea()) && inside(frames[1], x->workArea()));
        EXPECT_EQ(overlappingPairs(frames), "");
        // The first keeps its fitted size; the second is shrunk beside it.
        const auto client = x->clientGeometry(windows[0]);
        EXPECT_NEAR(client->width, fitted(c.first).width, 1);
        const bool touching = frames[1].x == frames[0].x + frames[0].width || frames[0].x == frames[1].x + frames[1].width
                              || frames[1].y == frames[0].y + frames[0].height
                              || frames[0].y == frames[1].y + frames[1].height;
        EXPECT_TRUE(touching) << ::testing::PrintToString(frames);
        app->terminate();
        waitUntil([&] { return x->windowsOfPid(app->pid()).empty(); }, 5s);
    }
}

TEST_F(RealSizePlacement, SixOrdinaryGifsOverlapNeitherOpenedNorRebuiltAtOneScale)
{
    const std::vector<Size> sizes{{686, 379}, {800, 528}, {500, 664}, {1312, 272}, {940, 480}, {472, 298}};
    const auto windows = openAll(solidGifs(sizes));
    ASSERT_EQ(windows.size(), sizes.size());
    std::vector<XRect> frames = settledFrames(windows);
    EXPECT_EQ(overlappingPairs(frames), "") << "opened";
    for (const XRect& f : frames)
        EXPECT_TRUE(inside(f, x->workArea())) << ::testing::PrintToString(f);

    ASSERT_TRUE(x->sendKeys(windows.back(), {"ctrl+g"}));
    // The first window is centred again, whatever its size now.
    waitUntil([&] {
        const auto f = x->frameGeometry(windows[0]);
        return f && std::abs(2 * f->x + f->width - x->workArea().width) <= 1;
    }, 5s);
    frames = settledFrames(windows);
    EXPECT_EQ(overlappingPairs(frames), "") << "rebuilt";
    // One common scale: each content is its fitted size times the same
    // factor, to the pixels the window gets (each edge is rounded to a
    // pixel, and the window manager keeps the proportions to one).
    std::vector<double> scales;
    for (size_t i = 0; i < windows.size(); ++i) {
        EXPECT_TRUE(inside(frames[i], x->workArea())) << ::testing::PrintToString(frames[i]);
        const auto client = x->clientGeometry(windows[i]);
        ASSERT_TRUE(client);
        scales.push_back(client->width / fitted(sizes[i]).width);
    }
    const auto [low, high] = std::minmax_element(scales.begin(), scales.end());
    EXPECT_LE(*high, 1.0 + 1.0 / 472);
    for (size_t i = 0; i < windows.size(); ++i)
        EXPECT_NEAR(scales[i], *low, 2.5 / fitted(sizes[i]).width) << ::testing::PrintToString(scales);
}

// Thirty GIFs opened in one launch, more than the screen holds at their
// size: every window keeps at least so much of its picture in sight.
struct CrowdCase {
    const char* name;
    std::vector<Size> sizes;
    // Of the picture's pixels, at least this share shows.
    double leastShare;
};

void PrintTo(const CrowdCase& c, std::ostream* os) { *os << c.name; }

class RealSizeCrowd : public RealSizePlacement, public ::testing::WithParamInterface<CrowdCase> {};

TEST_P(RealSizeCrowd, LeavesEveryPictureInSight)
{
    const CrowdCase& c = GetParam();
    const auto windows = openAll(solidGifs(c.sizes));
    ASSERT_EQ(windows.size(), c.sizes.size());
    const std::vector<size_t> seen = pixelsInSight(windows);
    std::vector<XRect> frames;
    for (const WindowId w : windows)
        frames.push_back(x->frameGeometry(w).value_or(XRect{}));
    SCOPED_TRACE(::testing::PrintToString(frames));
    for (size_t i = 0; i < windows.size(); ++i) {
        // Not a title bar alone: a part of the picture, about 30 x 30 pixels
        // at least, as placement keeps in sight.
        EXPECT_GT(seen[i], 900u) << "window " << i << " " << ::testing::PrintToString(frames[i]);
        const auto client = x->clientGeometry(windows[i]);
        ASSERT_TRUE(client);
        EXPECT_GE(double(seen[i]), c.leastShare * client->width * client->height)
            << "window " << i << " " << ::testing::PrintToString(frames[i]) << " shows " << seen[i] << " of "
            << client->width << " x " << client->height;
    }
}

INSTANTIATE_TEST_SUITE_P(
    ThirtyGifs, RealSizeCrowd,
    ::testing::Values(
        // The sizes of a folder of screen recordings, demos and reaction GIFs.
        CrowdCase{"OfMixedSizes",
                  {{686, 379},  {800, 528},  {500, 664},  {1312, 272}, {940, 480},  {472, 298},  {1280, 720},
                   {640, 360},  {1165, 859}, {1280, 1067}, {320, 240}, {1024, 768},  {720, 405},  {600, 600},
                   {1920, 1080}, {854, 480}, {400, 300},  {1200, 630}, {960, 540},  {498, 280},  {1100, 500},
                   {750, 422},  {300, 533},  {1366, 768}, {540, 960},  {256, 256},  {1000, 250}, {820, 312},
                   {640, 480},  {1440, 900}},
                  0},
        // 300 to 1300 points a side: the screen is full after about two
        // dozen, and every later window hides about as much wherever it
        // goes. They spread what they hide over the windows there instead
        // of piling onto the spot nearest the first.
        CrowdCase{"ThatFillTheScreen",
                  {{937, 561}, {1059, 667}, {1114, 967}, {1244, 842}, {329, 776}, {1094, 555}, {964, 353},
                   {1222, 460}, {415, 680}, {780, 552}, {689, 856}, {404, 887}, {555, 313}, {1048, 521},
                   {717, 586}, {486, 698}, {463, 373}, {442, 932}, {932, 755}, {429, 435}, {301, 305},
                   {514, 520}, {1283, 469}, {1193, 470}, {596, 621}, {1284, 503}, {852, 994}, {940, 509},
                   {486, 501}, {1289, 692}},
                  1.0 / 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RealSizePlacement, AWindowThatMustShowAMessageIsPlacedAgainClearOfItsNeighbours)
{
    // Three GIFs around the first, the fourth, small, left of one of them.
    // Its file is then cut short while it plays: the message that says so
    // needs more room than 100 x 40, and grown to the right where it stands
    // the window would cover its neighbour.
    // Random pixels keep the file larger than one read, so it is read where
    // it lies while it plays.
    const test::GifSpec small = test::randomAnimation(100, 40, 80, 4);
    const std::string cut = (folder / "d.gif").string();
    fs::rename(test::writeTempFile("d.gif", test::encodeGif(small)), cut);
    ASSERT_GT(fs::file_size(cut), 96u * 1024) << fs::file_size(cut);
    std::vector<std::string> files = solidGifs({{800, 200}, {300, 200}, {300, 200}});
    files.push_back(cut);
    const auto windows = openAll(files);
    ASSERT_EQ(windows.size(), 4u);
    std::vector<XRect> frames = settledFrames(windows);
    ASSERT_EQ(overlappingPairs(frames), "");
    // Left of another, as the spiral's fourth placement is: growing to the
    // right would cover it.
    ASSERT_TRUE(std::any_of(frames.begin(), frames.begin() + 3, [&](const XRect& f) {
        return f.x == frames[3].x + frames[3].width && f.y < frames[3].y + frames[3].height
               && frames[3].y < f.y + f.height;
    })) << ::testing::PrintToString(frames);

    fs::resize_file(cut, 0);
    ASSERT_TRUE(waitUntil([&] {
        const auto client = x->clientGeometry(windows[3]);
        return client && client->width > 100;
    }, 10s)) << "the message did not make the window larger";
    frames = settledFrames(windows);
    EXPECT_EQ(overlappingPairs(frames), "");
    for (const XRect& f : frames)
        EXPECT_TRUE(inside(f, x->workArea())) << ::testing::PrintToString(f);
}

} // namespace
} // namespace zarvel::xtest
