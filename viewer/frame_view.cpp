#include "viewer/frame_view.h"

#include "platform/x11/window.h"
#include "platform/x11/x_shared_pictures.h"

#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <cmath>
#include <utility>

namespace zarvel {

FrameView::FrameView(QWidget* parent)
    : QWidget(parent), visibility_([this](bool seen) {
          // Whatever was on screen before is stale or gone: the whole frame
          // on show now is put, not only what the last frame changed.
          if (!seen)
              return;
          markDirty(deviceRect(rect()));
          if (behind_) {
              if (onSeenBehind)
                  onSeenBehind();
              return;
          }
          paintChanges();
      })
{
    // Every pixel is painted by paintEvent; nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    // A frame then costs one put of its changed part from the buffer it was
    // decoded in (as it is, or as resampled for the view's device pixels),
    // instead of a copy into Qt's backing store, a wait for the server to
    // have read the previous one, and a put from there.
    direct_ = platform::enableSharedPictures();
    if (direct_) {
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_DontCreateNativeAncestors);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
        // A window of its own covers what its parent draws: hidden while
        // there is no picture, so the hint beneath shows.
        hide();
    }
}

QPaintEngine* FrameView::paintEngine() const
{
    return direct_ ? nullptr : QWidget::paintEngine();
}

void FrameView::fallBehind()
{
    if (!image_.isNull())
        behind_ = true;
}

void FrameView::setFrame(const Frame& frame, int64_t index)
{
    // What the screen shows of a picture that fell behind is not known.
    const bool partial = !std::exchange(behind_, false) && frame.changedSince >= 0 && frame.changedSince == shownIndex_
                         && frame.image.size() == image_.size();
    // Whether scaled_ shows the frame shown until now.
    const bool scaledWasCurrent = scaledValid_;
    image_ = frame.image;
    shownIndex_ = index;
    scaledValid_ = false;
    if (!image_.isNull())
        showOwnWindow();
    const QRect target = fittedRect();
    announceTarget(target);
    if (showsAsIs(target)) {
        scaled_ = QImage();
        if (!partial)
            markDirty(deviceRect(rect()));
        else if (!frame.changed.isEmpty())
            markDirty(frame.changed.translated(target.topLeft()));
        return;
    }
    const QSize device = deviceSize(target);
    const bool repaintPart = partial && scaledWasCurrent && scaled_.size() == device;
    if (frame.scaled.size() == device) {
        // Resampled on the decode queue already: only painted here.
        scaled_ = frame.scaled;
        scaledValid_ = true;
        scaledHere_ = false;
        if (repaintPart)
            updateDevicePixels(target, frame.scaledChanged);
        else
            markDirty(deviceRect(rect()));
        return;
    }
    // Resampled for a size the view no longer has (it changed while the
    // frame was on its way), or not at all: done here, and not before the
    // view can be seen.
    if (!repaintPart || !scaledHere_ || !visibility_.seen()) {
        markDirty(deviceRect(rect())); // paintEvent resamples the whole picture
        return;
    }
    if (scaler_.from() != image_.size() || scaler_.to() != device)
        scaler_ = platform::FrameScaler(image_.size(), device);
    // Only the device pixels that read a changed pixel are resampled and
    // repainted; the resampling makes them exactly what a full repaint would.
    const QRect reach = scaler_.reach(frame.changed);
    scaler_.scale(image_, scaled_, reach);
    scaledValid_ = true;
    updateDevicePixels(target, reach);
}

void FrameView::updateDevicePixels(const QRect& target, const QRect& device)
{
    const QRect picture = deviceRect(target);
    markDirty(device.translated(picture.topLeft()) & picture);
}

void FrameView::markDirty(const QRect& device)
{
    dirty_ = dirty_.united(device);
}

void FrameView::paintChanges()
{
    // Pixels put into a covered or minimised window reach no one; what
    // changes meanwhile is put whole when the window is seen again, and a
    // picture fallen behind not before it has caught up.
    if (dirty_.isEmpty() || !visibility_.seen() || behind_)
        return;
    if (direct_) {
        if (isVisible())
            presentDirectly(dirty_);
        dirty_ = QRect();
        return;
    }
    // Painted and sent to the X server now rather than from a posted update
    // request: a frame costs one pass of the event loop less. On a scaled
    // screen, the logical pixels that cover the device ones, and one more
    // around them, as the painter may reach into a neighbour.
    const qreal ratio = devicePixelRatioF();
    const QRectF logical(dirty_.x() / ratio, dirty_.y() / ratio, dirty_.width() / ratio, dirty_.height() / ratio);
    repaint(ratio == 1.0 ? dirty_ : logical.toAlignedRect().adjusted(-1, -1, 1, 1) & rect());
    // Not painted while hidden: the expose that shows the window paints it all.
    dirty_ = QRect();
}

