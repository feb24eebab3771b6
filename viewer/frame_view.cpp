#include "viewer/frame_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

namespace zarvel {

FrameView::FrameView(QWidget* parent) : QWidget(parent)
{
    // Every pixel is painted by paintEvent; nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

void FrameView::setImage(const QImage& image)
{
    image_ = image;
    update();
}

void FrameView::clear()
{
    image_ = QImage();
    update();
}

QRect FrameView::fittedRect() const
{
    if (image_.isNull())
        return {};
    const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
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
    if (target.size() == image_.size()) {
        // Shown at its own size: a plain copy of the part that needs painting.
        const QRect part = event->rect().intersected(target);
        painter.drawImage(part.topLeft(), image_, part.translated(-target.topLeft()));
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
}

} // namespace zarvel
