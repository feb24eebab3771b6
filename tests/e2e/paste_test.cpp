// Pasting a paused frame into another client: the bytes are the frame, in
// every image format offered, and a paste asked for while the frame is still
// being encoded waits for its bytes without holding the viewer up.
#include "platform/x11/clipboard.h"
#include "tests/support/animation_fixtures.h"
#include "tests/support/offered_picture.h"
#include "tests/support/paused_frame.h"
#include "tests/support/selection_reader.h"
#include "tests/support/started_zarvel.h"
#include "tests/support/x_session.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace zarvel::xtest {
namespace {

// Two frames of random colours, so every pixel of the pasted picture is
// checked against its own colour.
std::string twoRandomFrames(const std::string& name, int width, int height)
{
    test::GifSpec spec = test::randomColours(width, height, 1);
    spec.frames.push_back(test::randomColours(width, height, 2).frames[0]);
    for (auto& frame : spec.frames)
        frame.delayCentiseconds = 20;
    return test::writeTempFile(name, test::encodeGif(spec));
}

// Frame `index` of twoRandomFrames as it should look, opaque RGB.
QImage expectedFrame(int width, int height, int index)
{
    const test::GifSpec spec = test::randomColours(width, height, unsigned(index + 1));
    QImage picture(width, height, QImage::Format_RGB32);
    const auto& indices = spec.frames[0].indices;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, 0xff000000u | spec.globalPalette[indices[size_t(y * width + x)]]);
    return picture;
}

QImage decoded(const std::optional<std::string>& bytes)
{
    if (!bytes)
        return {};
    return QImage::fromData(reinterpret_cast<const uchar*>(bytes->data()), int(bytes->size()))
        .convertToFormat(QImage::Format_RGB32);
}

// Two frames of random pixels, the first of red, green and blue only (mean
// 85, 85, 85), the second of white, dark grey and yellow (mean 181, 181, 96):
// costly to encode, and told apart even scaled.
std::string twoNoisyFrames(const std::string& name, int width, int height)
{
    test::GifSpec spec = test::randomColours(width, height, 3);
    spec.frames.push_back(spec.frames[0]);
    for (size_t f = 0; f < 2; ++f) {
        for (uint8_t& index : spec.frames[f].indices)
            index = uint8_t(index % 3 + 3 * f);
        spec.frames[f].delayCentiseconds = 20;
    }
    return test::writeTempFile(name, test::encodeGif(spec));
}

class Paste : public ZarvelTest {
protected:
    void SetUp() override
    {
        ZarvelTest::SetUp();
        if (HasFatalFailure())
            return;
        client = PasteClient::connect();
        ASSERT_NE(client, nullptr);
    }

    // Starts Zarvel with `path` and pauses it; returns the window and the
    // 1-based frame it paused on.
    std::pair<WindowId, int> pausedOn(const std::string& path, const std::string& name)
    {
        const ::testing::AssertionResult started = start({path});
        EXPECT_TRUE(started);
        if (!started)
            return {0, 0};
        const WindowId w = windows[0];
        const int frame = pauseAndReadFrame(*x, w, name).value_or(0);
        // Let the paused frame reach the screen before copying it.
        waitUntil([] { return false; }, 300ms);
        return {w, frame};
    }

    // Copies, and waits until the clipboard offers an image.
    bool copyImage(WindowId w)
    {
        if (!x->sendKeys(w, {"ctrl+c"}))
            return false;
        return waitUntil([&] {
            const auto targets = readClipboard("TARGETS", 2s);
            return targets && targets->find("image/png") != std::string::npos;
        }, 10s);
    }

    // Starts Zarvel with `path`, pauses it and copies the frame; the window
    // and the 1-based frame copied, frame 0 when something failed.
    std::pair<WindowId, int> copiedWhilePaused(const std::string& path, const std::string& name)
    {
        const auto [w, frame] = pausedOn(path, name);
        if (w == 0 || frame < 1 || !copyImage(w))
            return {w, 0};
        return {w, frame};
    }

    std::unique_ptr<PasteClient> client;
};

TEST_F(Paste, EveryOfferedImageFormatIsTheFrameOnScreenPixelForPixel)
{
    const std::string path = twoRandomFrames("pasted.gif", 300, 200);
    const auto [w, frame] = copiedWhilePaused(path, "pasted.gif");
    ASSERT_GE(frame, 1);
    const std::string targets = readClipboard("TARGETS").value_or("");
    // The formats a toolkit image has always been offered in.
    for (const char* type : {"image/png", "image/bmp", "image/jpeg", "application/x-qt-image"})
        EXPECT_NE(targets.find(type), std::string::npos) << type << " in " << targets;
    const QImage expected = expectedFrame(300, 200, frame - 1);
    // PNG was encoded when Copy was chosen; BMP only now that it is asked for.
    for (const char* type : {"image/png", "image/bmp", "application/x-qt-image"}) {
        const QImage pasted = decoded(client->paste(type, 30s));
        EXPECT_EQ(pasted.size(), expected.size()) << type;
        EXPECT_TRUE(pasted == expected) << type;
    }
}

