// Copying: the file and its bytes while playing, the frame on screen while paused.
#include "platform/x11/clipboard.h"
#include "platform/x11/image_offer.h"
#include "tests/support/animation_fixtures.h"
#include "tests/support/event_loop.h"
#include "tests/support/gif_writer.h"
#include "viewer/frame_view.h"
#include "viewer/gif_window.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace zarvel {
namespace {

// A GIF padded after its trailer to exactly `size` bytes (a sparse file: no
// disk is used for the padding).
std::string gifOfSize(const std::string& name, uint64_t size)
{
    // The decoder stops at the trailer, so the zeros added after it don't disturb loading. The
    // size must not be below the encoded length, or resize_file would cut the GIF itself.
    const std::string path = test::writeTempFile(name, test::encodeGif(test::solidGif(4, 4, 0x00ff00)));
    std::filesystem::resize_file(path, size);
    return path;
}

// Puts known text on the clipboard so a test can tell whether a copy replaced it. The clipboard
// takes ownership of the object.
void putMarker()
{
    auto* marker = new QMimeData();
    marker->setText(QStringLiteral("marker"));
    QApplication::clipboard()->setMimeData(marker);
}

std::shared_ptr<GifWindow> playing(const std::string& path)
{
    auto w = GifWindow::create();
    EXPECT_TRUE(w->load(Url(path)));
    return w;
}

TEST(CopyWhilePlaying, TheBytesGoUpToFiftyMillionInclusive)
{
    struct Case {
        uint64_t size;
        bool bytes;
    };
    for (const Case c : {Case{1'000, true}, Case{50'000'000, true}, Case{50'000'001, false}}) {
        const std::string path = gifOfSize("sized.gif", c.size);
        putMarker();
        playing(path)->copyToClipboard();
        const QMimeData* data = QApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->data("text/plain"), QByteArray::fromStdString(path)) << "the path, not the marker";
        EXPECT_EQ(data->data("text/uri-list"), "file://" + QByteArray::fromStdString(path) + "\r\n");
        EXPECT_EQ(data->data("x-special/gnome-copied-files"),
                  "copy\nfile://" + QByteArray::fromStdString(path));
        for (const char* type : {"image/gif", "com.compuserve.gif"}) {
            EXPECT_EQ(data->hasFormat(type), c.bytes) << c.size << " " << type;
            if (c.bytes) {
                const QByteArray bytes = data->data(type);
                ASSERT_EQ(uint64_t(bytes.size()), c.size);
                EXPECT_TRUE(bytes.startsWith("GIF89a") || bytes.startsWith("GIF87a"));
            }
        }
    }
}

TEST(CopyWhilePlaying, AFileDeletedAfterLoadingLeavesItsLocationAlone)
{
    const std::string path = gifOfSize("deleted.gif", 500);
    const auto w = playing(path);
    std::filesystem::remove(path);
    putMarker();
    w->copyToClipboard();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->formats(), (QStringList{"text/uri-list", "x-special/gnome-copied-files", "text/plain"}));
}

// The window never loaded a file, so the marker must survive the call.
TEST(CopyToClipboard, NothingToCopyLeavesTheClipboardAlone)
{
    putMarker();
    const auto empty = GifWindow::create();
    empty->copyToClipboard();
    EXPECT_EQ(QApplication::clipboard()->text(), "marker");
}

TEST(CopyWhilePaused, TheFrameOnScreenAtTheGifsOwnSize)
{
    const auto w = playing(test::writeAnimation("paused.gif", 5, 10, 200, 100));
    ASSERT_TRUE(testing::runUntil([&] { return w->frameCount() == 5; }));
    w->togglePlay();
    // Where playback paused depends on timing, so the step is relative: paused at frame 1 it moves
    // 2 forward, at frame 4 it moves 1 back.
    w->stepFrame(3 - w->frameIndex());
    // Waits for the picture itself, since the copy is taken from what is shown. The mask drops the
    // alpha byte before the colours are compared.
    ASSERT_TRUE(testing::runUntil([&] {
        const QImage& shown = w->frameView().image();
        return !shown.isNull() && (shown.pixel(0, 0) & 0xffffff) == test::frameColour(3);
    }));
    // Shown smaller than the GIF: the copy is still the GIF's size.
    w->window().setFrame(Rect{0, 0, 60, 40});
    putMarker();
    w->copyToClipboard();
    const QImage copied = QApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), QSize(200, 100));
    EXPECT_EQ(copied.pixel(0, 0) & 0xffffff, test::frameColour(3));
    // The far corner shows that the frame fills the full 200 x 100, not only a part the size of
    // the small window.
    EXPECT_EQ(copied.pixel(199, 99) & 0xffffff, test::frameColour(3));
}

TEST(CopyWhilePaused, AFrameStillToComeIsToldNoneWhenItsWindowGoesFirst)
{
    auto w = playing(test::writeAnimation("going.gif", 5, 10, 2000, 1500));
    ASSERT_TRUE(testing::runUntil([&] { return w->frameCount() == 5; }));
    w->togglePlay();
    // The step's picture is on its way: the copy's is made after it, on the
    // window's queue, which drops it unmade when the window goes.
    w->stepFrame(1);
    ASSERT_NE(w->frameView().shownIndex(), w->frameIndex());
    std::unique_ptr<QMimeData> data(w->copiedData());
    auto* offer = qobject_cast<platform::ImageOffer*>(data.get());
    ASSERT_NE(offer, nullptr);
    w.reset();
    // Told that no picture comes, a paste is answered at once with nothing,
    // instead of waiting for good.
    EXPECT_TRUE(testing::runUntil([&] { return offer->prepare(QStringLiteral("image/png")); }));
    EXPECT_FALSE(offer->fits(QStringLiteral("image/png")));
}

// The path is treated as bytes, not as UTF-8: the single byte E9 becomes %E9. The space and the #
// are encoded as well, while slashes and the dot stay.
TEST(FileUri, EncodesEveryByteThatIsNotPlain)
{
    EXPECT_EQ(platform::fileUri("/a b/caf\xe9#1.gif"), "file:///a%20b/caf%E9%231.gif");
}

} // namespace
} // namespace zarvel
