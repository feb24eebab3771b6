// Quitting with Ctrl+Q: what was copied stays pasteable where a clipboard
// manager takes it, and the process ends whatever it was doing.
#include "platform/x11/clipboard.h"
#include "tests/support/animation_fixtures.h"
#include "tests/support/clipboard_manager.h"
#include "tests/support/offered_picture.h"
#include "tests/support/paused_frame.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace zarvel::xtest {
namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Quit : public ::testing::Test {
protected:
    void SetUp() override
    {
        x = XSession::connect();
        ASSERT_NE(x, nullptr) << "no X server on $DISPLAY";
    }

    // Starts Zarvel with `path`; its window once it shows a frame, or 0.
    WindowId start(const std::string& path)
    {
        app = launchZarvel({path});
        if (!app)
            return 0;
        const auto windows = x->waitForWindowsOfPid(app->pid(), 1);
        return windows.size() == 1 && x->waitUntilShowingAFrame(windows[0]) ? windows[0] : 0;
    }

    // Copies, and waits until the clipboard offers `type`.
    bool copy(WindowId w, const std::string& type)
    {
        return x->sendKeys(w, {"ctrl+c"}) && waitUntil([&] {
            const auto targets = readClipboard("TARGETS", 2s);
            return targets && targets->find(type) != std::string::npos;
        }, 10s);
    }

    // Ctrl+Q, and how the process ended.
    std::optional<ExitStatus> quit(WindowId w)
    {
        if (!x->sendKeys(w, {"ctrl+q"}))
            return std::nullopt;
        return app->waitForExit(20s);
    }

    std::unique_ptr<XSession> x;
    std::unique_ptr<Child> app;
};

TEST_F(Quit, ACopiedGifStaysPasteableWhereAClipboardManagerTakesIt)
{
    const auto manager = ClipboardManager::start();
    ASSERT_NE(manager, nullptr) << "another clipboard manager runs";
    const std::string path = test::writeAnimation("kept.gif", 3, 20, 120, 80);
    const WindowId w = start(path);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(copy(w, "image/gif"));
    const auto ended = quit(w);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->success()) << ended->describe();
    ASSERT_TRUE(manager->waitForSave(5s)) << "the clipboard was not handed over";
    // Pasted after Zarvel has gone, from the manager.
    EXPECT_EQ(readClipboard("image/gif"), readFile(path));
    EXPECT_EQ(readClipboard("text/uri-list"), platform::fileUri(path).toStdString() + "\r\n");
    EXPECT_EQ(readClipboard("x-special/gnome-copied-files"), "copy\n" + platform::fileUri(path).toStdString());
    EXPECT_EQ(readClipboard("text/plain"), path);
}

TEST_F(Quit, ACopiedFrameStaysPasteableInTheFormatsReadyWhereAClipboardManagerTakesIt)
{
    const auto manager = ClipboardManager::start();
    ASSERT_NE(manager, nullptr) << "another clipboard manager runs";
    const WindowId w = start(test::writeAnimation("frame.gif", 4, 20, 300, 200));
    ASSERT_NE(w, 0u);
    const auto frame = pauseAndReadFrame(*x, w, "frame.gif");
    ASSERT_TRUE(frame);
    waitUntil([] { return false; }, 300ms); // the paused frame reaches the screen
    ASSERT_TRUE(copy(w, "image/png"));
    // Pasted once as PNG and as BMP, so both are ready; nothing else is.
    ASSERT_TRUE(readClipboard("image/png", 20s));
    ASSERT_TRUE(readClipboard("image/bmp", 20s));
    const auto ended = quit(w);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->success()) << ended->describe();
    const auto saved = manager->waitForSave(5s);
    ASSERT_TRUE(saved) << "the clipboard was not handed over";
    EXPECT_FALSE(saved->contains("image/xpm")) << "a format never asked for is not made at exit";
    const uint32_t rgb = test::frameColour(*frame - 1);
    const QColor want(int(rgb >> 16), int(rgb >> 8 & 0xff), int(rgb & 0xff));
    for (const char* type : {"image/png", "image/bmp"}) {
        const auto pasted = readClipboard(type);
        ASSERT_TRUE(pasted) << type;
        EXPECT_EQ(offeredPictureFault(*pasted, QSize(300, 200), want), "") << type;
    }
}

// Quitting while a decode or an encoding of a large frame still runs ends
// the process, with status 0, without waiting for them.
TEST_F(Quit, QuittingWhileLargeFramesAreDecodedAndEncodedEndsTheProcess)
{
    const WindowId w = start(test::writeAnimation("wide.gif", 3, 2, 4000, 3000));
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(pauseAndReadFrame(*x, w, "wide.gif"));
    ASSERT_TRUE(x->sendKeys(w, {"ctrl+c", "Left", "ctrl+c", "Left"}));
    const auto ended = quit(w);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->success()) << ended->describe() << app->errorOutput();
}

} // namespace
} // namespace zarvel::xtest
