// Folder navigation and the clipboard, with real keys, read back from X and
// with xclip as another client. Files that do not load are stepped over, and
// a window the user or the window manager sized keeps that size.
#include "tests/support/animation_fixtures.h"
#include "tests/support/bell_watch.h"
#include "tests/support/geometry_print.h"
#include "tests/support/gif_writer.h"
#include "tests/support/started_zarvel.h"
#include "tests/support/test_folder.h"
#include "tests/support/x_session.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zarvel::xtest {
namespace {

namespace fs = std::filesystem;

// Runs the viewer on a folder made for one test, drives it with key presses and judges it by what
// other X clients can see: titles, geometry, window states, bell rings and clipboard contents. The
// fixture creates the folder, gif and write fill it, and startWith then launches the viewer on one
// of the files. Key presses take effect in another process, so a test waits for the title or
// clipboard to change before it goes on. Where nothing should happen, it pauses and then compares
// with values read beforehand.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FolderAndClipboard : public ZarvelTest {
protected:
    // Moves the finished file into the folder under its own name and returns the new path. A
    // rename cannot cross file systems, so writeAnimation's output has to be on the same one as
    // the temporary directory; otherwise fs::rename throws.
    std::string gif(const std::string& name, int width, int height, int frames = 2)
    {
        const std::string made = test::writeAnimation(name, frames, 20, width, height);
        const std::string path = (folder / name).string();
        fs::rename(made, path);
        return path;
    }

    // Ctrl+C in a playing window; the clipboard's targets once they offer
    // the file's bytes, or nullopt.
    std::optional<std::string> copyFile(WindowId w)
    {
        if (!x->sendKeys(w, {"ctrl+c"}))
            return std::nullopt;
        std::optional<std::string> targets;
        if (!waitUntil([&] {
                targets = readClipboard("TARGETS", 2s);
                return targets && targets->find("com.compuserve.gif") != std::string::npos;
            }, 5s))
            return std::nullopt;
        return targets;
    }

    // Passes at once if the title already matches, so it proves a step only when the expected
    // title differs from the one before.
    bool titleBecomes(WindowId w, const std::string& title)
    {
        return waitUntil([&] { return x->title(w) == title; }, 5s);
    }

    void write(const std::string& name, const std::string& bytes)
    {
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before the viewer is started.
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }

    bool hasState(WindowId w, const std::string& state)
    {
        const auto s = x->states(w);
        return std::find(s.begin(), s.end(), state) != s.end();
    }

    test::TestFolder folder;
};

