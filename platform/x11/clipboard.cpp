#include "platform/x11/clipboard.h"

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

void copyFileToClipboard(const std::string& path, const std::optional<QByteArray>& gifBytes)
{
    auto* data = new QMimeData();
    const QByteArray uri = fileUri(path);
    data->setData(QStringLiteral("text/uri-list"), uri + "\r\n");
    data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + uri);
    if (gifBytes) {
        // Both names share the bytes: QByteArray copies are shallow.
        data->setData(QStringLiteral("image/gif"), *gifBytes);
        data->setData(QStringLiteral("com.compuserve.gif"), *gifBytes);
    }
    QApplication::clipboard()->setMimeData(data);
}

void copyImageToClipboard(const QImage& image)
{
    QApplication::clipboard()->setImage(image);
}

} // namespace zarvel::platform
