// An image offered to other applications: its formats' bytes are made in
// the background and are the image at the offer's size.
#include "platform/x11/image_offer.h"
#include "tests/support/event_loop.h"

#include <QColor>
#include <QImage>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

namespace zarvel::platform {
namespace {

// Red grows to the right, green downwards, and blue follows x * y, so a flipped, shifted or
// channel-swapped image compares unequal. In a 64 x 48 pattern, pixel (32, 24) is red 127, green
// 127, blue 768 % 256 = 0. qRgb is opaque, so premultiplying changes no colour.
QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x * y) % 256));
    return image;
}

QImage decoded(const QByteArray& bytes)
{
    // Images of different formats compare unequal, so both sides of a comparison are brought to
    // RGB32. Bytes that cannot be decoded give a null image.
    return QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32);
}

TEST(ImageOffer, OffersEveryWritableTypeBesideTheToolkitsOwn)
{
    const QStringList& types = ImageOffer::servedTypes();
    // The writer's MIME types and the names the toolkit lists beside its own type.
    for (const char* type : {"application/x-qt-image", "image/png", "image/bmp", "image/jpeg", "image/x-xpixmap",
                             "image/xpm", "image/ppm", "image/jpg"})
        EXPECT_TRUE(types.contains(QString::fromLatin1(type))) << type;
    ImageOffer offer(pattern(8, 8), QSize(8, 8));
    EXPECT_TRUE(offer.hasImage());
    // formats() names only the toolkit's type; the other names are found through servedTypes().
    EXPECT_EQ(offer.formats(), QStringList{QStringLiteral("application/x-qt-image")});
}

TEST(ImageOffer, EachTypesBytesComeFromTheBackgroundAndAreTheImage)
{
    struct Case {
        const char* type;
        bool startedAtOnce; // PNG is encoded as soon as the offer is made
    };
    const Case cases[] = {
        {"image/png", true},
        {"application/x-qt-image", true}, // served as PNG
        {"image/bmp", false},
        {"image/x-portable-pixmap", false},
        {"image/xpm", false}, // the toolkit's name for a writer format
    };
    const QImage image = pattern(64, 48);
    const QImage expected = image.convertToFormat(QImage::Format_RGB32);
    for (const Case& c : cases) {
        const QString type = QString::fromLatin1(c.type);
        // A new offer for each type, so that no encoding left from an earlier case can satisfy
        // this one.
        ImageOffer offer(image, image.size());
        QSet<QString> encoded;
        // Without a context object the handler runs on the thread that emits the signal, which is
        // what the thread check relies on.
        QObject::connect(&offer, &ImageOffer::encoded, [&](const QString& t) {
            EXPECT_EQ(QThread::currentThread(), offer.thread()) << c.type; // handed back to the main thread
            encoded.insert(t);
        });
        if (!c.startedAtOnce) {
            // Nothing is encoded before it is asked for.
            testing::runUntil([&] { return encoded.contains(QStringLiteral("image/png")); });
            EXPECT_FALSE(encoded.contains(type)) << c.type;
        }
        const bool readyWhenAsked = offer.prepare(type);
        // For the types started at once the first answer is left unchecked, since it depends on
        // how far the background has got.
        if (!c.startedAtOnce) {
            EXPECT_FALSE(readyWhenAsked) << c.type;
        }
        ASSERT_TRUE(testing::runUntil([&] { return encoded.contains(type); })) << c.type;
        // Once the signal has come, prepare has to say ready, and only then are the bytes read.
        EXPECT_TRUE(offer.prepare(type)) << c.type;
        EXPECT_EQ(decoded(offer.data(type)), expected) << c.type;
    }
}

TEST(ImageOffer, EveryNameOfAFormatIsServedByItsOneEncoding)
{
    ImageOffer offer(pattern(40, 30), QSize(40, 30));
    EXPECT_FALSE(offer.prepare(QStringLiteral("image/x-xpixmap")));
    // The second name finds the encoding begun under the first, so it too has to wait.
    EXPECT_FALSE(offer.prepare(QStringLiteral("image/xpm"))) << "started, not ready";
    ASSERT_TRUE(testing::runUntil([&] { return offer.prepare(QStringLiteral("image/xpm")); }));
    // Ready without another wait, because both names lead to the same bytes.
    EXPECT_TRUE(offer.prepare(QStringLiteral("image/x-xpixmap")));
    EXPECT_EQ(offer.data(QStringLiteral("image/xpm")), offer.data(QStringLiteral("image/x-xpixmap")));
    EXPECT_TRUE(offer.data(QStringLiteral("image/xpm")).startsWith("/* XPM */"));
}

TEST(ImageOffer, AnImageStillToComeIsEncodedWhenItComesAndNeverIfNoneDoes)
{
    const QImage image = pattern(32, 24);
    for (const bool comes : {true, false}) {
        ImageOffer offer(QImage(), image.size());
        EXPECT_FALSE(offer.prepare(QStringLiteral("image/png")));
        EXPECT_FALSE(offer.prepare(QStringLiteral("image/bmp")));
        // Gives the event loop time to deliver a result, so the next check would catch an offer
        // that encoded the null image.
        testing::runFor(0.05);
        EXPECT_FALSE(offer.prepare(QStringLiteral("image/png"))) << "nothing to encode yet";
        QSet<QString> encoded;
        QObject::connect(&offer, &ImageOffer::encoded, [&](const QString& t) { encoded.insert(t); });
        // A null image says that none will come. Both types asked for earlier must still be
        // signalled, or whoever waits for them would wait forever.
        offer.setImage(comes ? image : QImage());
        ASSERT_TRUE(testing::runUntil([&] { return encoded.contains("image/png") && encoded.contains("image/bmp"); }));
        // image/xpm is first asked for here, after setImage, so the loop also covers a request
        // that comes late.
        for (const char* type : {"image/png", "image/bmp", "image/xpm"}) {
            ASSERT_TRUE(testing::runUntil([&] { return offer.prepare(QString::fromLatin1(type)); })) << type;
            // prepare turns true in both rounds, meaning the matter is settled; fits tells whether
            // there is an image behind it.
            EXPECT_EQ(offer.fits(QString::fromLatin1(type)), comes) << type;
            if (comes) {
                EXPECT_EQ(decoded(offer.data(QString::fromLatin1(type))), image.convertToFormat(QImage::Format_RGB32)) << type;
            }
        }
    }
}

TEST(ImageOffer, TheBytesAreTheImageAtTheOffersSize)
{
    // A frame shown smaller than the GIF is offered at the GIF's size.
    QImage small(20, 10, QImage::Format_RGBA8888_Premultiplied);
    // One flat colour, so scaling by ten cannot change a pixel's value whichever way it
    // interpolates.
    small.fill(QColor(10, 200, 30));
    ImageOffer offer(small, QSize(200, 100));
    ASSERT_TRUE(testing::runUntil([&] { return offer.prepare(QStringLiteral("image/png")); }));
    const QImage png = decoded(offer.data(QStringLiteral("image/png")));
    ASSERT_EQ(png.size(), QSize(200, 100));
    // The far corner shows that the picture was stretched over the full size, not placed in a
    // corner of it.
    EXPECT_EQ(png.pixel(199, 99), qRgb(10, 200, 30));
    // The image handed over directly has to be scaled as well, not just the encoded bytes.
    EXPECT_EQ(qvariant_cast<QImage>(offer.imageData()).size(), QSize(200, 100));
}

} // namespace
} // namespace zarvel::platform