TEST_F(FolderAndClipboard, ArrowsWalkTheFoldersGifsByNameAndRefitFromTheTopLeft)
{
    gif("a.gif", 100, 80);
    gif("B.GIF", 160, 100);
    const std::string c = gif("c.gif", 120, 60);
    gif("d.png", 50, 50);
    ASSERT_TRUE(start({c}));
    const WindowId w = windows[0];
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

TEST_F(FolderAndClipboard, AZoomedWindowKeepsItsMultipleAcrossAFolderStep)
{
    // Sprites stepped through at 4x stay at 4x; once back at the fitted
    // size, the next GIF is fitted again.
    const std::string first = gif("sprite1.gif", 40, 30);
    gif("sprite2.gif", 30, 40);
    ASSERT_TRUE(start({first}));
    const WindowId w = windows[0];
    const auto contentIs = [&](int width, int height) {
        return waitUntil([&] {
            const auto g = x->clientGeometry(w);
            return g && g->width == width && g->height == height;
        }, 5s);
    };
    ASSERT_TRUE(contentIs(40, 30));
    ASSERT_TRUE(x->sendKeys(w, {"ctrl+equal", "ctrl+equal", "ctrl+equal"}));
    ASSERT_TRUE(contentIs(160, 120)) << ::testing::PrintToString(x->clientGeometry(w));
    const XRect zoomed = *x->frameGeometry(w);

    ASSERT_TRUE(x->sendKeys(w, {"Right"}));
    ASSERT_TRUE(titleBecomes(w, "sprite2.gif"));
    EXPECT_TRUE(contentIs(120, 160)) << ::testing::PrintToString(x->clientGeometry(w));
    EXPECT_EQ(x->frameGeometry(w)->x, zoomed.x);
    EXPECT_EQ(x->frameGeometry(w)->y, zoomed.y);

    ASSERT_TRUE(x->sendKeys(w, {"ctrl+0"}));
    ASSERT_TRUE(contentIs(30, 40)) << ::testing::PrintToString(x->clientGeometry(w));
    ASSERT_TRUE(x->sendKeys(w, {"Right"}));
    ASSERT_TRUE(titleBecomes(w, "sprite1.gif"));
    EXPECT_TRUE(contentIs(40, 30)) << ::testing::PrintToString(x->clientGeometry(w));
}

TEST_F(FolderAndClipboard, AloneInItsFolderTheArrowsDoNothing)
{
    const std::string only = gif("only.gif", 90, 90);
    ASSERT_TRUE(start({only}));
    const WindowId w = windows[0];
    const XRect before = *x->frameGeometry(w);
    ASSERT_TRUE(x->sendKeys(w, {"Right", "Left", "Right"}));
    waitUntil([] { return false; }, 500ms);
    EXPECT_EQ(x->title(w), "only.gif");
    EXPECT_EQ(x->frameGeometry(w), before);
}

TEST_F(FolderAndClipboard, FilesThatDoNotLoadAreSteppedOverBothWays)
{
    // Between a.gif and d.gif in name order: text under a GIF's name, a
    // header cut short at 8 bytes, and a companion file a copy from another
    // system leaves behind.
    const std::string a = gif("a.gif", 100, 80);
    write("b.gif", "not a picture, only some text\n");
    write("c.gif", std::string("GIF89a\x40\x00", 8));
    write("._a.gif", std::string("\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X", 16));
    gif("d.gif", 120, 60);
    write("e.gif", "");
    gif("f.gif", 90, 90);
    auto bells = BellWatch::start();
    ASSERT_NE(bells, nullptr);

    ASSERT_TRUE(start({a}));
    const WindowId w = windows[0];
    const int bellsBefore = bells->count();
    for (const auto& [key, title] : std::vector<std::pair<std::string, std::string>>{
             {"Right", "d.gif"}, {"Right", "f.gif"}, {"Right", "a.gif"},
             {"Left", "f.gif"}, {"Left", "d.gif"}, {"Left", "a.gif"}}) {
        ASSERT_TRUE(x->sendKeys(w, {key}));
        ASSERT_TRUE(titleBecomes(w, title)) << key << " gave " << x->title(w).value_or("");
        // Each step fits the window to the GIF it reached.
        ASSERT_TRUE(x->waitUntilShowingAFrame(w));
    }
    waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(bells->count(), bellsBefore) << "a step that reached a GIF rang the bell";
}

TEST_F(FolderAndClipboard, WithNoOtherGifThatLoadsTheWindowKeepsItsOwnAndRingsOnce)
{
    const std::string only = gif("only.gif", 100, 80);
    write("broken.gif", "GIF8");
    write("notes.gif", "some notes\n");
    auto bells = BellWatch::start();
    ASSERT_NE(bells, nullptr);
    ASSERT_TRUE(start({only}));
    const WindowId w = windows[0];
    const XRect before = *x->frameGeometry(w);
    const int bellsBefore = bells->count();

    ASSERT_TRUE(x->sendKeys(w, {"Right"}));
    ASSERT_TRUE(waitUntil([&] { return bells->count() > bellsBefore; }, 5s));
    waitUntil([] { return false; }, 500ms);
    EXPECT_EQ(bells->count(), bellsBefore + 1) << "one step, one alert";
    EXPECT_EQ(x->title(w), "only.gif");
    EXPECT_EQ(x->frameGeometry(w), before);

    ASSERT_TRUE(x->sendKeys(w, {"Left"}));
    EXPECT_TRUE(waitUntil([&] { return bells->count() == bellsBefore + 2; }, 5s));
    EXPECT_EQ(x->title(w), "only.gif");
    EXPECT_TRUE(app->running());
}

TEST_F(FolderAndClipboard, AMaximisedTiledOrFullScreenWindowKeepsItsStateAndSize)
{
    const std::string a = gif("a.gif", 200, 150);
    gif("b.gif", 120, 100);
    ASSERT_TRUE(start({a}));
    const WindowId w = windows[0];

    struct Case {
        const char* state;
        const char* second; // empty: one-way, as tiling to a half is
        const char* title;  // reached by Right
        int width, height;  // of that GIF
    };
    const Case cases[] = {
        {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", "b.gif", 120, 100},
        {"_NET_WM_STATE_FULLSCREEN", "", "a.gif", 200, 150},
        {"_NET_WM_STATE_MAXIMIZED_VERT", "", "b.gif", 120, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " " + c.second);
        const auto normal = x->frameGeometry(w);
        ASSERT_TRUE(normal);
        ASSERT_TRUE(x->requestState(w, true, c.state, c.second));
        ASSERT_TRUE(waitUntil([&] { return hasState(w, c.state); }, 5s));
        // Until the window manager's resize has reached the window.
        std::optional<XRect> sized;
        waitUntil([&] {
            const auto now = x->frameGeometry(w);
            const bool still = now && sized && *now == *sized;
            sized = now;
            return still;
        }, 2s, 200ms);
        ASSERT_TRUE(sized);

        ASSERT_TRUE(x->sendKeys(w, {"Right"}));
        ASSERT_TRUE(titleBecomes(w, c.title));
        waitUntil([] { return false; }, 700ms);
        EXPECT_TRUE(hasState(w, c.state));
        const auto now = x->frameGeometry(w);
        ASSERT_TRUE(now);
        if (*c.second) {
            EXPECT_TRUE(hasState(w, c.second));
            EXPECT_EQ(*now, *sized);
        } else {
            // Maximised one way the window manager keeps the new GIF's
            // proportions along the other, but nothing moved the window or
            // fitted it to the GIF (it would be 122 wide).
            EXPECT_EQ(now->x, sized->x);
            EXPECT_EQ(now->y, sized->y);
            EXPECT_EQ(now->width, sized->width);
        }

        ASSERT_TRUE(x->requestState(w, false, c.state, c.second));
        ASSERT_TRUE(waitUntil([&] { return !hasState(w, c.state); }, 5s));
        // Restored, the window fits the GIF it shows now, where it was.
        EXPECT_TRUE(waitUntil([&] {
            const auto g = x->clientGeometry(w);
            return g && g->width == c.width && g->height == c.height;
        }, 5s)) << ::testing::PrintToString(x->clientGeometry(w));
        waitUntil([] { return false; }, 500ms);
        const auto restored = x->frameGeometry(w);
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->x, normal->x);
        EXPECT_EQ(restored->y, normal->y);
    }

    // Back to normal, a step refits the window to the GIF again.
    ASSERT_TRUE(x->sendKeys(w, {"Right"}));
    ASSERT_TRUE(titleBecomes(w, "a.gif"));
    EXPECT_TRUE(waitUntil([&] {
        const auto g = x->clientGeometry(w);
        return g && g->width == 200 && g->height == 150;
    }, 5s)) << ::testing::PrintToString(x->clientGeometry(w));
}

TEST_F(FolderAndClipboard, CopyWhilePlayingOffersTheFileAndItsBytes)
{
    const std::string path = gif("copied.gif", 40, 30, 3);
    ASSERT_TRUE(start({path}));
    const WindowId w = windows[0];
    const std::optional<std::string> targets = copyFile(w);
    ASSERT_TRUE(targets) << "nothing offered as com.compuserve.gif";
    for (const char* target : {"text/uri-list", "x-special/gnome-copied-files", "image/gif"})
        EXPECT_NE(targets->find(target), std::string::npos) << target;
    EXPECT_EQ(readClipboard("text/uri-list"), "file://" + path + "\r\n");
    EXPECT_EQ(readClipboard("x-special/gnome-copied-files"), "copy\nfile://" + path);
    const std::string bytes = readFile(path);
    EXPECT_EQ(readClipboard("image/gif"), bytes);
    EXPECT_EQ(readClipboard("com.compuserve.gif"), bytes);
}

TEST_F(FolderAndClipboard, CopyWhilePlayingGivesTextFieldsThePathAsItIs)
{
    // Spaces, parentheses and a letter beyond ASCII, which a URI would encode.
    const std::string path = gif("Horse (3 frames) \xc3\xa9.gif", 40, 30, 3);
    ASSERT_TRUE(start({path}));
    const WindowId w = windows[0];
    ASSERT_TRUE(copyFile(w));
    for (const char* target : {"text/plain", "UTF8_STRING"})
        EXPECT_EQ(readClipboard(target), path) << target;
    // Latin-1, as the X text type is.
    std::string latin1 = path;
    latin1.replace(latin1.find("\xc3\xa9"), 2, "\xe9");
    EXPECT_EQ(readClipboard("STRING"), latin1);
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
    ASSERT_TRUE(start({path}));
    const WindowId w = windows[0];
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
    ASSERT_TRUE(start({path}));
    const WindowId w = windows[0];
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
