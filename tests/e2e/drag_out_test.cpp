// Dragging the GIF out of its window into another X client, and back onto
// Zarvel's own windows, with a real pointer.
#include "platform/x11/clipboard.h"
#include "tests/support/animation_fixtures.h"
#include "tests/support/paused_frame.h"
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

class DragOut : public ::testing::Test {
protected:
    void SetUp() override
    {
        x = XSession::connect();
        ASSERT_NE(x, nullptr) << "no X server on $DISPLAY";
    }

    std::vector<WindowId> start(const std::vector<std::string>& files)
    {
        app = launchZarvel(files);
        EXPECT_NE(app, nullptr);
        auto windows = x->waitForWindowsOfPid(app->pid(), files.size());
        EXPECT_EQ(windows.size(), files.size());
        for (WindowId w : windows)
            EXPECT_TRUE(x->waitUntilShowingAFrame(w));
        return windows;
    }

    std::pair<int, int> middleOf(WindowId w)
    {
        const XRect g = x->clientGeometry(w).value_or(XRect{});
        return {g.x + g.width / 2, g.y + g.height / 2};
    }

    // Drags from the middle of the window to a target of our own in the
    // screen's top-left corner, clear of the centred window, which takes the
    // drop as the types it wants.
    std::optional<TakenDrop> dragOut(WindowId w, std::vector<std::string> wanted)
    {
        auto target = XdndTarget::start(XRect{10, 10, 160, 120}, std::move(wanted));
        EXPECT_NE(target, nullptr);
        const auto [fromX, fromY] = middleOf(w);
        if (!target || !dragPointer(fromX, fromY, 90, 70))
            return std::nullopt;
        return target->waitForDrop(20s);
    }

    std::unique_ptr<XSession> x;
    std::unique_ptr<Child> app;
};

TEST_F(DragOut, WhilePlayingTheDragCarriesTheFileAndItsBytes)
{
    const std::string path = test::writeAnimation("dragged.gif", 3, 20, 60, 40);
    const auto windows = start({path});
    ASSERT_EQ(windows.size(), 1u);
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
    const auto windows = start({path});
    ASSERT_EQ(windows.size(), 1u);
    auto taken = dragOut(windows[0], {"text/uri-list", "image/gif"});
    ASSERT_TRUE(taken);
    EXPECT_FALSE(offers(*taken, "image/gif"));
    EXPECT_EQ(taken->data["text/uri-list"], platform::fileUri(path).toStdString() + "\r\n");
    EXPECT_TRUE(app->running()) << "the viewer lost its display";
    EXPECT_EQ(x->title(windows[0]), "large.gif");
}

TEST_F(DragOut, WhilePausedTheDragCarriesTheFrameOnScreen)
{
    const std::string path = test::writeAnimation("paused.gif", 4, 20, 60, 40);
    const auto windows = start({path});
    ASSERT_EQ(windows.size(), 1u);
    const auto frame = pauseAndReadFrame(*x, windows[0], "paused.gif");
    ASSERT_TRUE(frame);
    waitUntil([] { return false; }, 300ms); // the paused frame reaches the screen
    auto taken = dragOut(windows[0], {"image/png", "text/uri-list"});
    ASSERT_TRUE(taken);
    EXPECT_FALSE(offers(*taken, "text/uri-list")) << "a frame is not the file";
    ASSERT_TRUE(taken->data["image/png"]);
    const std::string& png = *taken->data["image/png"];
    const QImage image = QImage::fromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG");
    ASSERT_EQ(image.size(), QSize(60, 40));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ(image.pixel(x, y) & 0xffffff, test::frameColour(*frame - 1)) << x << "," << y;
}

TEST_F(DragOut, DroppedOnItsOwnWindowItOpensNothingOnAnotherZarvelWindowItOpens)
{
    const auto windows = start({test::writeAnimation("own.gif", 2, 20, 120, 90),
                                test::writeAnimation("other.gif", 2, 20, 120, 90)});
    ASSERT_EQ(windows.size(), 2u);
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
