#include "viewer/frame_view.h"

#include "platform/x11/x_shared_pictures.h"

#include <QPaintEvent>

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
    // Puts straight from the frames' buffers: a frame then costs one put of
    // its changed part from the buffer it was decoded in (as it is, or as
    // resampled for the view's device pixels), instead of a copy into Qt's
    // backing store, a wait for the server to have read the previous one,
    // and a put from there.
    presenter_ = platform::enableSharedPictures() ? makePutPresenter(*this) : makePaintPresenter(*this);
}

FrameView::~FrameView() = default;

QPaintEngine* FrameView::paintEngine() const
{
    return presenter_ && !presenter_->paintsThroughToolkit() ? nullptr : QWidget::paintEngine();
}

void FrameView::fallBehind()
{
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
    presenter_->presentChanges(dirty_);
    dirty_ = QRect();
}

void FrameView::showOwnWindow()
{
    presenter_->showPictureWindow();
}

void FrameView::awaitPicture()
{
    presenter_->awaitPicture();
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
    presenter_->showNoPicture();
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

void FrameView::paintEvent(QPaintEvent* event)
{
    presenter_->paint(*event);
}

} // namespace zarvel
