#pragma once

#include "platform/x11/visibility.h"
#include "viewer/frame.h"
#include "viewer/frame_presenter.h"
#include "viewer/picture_geometry.h"
#include "platform/x11/frame_scaler.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

namespace zarvel {

// Shows the current frame scaled to fit with its aspect ratio kept, on black.
class FrameView : public QWidget {
public:
    explicit FrameView(QWidget* parent = nullptr);
    ~FrameView() override;

    // Frame `index` becomes what the view shows; no copy is made. Its scaled
    // picture is painted as it is when it has the size the view needs; else
    // the view resamples the picture itself. When the view shows frame
    // `frame.changedSince` of the same GIF, only what changed is repainted.
    // Nothing is painted until paintChanges().
    void setFrame(const Frame& frame, int64_t index);
    // Paints what the frames set since the last call changed, at once; while
    // the view cannot be seen, nothing, and the whole view once it is seen.
    void paintChanges();
    // No picture: the view shows nothing, and on the direct path its window
    // is hidden, so that what its parent draws (the hint) shows.
    void clear();
    // No picture yet, but one is on its way: black until it comes. On the
    // direct path the view's own window shows the black, so the parent
    // paints nothing beneath it.
    void awaitPicture();
    const QImage& image() const { return image_; }
    // The frame whose picture image() is; -1 for none.
    int64_t shownIndex() const { return shownIndex_; }
    // The frame shown moved on without its picture while the view could not
    // be seen: nothing of the stale picture is put until the next setFrame,
    // which is then put whole.
    void fallBehind();
    // Whether the frame shown moved on without its picture, until the next
    // setFrame brings one.
    bool isBehind() const { return behind_; }
    // Whether the X server shows the view at all.
    bool seen() const { return visibility_.seen(); }
    // Told when the view can be seen again while its picture is behind.
    std::function<void()> onSeenBehind;

    // Told the device pixels the picture is to be shown at whenever that
    // changes (resize, another screen, another picture size); an empty size
    // when it is shown as it is.
    std::function<void(QSize)> onTargetSize;
    // Whole pictures resampled here, on the main thread, so far.
    int64_t rescales() const { return rescales_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    QPaintEngine* paintEngine() const override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showOwnWindow();
    void forgetPicture();
    QRect fittedRect() const;
    // The device pixels of a rectangle of the view, at its current scale.
    QRect deviceRect(const QRect& logical) const;
    // The fitted rectangle's size in device pixels.
    QSize deviceSize(const QRect& target) const;
    // Whether the image is shown pixel for pixel, without resampling.
    bool showsAsIs(const QRect& target) const;
    // Tells onTargetSize when the size the picture needs has changed.
    void announceTarget(const QRect& target);
    // Brings scaled_ up to date with the image at the current size.
    void rescale(const QRect& target);
    // Repaints `device` (pixels of scaled_).
    void updateDevicePixels(const QRect& target, const QRect& device);
    // Adds device pixels of the view to what paintChanges() paints.
    void markDirty(const QRect& device);
    friend class PutPresenter;
    friend class PaintPresenter;

    QImage image_;
    int64_t shownIndex_ = -1;
    bool behind_ = false;
    // The image resampled to the device pixels it covers, either the frame's
    // own (from the decode queue) or made here; valid while scaledValid_.
    QImage scaled_;
    bool scaledValid_ = false;
    bool scaledHere_ = false; // scaled_ is this view's own buffer, not a frame's
    platform::FrameScaler scaler_;
    QSize announced_{-1, -1};
    int64_t rescales_ = 0;
    // What the frames set since the last paintChanges() changed, in device
    // pixels of the view: one rectangle, as the changes of a GIF's frames
    // are.
    QRect dirty_;
    // How the pictures reach the screen, chosen once.
    std::unique_ptr<FramePresenter> presenter_;
    // Whether the X server shows the window the frames go to at all.
    platform::VisibilityWatch visibility_;
};

} // namespace zarvel
