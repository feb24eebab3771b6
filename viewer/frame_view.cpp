#include "viewer/frame_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <cmath>

namespace zarvel {

FrameView::FrameView(QWidget* parent) : QWidget(parent)
{
    // Every pixel is painted by paintEvent; nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

void FrameView::setImage(const QImage& image, int64_t index, int64_t changedSince,
                         const QRect& changed)
{
    const bool partial = changedSince >= 0 && changedSince == shownIndex_
                         && image.size() == image_.size();
    image_ = image;
    shownIndex_ = index;
    const QRect target = fittedRect();
    if (!partial) {
        scaledValid_ = false;
        update();
        return;
    }
    if (changed.isEmpty())
        return;
    if (showsAsIs(target)) {
        update(changed.translated(target.topLeft()));
        return;
    }
    if (!scaledValid_ || scaler_.from() != image_.size() || scaler_.to() != deviceSize(target)) {
        scaledValid_ = false;
        update();
        return;
    }
    // Only the device pixels that read a changed pixel are resampled and
    // repainted; the resampling makes them exactly what a full repaint would.
    const QRect reach = scaler_.reach(changed);
    scaler_.scale(image_, scaled_, reach);
    const qreal ratio = devicePixelRatioF();
    const QRectF logical(reach.x() / ratio, reach.y() / ratio, reach.width() / ratio, reach.height() / ratio);
    update(logical.toAlignedRect().translated(target.topLeft()).adjusted(-1, -1, 1, 1) & target);
}

void FrameView::clear()
{
    image_ = QImage();
    shownIndex_ = -1;
    scaledValid_ = false;
    scaled_ = QImage();
    update();
}

QRect FrameView::fittedRect() const
{
    if (image_.isNull())
        return {};
    const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

QSize FrameView::deviceSize(const QRect& target) const
{
    const qreal ratio = devicePixelRatioF();
    return QSize(int(std::lround(target.width() * ratio)), int(std::lround(target.height() * ratio)));
}

bool FrameView::showsAsIs(const QRect& target) const
{
    return target.size() == image_.size() && devicePixelRatioF() == 1.0;
}

void FrameView::rescale(const QRect& target)
{
    const QSize device = deviceSize(target);
    if (scaledValid_ && scaler_.from() == image_.size() && scaler_.to() == device)
        return;
    if (scaler_.from() != image_.size() || scaler_.to() != device)
        scaler_ = FrameScaler(image_.size(), device);
    if (scaled_.size() != device)
        scaled_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
    scaler_.scale(image_, scaled_, QRect(QPoint(0, 0), device));
    scaledValid_ = !scaled_.isNull();
}

void FrameView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect target = fittedRect();
    const QRegion margins = QRegion(event->rect()) - target;
    for (const QRect& margin : margins)
        painter.fillRect(margin, Qt::black);
    if (image_.isNull())
        return;
    // GIF pixels are either opaque or fully transparent, and the frame is
    // premultiplied: a transparent pixel is all zeros. Copying it onto the
    // window's opaque surface therefore shows black, exactly as blending over
    // black would, without painting the area twice.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (showsAsIs(target)) {
        // Shown at its own size: a plain copy of the part that needs painting.
        const QRect part = event->rect().intersected(target);
        painter.drawImage(part.topLeft(), image_, part.translated(-target.topLeft()));
        return;
    }
    rescale(target);
    // Already at the device pixels it covers: drawn one to one.
    painter.drawImage(QRectF(target), scaled_);
}

} // namespace zarvel
