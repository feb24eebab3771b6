#include "tests/support/offered_picture.h"

#include <QImage>

#include <cstdlib>

namespace zarvel::xtest {

QColor meanColour(const QImage& picture)
{
    if (picture.isNull())
        return {};
    int64_t r = 0, g = 0, b = 0, n = 0;
    for (int y = 0; y < picture.height(); y += 7)
        for (int x = 0; x < picture.width(); x += 7) {
            const QRgb p = picture.pixel(x, y);
            r += qRed(p), g += qGreen(p), b += qBlue(p), ++n;
        }
    return QColor(int(r / n), int(g / n), int(b / n));
}

namespace {

// The size a JPEG's frame header states, or an empty size.
QSize jpegSize(const std::string& bytes)
{
    const auto byte = [&](size_t i) { return i < bytes.size() ? uint8_t(bytes[i]) : uint8_t(0); };
    for (size_t i = 2; i + 9 < bytes.size();) {
        if (byte(i) != 0xFF)
            return {};
        const uint8_t marker = byte(i + 1);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return QSize(byte(i + 7) << 8 | byte(i + 8), byte(i + 5) << 8 | byte(i + 6));
        i += 2 + size_t(byte(i + 2) << 8 | byte(i + 3));
    }
    return {};
}

} // namespace

std::string offeredPictureFault(const std::string& bytes, QSize size, QColor mean)
{
    if (bytes.starts_with("\xFF\xD8\xFF")) {
        // Only its size: reading it here would load the JPEG library into the
        // test process at run time, whose thread-local storage then trips
        // LeakSanitizer up at exit.
        const QSize stated = jpegSize(bytes);
        return stated == size ? std::string() : "JPEG of " + std::to_string(stated.width()) + "x" + std::to_string(stated.height());
    }
    // Read as it comes: converting a large picture would start the toolkit's
    // thread pool in the test process.
    const QImage picture = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()));
    if (picture.isNull())
        return "not a picture (" + std::to_string(bytes.size()) + " bytes)";
    const QSize iconSize = size.scaled(256, 256, Qt::KeepAspectRatio);
    if (picture.size() != size && !(size.width() > 256 && picture.size() == iconSize))
        return "size " + std::to_string(picture.width()) + "x" + std::to_string(picture.height());
    if (picture.allGray())
        return {};
    const QColor got = meanColour(picture);
    // Lossy formats and scaling move a mean a little.
    if (std::abs(got.red() - mean.red()) > 12 || std::abs(got.green() - mean.green()) > 12
        || std::abs(got.blue() - mean.blue()) > 12)
        return "mean colour " + got.name().toStdString() + ", not " + mean.name().toStdString();
    return {};
}

} // namespace zarvel::xtest