TEST_F(Paste, APasteAskedForDuringTheEncodingGetsTheFrameAndTheWindowKeepsAnswering)
{
    // A frame large enough that encoding it takes far longer than a key
    // press takes to show in the title; shown scaled down, copied at its own
    // size.
    const std::string path = twoNoisyFrames("large.gif", 4000, 3000);
    const auto [w, frame] = copiedWhilePaused(path, "large.gif");
    ASSERT_GE(frame, 1);
    SelectionTransfer png = client->request("image/png");
    SelectionTransfer bmp = client->request("image/bmp");
    // While the pastes wait, the window still takes keys: the step shows in
    // the title before either paste is answered.
    ASSERT_TRUE(x->sendKeys(w, {"Right"}));
    const std::string stepped = "large.gif (frame " + std::to_string(frame % 2 + 1) + " of 2)";
    ASSERT_TRUE(waitUntil([&] { return x->title(w) == stepped; }, 10s)) << x->title(w).value_or("");
    EXPECT_FALSE(png.answered());
    EXPECT_FALSE(bmp.answered());
    // Both then arrive, the same picture at the GIF's own size: the frame
    // that was on screen when Copy was chosen, not the one stepped to.
    const QImage fromPng = decoded(png.receive(60s));
    const QImage fromBmp = decoded(bmp.receive(60s));
    EXPECT_EQ(fromPng.size(), QSize(4000, 3000));
    EXPECT_TRUE(fromPng == fromBmp);
    // Scaled down for the window and back up for the clipboard, the picture
    // keeps each frame's mean colour, and the two frames' means are far apart.
    const QColor mean = meanColour(fromPng);
    const QColor want = frame == 1 ? QColor(85, 85, 85) : QColor(181, 181, 96);
    EXPECT_NEAR(mean.red(), want.red(), 12);
    EXPECT_NEAR(mean.green(), want.green(), 12);
    EXPECT_NEAR(mean.blue(), want.blue(), 12);
}

TEST_F(Paste, EveryOfferedTypeOfALargeFrameIsMadeAwayFromTheWindowAndIsTheFrame)
{
    const std::string path = twoNoisyFrames("every.gif", 4000, 3000);
    const auto [w, frame] = copiedWhilePaused(path, "every.gif");
    ASSERT_GE(frame, 1);
    std::vector<std::string> types;
    std::istringstream targets(readClipboard("TARGETS").value_or(""));
    for (std::string type; std::getline(targets, type);)
        if (type != "TARGETS" && type != "MULTIPLE" && type != "TIMESTAMP" && type != "SAVE_TARGETS")
            types.push_back(type);
    // The names the toolkit lists for an image, beside the writer's own.
    for (const char* type : {"image/png", "image/xpm", "image/ppm", "image/jpg", "PIXMAP"})
        ASSERT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
    // XPM, the slowest to write, asked for last: its bytes are the last made.
    std::stable_partition(types.begin(), types.end(), [](const std::string& t) { return t != "image/xpm"; });
    // A client of its own for each, all asking at once.
    std::vector<std::unique_ptr<PasteClient>> clients;
    std::vector<SelectionTransfer> asked;
    for (const std::string& type : types) {
        clients.push_back(PasteClient::connect());
        ASSERT_NE(clients.back(), nullptr);
        asked.push_back(clients.back()->request(type));
    }
    // Another client's question meanwhile is answered before the encodings
    // are done: none of them holds the window's thread.
    const auto other = PasteClient::connect();
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->paste("TARGETS", 30s));
    EXPECT_FALSE(asked.back().answered()) << "XPM was written before another client was answered";
    const QColor want = frame == 1 ? QColor(85, 85, 85) : QColor(181, 181, 96);
    for (size_t i = 0; i < types.size(); ++i) {
        const auto bytes = asked[i].receive(180s);
        if (types[i] == "BITMAP") {
            // A server pixmap of depth 1 that the toolkit would answer empty.
            EXPECT_FALSE(bytes) << "BITMAP is refused";
            continue;
        }
        ASSERT_TRUE(bytes) << types[i];
        EXPECT_EQ(offeredPictureFault(*bytes, QSize(4000, 3000), want), "") << types[i];
    }
    EXPECT_TRUE(app->running());
}

} // namespace
} // namespace zarvel::xtest
