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

std::string offeredPictureFault(const std::string& bytes, QSize size, QColor mean)
{
    const QImage picture =
        QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size())).convertToFormat(QImage::Format_RGB32);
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
