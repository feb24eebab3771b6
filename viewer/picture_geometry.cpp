#include "viewer/picture_geometry.h"

#include <cmath>

namespace zarvel {

QRect fittedPictureRect(QSize image, QSize view, qreal devicePixelRatio)
{
    if (image.isEmpty() || view.isEmpty())
        return {};
    const double ratio = double(image.width()) / image.height();
    const double onePixel = 1.0 / (devicePixelRatio > 0 ? devicePixelRatio : 1.0);
    // A 2000 x 100 GIF in a content area of 1152 x 57.6 gets 1152 x 57 on
    // screen; fitted strictly it would be drawn 1140 x 57, between bars.
    if (std::abs(view.height() * ratio - view.width()) <= onePixel
        || std::abs(view.width() / ratio - view.height()) <= onePixel)
        return QRect(QPoint(0, 0), view);
    const QSize fitted = image.scaled(view, Qt::KeepAspectRatio);
    return QRect(QPoint((view.width() - fitted.width()) / 2, (view.height() - fitted.height()) / 2), fitted);
}

QRect devicePixelsOf(const QRect& logical, qreal devicePixelRatio)
{
    if (logical.isEmpty())
        return {};
    const auto edge = [devicePixelRatio](int at) { return int(std::floor(at * devicePixelRatio + 0.5)); };
    const int left = edge(logical.x()), top = edge(logical.y());
    return QRect(left, top, edge(logical.x() + logical.width()) - left, edge(logical.y() + logical.height()) - top);
}

} // namespace zarvel
