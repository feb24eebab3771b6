#pragma once

#include <QImage>
#include <QWidget>

namespace zarvel {

// Shows the current frame scaled to fit with its aspect ratio kept, on black.
class FrameView : public QWidget {
public:
    explicit FrameView(QWidget* parent = nullptr);

    // The image becomes what the view shows; no copy is made.
    void setImage(const QImage& image);
    void clear();
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect fittedRect() const;
    QImage image_;
};

} // namespace zarvel
