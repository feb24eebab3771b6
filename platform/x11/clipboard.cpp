#include "platform/x11/clipboard.h"

#include "platform/x11/image_offer.h"
#include "platform/x11/selection_hold.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>

namespace zarvel::platform {

QByteArray fileUri(const std::string& path)
{
    return QByteArrayLiteral("file://")
        + QByteArray(path.data(), qsizetype(path.size())).toPercentEncoding("/");
}

QMimeData* fileData(const std::string& path, const std::optional<QByteArray>& gifBytes)
{
    auto* data = new QMimeData();
    const QByteArray uri = fileUri(path);
    data->setData(QStringLiteral("text/uri-list"), uri + "\r\n");
    data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + uri);
    // Text fields and terminals take the path itself, byte for byte; left
    // out, the toolkit would make text of the URI, half decoded.
    data->setData(QStringLiteral("text/plain"), QByteArray(path.data(), qsizetype(path.size())));
    if (gifBytes) {
        // Both names share the bytes: QByteArray copies are shallow.
        data->setData(QStringLiteral("image/gif"), *gifBytes);
        data->setData(QStringLiteral("com.compuserve.gif"), *gifBytes);
    }
    return data;
}

QMimeData* imageData(const QImage& image, QSize size)
{
    return new ImageOffer(image, size);
}

QMimeData* imageDataToCome(QSize size)
{
    return new ImageOffer(QImage(), size);
}

void imageArrived(QMimeData* data, const QImage& image)
{
    if (auto* offer = qobject_cast<ImageOffer*>(data))
        offer->setImage(image);
}

void putOnClipboard(QMimeData* data)
{
    QApplication::clipboard()->setMimeData(data);
    if (auto* offer = qobject_cast<ImageOffer*>(data))
        holdImageRequests(QByteArrayLiteral("CLIPBOARD"), offer);
}

} // namespace zarvel::platform
