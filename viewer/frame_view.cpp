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

void FrameView::setImage(const QImage& image, int64_t index, int64_t changedSince,
                         const QRect& changed)
{
    const bool partial = changedSince >= 0 && changedSince == shownIndex_
                         && image.size() == image_.size();
    image_ = image;
    shownIndex_ = index;
    if (!partial) {
        update();
        return;
    }
    if (changed.isEmpty())
        return;
    const QRect target = fittedRect();
    if (target.size() == image_.size()) {
        update(changed.translated(target.topLeft()));
        return;
    }
    // Scaled: the changed pixels' place in the view, grown by a pixel for the
    // smoothing that reaches across their edges.
    const double sx = double(target.width()) / image_.width();
    const double sy = double(target.height()) / image_.height();
    const QRectF scaled(target.x() + changed.x() * sx, target.y() + changed.y() * sy,
                        changed.width() * sx, changed.height() * sy);
    update(scaled.toAlignedRect().adjusted(-1, -1, 1, 1));
}

void FrameView::clear()
{
    image_ = QImage();
    shownIndex_ = -1;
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
