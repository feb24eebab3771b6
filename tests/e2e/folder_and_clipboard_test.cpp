// Folder navigation and the clipboard, with real keys, read back from X and
// with xclip as another client.
#include "tests/support/animation_fixtures.h"
#include "tests/support/geometry_print.h"
#include "tests/support/gif_writer.h"
#include "tests/support/x_session.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace zarvel::xtest {
namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FolderAndClipboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        x = XSession::connect();
        ASSERT_NE(x, nullptr) << "no X server on $DISPLAY";
        folder = fs::temp_directory_path()
                 / ("zarvel-e2e-" + std::to_string(::getpid()) + "-"
                    + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string gif(const std::string& name, int width, int height, int frames = 2)
    {
        const std::string made = test::writeAnimation(name, frames, 20, width, height);
        const std::string path = (folder / name).string();
        fs::rename(made, path);
        return path;
    }

    WindowId startWith(const std::string& path)
    {
        app = launchZarvel({path});
        EXPECT_NE(app, nullptr);
        const auto windows = x->waitForWindowsOfPid(app->pid(), 1);
        EXPECT_EQ(windows.size(), 1u);
        if (windows.empty())
            return 0;
        EXPECT_TRUE(x->waitUntilShowingAFrame(windows[0]));
        return windows[0];
    }

    bool titleBecomes(WindowId w, const std::string& title)
    {
        return waitUntil([&] { return x->title(w) == title; }, 5s);
    }

    std::unique_ptr<XSession> x;
    std::unique_ptr<Child> app;
    fs::path folder;
};

TEST_F(FolderAndClipboard, ArrowsWalkTheFoldersGifsByNameAndRefitFromTheTopLeft)
{
    gif("a.gif", 100, 80);
    gif("B.GIF", 160, 100);
    const std::string c = gif("c.gif", 120, 60);
    gif("d.png", 50, 50);
    const WindowId w = startWith(c);
    ASSERT_NE(w, 0u);
    const XRect before = *x->frameGeometry(w);

    ASSERT_TRUE(x->sendKeys(w, {"Right"}));
    ASSERT_TRUE(titleBecomes(w, "a.gif")) << x->title(w).value_or("");
    // Refitted to the new GIF, left and top edges where they were.
    ASSERT_TRUE(waitUntil([&] {
        const auto g = x->clientGeometry(w);
        return g && g->width == 100 && g->height == 80;
    }, 5s));
    const XRect after = *x->frameGeometry(w);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);

    ASSERT_TRUE(x->sendKeys(w, {"Left"}));
    EXPECT_TRUE(titleBecomes(w, "c.gif"));
    ASSERT_TRUE(x->sendKeys(w, {"Left"}));
    EXPECT_TRUE(titleBecomes(w, "B.GIF"));
    ASSERT_TRUE(x->sendKeys(w, {"Left"}));
    EXPECT_TRUE(titleBecomes(w, "a.gif"));
}

TEST_F(FolderAndClipboard, AloneInItsFolderTheArrowsDoNothing)
{
    const std::string only = gif("only.gif", 90, 90);
    const WindowId w = startWith(only);
    ASSERT_NE(w, 0u);
    const XRect before = *x->frameGeometry(w);
    ASSERT_TRUE(x->sendKeys(w, {"Right", "Left", "Right"}));
    waitUntil([] { return false; }, 500ms);
    EXPECT_EQ(x->title(w), "only.gif");
    EXPECT_EQ(x->frameGeometry(w), before);
}

TEST_F(FolderAndClipboard, CopyWhilePlayingOffersTheFileAndItsBytes)
{
    const std::string path = gif("copied.gif", 40, 30, 3);
    const WindowId w = startWith(path);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(x->sendKeys(w, {"ctrl+c"}));
    std::optional<std::string> targets;
    ASSERT_TRUE(waitUntil([&] {
        targets = readClipboard("TARGETS", 2s);
        return targets && targets->find("com.compuserve.gif") != std::string::npos;
    }, 5s)) << targets.value_or("(none)");
    for (const char* target : {"text/uri-list", "x-special/gnome-copied-files", "image/gif"})
        EXPECT_NE(targets->find(target), std::string::npos) << target;
    EXPECT_EQ(readClipboard("text/uri-list"), "file://" + path + "\r\n");
    EXPECT_EQ(readClipboard("x-special/gnome-copied-files"), "copy\nfile://" + path);
    const std::string bytes = readFile(path);
    EXPECT_EQ(readClipboard("image/gif"), bytes);
    EXPECT_EQ(readClipboard("com.compuserve.gif"), bytes);
}

TEST_F(FolderAndClipboard, AFortyMegabyteGifPastesWholeIntoAnotherClient)
{
    // A small GIF followed by 40 MB that no decoder reads: far more than one
    // X request holds, so the transfer goes in pieces.
    const std::string path = gif("large.gif", 20, 20);
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        std::string chunk(1 << 20, '\0');
        for (int i = 0; i < 40; ++i) {
            for (size_t j = 0; j < chunk.size(); j += 4096)
                chunk[j] = char(i + j / 4096);
            out.write(chunk.data(), std::streamsize(chunk.size()));
        }
    }
    const std::string bytes = readFile(path);
    ASSERT_GT(bytes.size(), 40'000'000u);
    const WindowId w = startWith(path);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(x->sendKeys(w, {"ctrl+c"}));
    ASSERT_TRUE(waitUntil([&] {
        const auto t = readClipboard("TARGETS", 2s);
        return t && t->find("image/gif") != std::string::npos;
    }, 5s));
    const auto pasted = readClipboard("image/gif", 60s);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->size(), bytes.size());
    EXPECT_TRUE(*pasted == bytes);
}

TEST_F(FolderAndClipboard, CopyWhilePausedGivesTheFrameOnScreenAtTheGifsSize)
{
    // Larger than 60 % of the screen, so the window shows it scaled down.
    const std::string path = gif("big.gif", 1200, 800, 4);
    const WindowId w = startWith(path);
    ASSERT_NE(w, 0u);
    ASSERT_LT(x->clientGeometry(w)->width, 1200);
    ASSERT_TRUE(x->sendKeys(w, {"space"}));
    std::string title;
    ASSERT_TRUE(waitUntil([&] {
        title = x->title(w).value_or("");
        return title.starts_with("big.gif (frame ");
    }, 5s)) << title;
    int frame = 0;
    ASSERT_EQ(std::sscanf(title.c_str(), "big.gif (frame %d", &frame), 1);
    // Let the paused frame reach the screen before copying it.
    waitUntil([] { return false; }, 300ms);
    ASSERT_TRUE(x->sendKeys(w, {"ctrl+c"}));
    std::optional<std::string> png;
    ASSERT_TRUE(waitUntil([&] {
        png = readClipboard("image/png", 5s);
        return png && !png->empty();
    }, 10s));
    const QImage image = QImage::fromData(reinterpret_cast<const uchar*>(png->data()),
                                          int(png->size()), "PNG");
    ASSERT_EQ(image.size(), QSize(1200, 800));
    for (const QPoint p : {QPoint(0, 0), QPoint(600, 400), QPoint(1199, 799)})
        EXPECT_EQ(image.pixel(p) & 0xffffff, test::frameColour(frame - 1)) << p.x() << "," << p.y();
}

} // namespace
} // namespace zarvel::xtest
