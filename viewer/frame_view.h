#pragma once

#include "viewer/frame_scaling.h"

#include <QImage>
#include <QWidget>

namespace zarvel {

// Shows the current frame scaled to fit with its aspect ratio kept, on black.
class FrameView : public QWidget {
public:
    explicit FrameView(QWidget* parent = nullptr);

    // The image of frame `index` becomes what the view shows; no copy is made.
    // When the view shows frame `changedSince` of the same GIF, only `changed`
    // (image pixels) is repainted.
    void setImage(const QImage& image, int64_t index = -1, int64_t changedSince = -1,
                  const QRect& changed = {});
    void clear();
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect fittedRect() const;
    // The fitted rectangle's size in device pixels.
    QSize deviceSize(const QRect& target) const;
    // Whether the image is shown pixel for pixel, without resampling.
    bool showsAsIs(const QRect& target) const;
    // Brings scaled_ up to date with the image at the current size.
    void rescale(const QRect& target);

    QImage image_;
    int64_t shownIndex_ = -1;
    // The image resampled to the device pixels it covers; valid while
    // scaledValid_ and the scaler's sizes match.
    FrameScaler scaler_;
    QImage scaled_;
    bool scaledValid_ = false;
};

} // namespace zarvel