void FrameView::showOwnWindow()
{
    if (!direct_ || !isHidden())
        return;
    // Its own X window, mapped over the hint: black, not the hint, until
    // the picture is put.
    platform::fillBlackUntilDrawn(*this);
    show();
    // Laid out now, so that the picture is fitted to the size it gets, and
    // the parent, which it covers, knows not to paint beneath it.
    if (parentWidget() && parentWidget()->layout())
        parentWidget()->layout()->activate();
}

void FrameView::awaitPicture()
{
    if (!direct_ || isHidden()) {
        clear();
        // Otherwise the parent paints the whole content area black in the
        // toolkit's buffer when the window is first shown, which for a large
        // GIF (8 MB of fresh memory at 1920x1080) takes the main thread
        // longer than decoding the first frame, and the frame waits for it.
        showOwnWindow();
        return;
    }
    // Already shown: the last picture is blacked out where it is.
    forgetPicture();
    presentDirectly(deviceRect(rect()));
}

void FrameView::forgetPicture()
{
    behind_ = false;
    image_ = QImage();
    shownIndex_ = -1;
    scaledValid_ = false;
    scaled_ = QImage();
    dirty_ = QRect();
}

void FrameView::clear()
{
    forgetPicture();
    if (direct_)
        hide();
    else
        update();
}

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

QRect FrameView::fittedRect() const
{
    if (image_.isNull())
        return {};
    return fittedPictureRect(image_.size(), size(), devicePixelRatioF());
}

QRect FrameView::deviceRect(const QRect& logical) const
{
    return devicePixelsOf(logical, devicePixelRatioF());
}

QSize FrameView::deviceSize(const QRect& target) const
{
    // Resampled to the device pixels the picture covers, so it is put or
    // painted one to one, never squeezed by a pixel.
    return deviceRect(target).size();
}

bool FrameView::showsAsIs(const QRect& target) const
{
    return target.size() == image_.size() && devicePixelRatioF() == 1.0;
}

void FrameView::announceTarget(const QRect& target)
{
    if (image_.isNull())
        return;
    const QSize wanted = showsAsIs(target) ? QSize() : deviceSize(target);
    if (wanted == announced_)
        return;
    announced_ = wanted;
    if (onTargetSize)
        onTargetSize(wanted);
}

void FrameView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    announceTarget(fittedRect());
}

void FrameView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The X window exists by now and is mapped right after this.
    visibility_.follow(uint32_t(effectiveWinId()), uint32_t(window()->effectiveWinId()));
}

void FrameView::rescale(const QRect& target)
{
    const QSize device = deviceSize(target);
    if (scaledValid_ && scaled_.size() == device)
        return;
    if (scaler_.from() != image_.size() || scaler_.to() != device)
        scaler_ = platform::FrameScaler(image_.size(), device);
    if (!scaledHere_ || scaled_.size() != device) {
        scaled_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
        scaledHere_ = true;
    }
    scaler_.scale(image_, scaled_, QRect(QPoint(0, 0), device));
    scaledValid_ = !scaled_.isNull();
    ++rescales_;
}

void FrameView::presentDirectly(const QRect& device)
{
    const WId window = internalWinId();
    if (!window)
        return;
    if (!visibility_.seen()) {
        markDirty(device);
        return;
    }
    // The X window's pixels are device pixels.
    const QRect target = fittedRect();
    const QRect picture = deviceRect(target);
    for (const QRect& margin : QRegion(device) - picture)
        platform::fillBlack(uint32_t(window), margin);
    if (!image_.isNull() && !behind_) {
        announceTarget(target);
        const QRect part = device & picture;
        if (!showsAsIs(target))
            rescale(target); // to the picture's device size
        const QImage& shown = showsAsIs(target) ? image_ : scaled_;
        platform::putPicture(uint32_t(window), shown, part.translated(-picture.topLeft()), part.topLeft());
    }
    platform::flushPictures();
}

void FrameView::paintEvent(QPaintEvent* event)
{
    if (direct_) {
        // Every device pixel the exposed logical ones touch.
        const qreal ratio = devicePixelRatioF();
        const QRect exposed = event->rect();
        const QRect device(QPoint(int(std::floor(exposed.x() * ratio)), int(std::floor(exposed.y() * ratio))),
                           QPoint(int(std::ceil((exposed.x() + exposed.width()) * ratio)) - 1,
                                  int(std::ceil((exposed.y() + exposed.height()) * ratio)) - 1));
        presentDirectly(device & deviceRect(rect()));
        return;
    }
    QPainter painter(this);
    const QRect target = fittedRect();
    const QRegion margins = QRegion(event->rect()) - target;
    for (const QRect& margin : margins)
        painter.fillRect(margin, Qt::black);
    if (image_.isNull() || behind_)
        return;
    // A move to a screen of another scale shows first here.
    announceTarget(target);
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
    // Already at the device pixels it covers: drawn one to one there, at
    // the same device pixels a put would use.
    const QRect picture = deviceRect(target);
    const qreal ratio = devicePixelRatioF();
    painter.drawImage(
        QRectF(picture.x() / ratio, picture.y() / ratio, picture.width() / ratio, picture.height() / ratio), scaled_);
}

} // namespace zarvel
