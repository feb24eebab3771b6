// Dragging the GIF out of its window into another X client, and back onto
// Zarvel's own windows, with a real pointer.
#include "platform/x11/clipboard.h"
#include "tests/support/animation_fixtures.h"
#include "tests/support/offered_picture.h"
#include "tests/support/paused_frame.h"
#include "tests/support/started_zarvel.h"
#include "tests/support/x_session.h"
#include "tests/support/xdnd_target.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zarvel::xtest {
namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool offers(const TakenDrop& drop, const std::string& type)
{
    return std::find(drop.offeredTypes.begin(), drop.offeredTypes.end(), type) != drop.offeredTypes.end();
}

class DragOut : public ZarvelTest {
protected:
    // Starts Zarvel with a GIF of two or more frames of one colour each,
    // pauses it and lets the paused frame reach the screen; the window and
    // the colour shown, or nullopt.
    std::optional<std::pair<WindowId, uint32_t>> pausedOn(const std::string& name, int frames, int width, int height)
    {
        const ::testing::AssertionResult started = start({test::writeAnimation(name, frames, 20, width, height)});
        EXPECT_TRUE(started);
        if (!started)
            return std::nullopt;
        const auto frame = pauseAndReadFrame(*x, windows[0], name);
        if (!frame)
            return std::nullopt;
        waitUntil([] { return false; }, 300ms);
        return std::pair{windows[0], test::frameColour(*frame - 1)};
    }

    std::pair<int, int> middleOf(WindowId w)
    {
        const XRect g = x->clientGeometry(w).value_or(XRect{});
        return {g.x + g.width / 2, g.y + g.height / 2};
    }

    // Drags from the middle of the window to a target of our own in the
    // screen's top-left corner, clear of the centred window, which takes the
    // drop as the types it wants.
    std::optional<TakenDrop> dragOut(WindowId w, std::vector<std::string> wanted, Duration wait = 20s)
    {
        auto target = XdndTarget::start(XRect{10, 10, 160, 120}, std::move(wanted));
        EXPECT_NE(target, nullptr);
        const auto [fromX, fromY] = middleOf(w);
        if (!target || !dragPointer(fromX, fromY, 90, 70))
            return std::nullopt;
        return target->waitForDrop(wait);
    }
};

TEST_F(DragOut, WhilePlayingTheDragCarriesTheFileAndItsBytes)
{
    const std::string path = test::writeAnimation("dragged.gif", 3, 20, 60, 40);
    ASSERT_TRUE(start({path}));
    auto taken = dragOut(windows[0], {"text/uri-list", "image/gif"});
    ASSERT_TRUE(taken);
    for (const char* type : {"text/uri-list", "x-special/gnome-copied-files", "image/gif"})
        EXPECT_TRUE(offers(*taken, type)) << type;
    EXPECT_EQ(taken->data["text/uri-list"], platform::fileUri(path).toStdString() + "\r\n");
    EXPECT_EQ(taken->data["image/gif"], readFile(path));
}

TEST_F(DragOut, AGifLargerThanOneXRequestIsDraggedAsItsLocationAlone)
{
    // A drag's data goes over in one X request (16 MB on this server); 20 MB
    // would break the viewer's connection, so the bytes stay behind.
    const std::string path = test::writeAnimation("large.gif", 2, 20, 60, 40);
    std::filesystem::resize_file(path, 20'000'000);
    ASSERT_TRUE(start({path}));
    auto taken = dragOut(windows[0], {"text/uri-list", "image/gif"});
    ASSERT_TRUE(taken);
    EXPECT_FALSE(offers(*taken, "image/gif"));
    EXPECT_EQ(taken->data["text/uri-list"], platform::fileUri(path).toStdString() + "\r\n");
    EXPECT_TRUE(app->running()) << "the viewer lost its display";
    EXPECT_EQ(x->title(windows[0]), "large.gif");
}

TEST_F(DragOut, WhilePausedTheDragCarriesTheFrameOnScreen)
{
    const auto paused = pausedOn("paused.gif", 4, 60, 40);
    ASSERT_TRUE(paused);
    const auto [w, colour] = *paused;
    auto taken = dragOut(w, {"image/png", "text/uri-list"});
    ASSERT_TRUE(taken);
    EXPECT_FALSE(offers(*taken, "text/uri-list")) << "a frame is not the file";
    ASSERT_TRUE(taken->data["image/png"]);
    const std::string& png = *taken->data["image/png"];
    const QImage image = QImage::fromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG");
    ASSERT_EQ(image.size(), QSize(60, 40));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ(image.pixel(x, y) & 0xffffff, colour) << x << "," << y;
}

TEST_F(DragOut, AFrameTooLargeForOneXRequestComesRightInEveryTypeOrNotAtAll)
{
    // 2400 x 2400: as PPM or BMP more than the 16 MB one X request holds,
    // and a drag hands its data over in one request.
    const auto paused = pausedOn("square.gif", 2, 2400, 2400);
    ASSERT_TRUE(paused);
    const auto [w, colour] = *paused;
    const std::string title = x->title(w).value_or("");
    // A target that tries every type the drag offers.
    auto taken = dragOut(w, {}, 600s);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(app->running()) << "the viewer lost its display";
    const QColor want(int(colour >> 16), int(colour >> 8 & 0xff), int(colour & 0xff));
    for (const auto& [type, bytes] : taken->data) {
        if (bytes) {
            EXPECT_EQ(offeredPictureFault(*bytes, QSize(2400, 2400), want), "") << type;
        }
    }
    for (const char* type : {"image/png", "image/ppm", "PIXMAP"})
        ASSERT_TRUE(taken->data.contains(type)) << type << " offered";
    EXPECT_TRUE(taken->data["image/png"]) << "PNG fits";
    EXPECT_FALSE(taken->data["image/ppm"]) << "17 MB of PPM does not";
    EXPECT_FALSE(taken->data["PIXMAP"]) << "nor does PPM named PIXMAP";
    EXPECT_TRUE(app->running()) << "the viewer lost its display";
    EXPECT_EQ(x->title(w), title);
}

TEST_F(DragOut, DroppedOnItsOwnWindowItOpensNothingOnAnotherZarvelWindowItOpens)
{
    ASSERT_TRUE(start({test::writeAnimation("own.gif", 2, 20, 120, 90),
                       test::writeAnimation("other.gif", 2, 20, 120, 90)},
                      2));
    const WindowId own = windows[0];
    const auto [ownX, ownY] = middleOf(own);
    const auto [otherX, otherY] = middleOf(windows[1]);
    // Back onto the window it came from: nothing opens.
    ASSERT_TRUE(dragPointer(ownX, ownY, ownX + 20, ownY + 15));
    // Onto the other window: it opens there as any dropped file does, in a
    // window of its own. Drops are handled in order, so once this one has
    // opened, the first has had its effect too.
    ASSERT_TRUE(dragPointer(ownX, ownY, otherX, otherY));
    const auto after = x->waitForWindowsOfPid(app->pid(), 3, 10s);
    ASSERT_EQ(after.size(), 3u);
    waitUntil([] { return false; }, 500ms);
    EXPECT_EQ(x->windowsOfPid(app->pid()).size(), 3u);
    EXPECT_EQ(x->windowsTitled("own.gif").size(), 2u);
    EXPECT_EQ(x->title(windows[1]), "other.gif");
}

} // namespace
} // namespace zarvel::xtest
