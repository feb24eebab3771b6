#include "viewer/frame_presenter.h"

#include "viewer/frame_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

namespace zarvel {

// Frames painted into the toolkit's backing store, which sends them on.
class PaintPresenter final : public FramePresenter {
public:
    explicit PaintPresenter(FrameView& view) : v_(view) {}

    bool paintsThroughToolkit() const override { return true; }

    void presentChanges(const QRect& device) override
    {
        // Painted and sent to the X server now rather than from a posted
        // update request: a frame costs one pass of the event loop less. On
        // a scaled screen, the logical pixels that cover the device ones,
        // and one more around them, as the painter may reach into a
        // neighbour. Not painted while hidden: the expose that shows the
        // window paints it all.
        const qreal ratio = v_.devicePixelRatioF();
        const QRectF logical(device.x() / ratio, device.y() / ratio, device.width() / ratio,
                             device.height() / ratio);
        v_.repaint(ratio == 1.0 ? device : logical.toAlignedRect().adjusted(-1, -1, 1, 1) & v_.rect());
    }

    void paint(const QPaintEvent& event) override
    {
        QPainter painter(&v_);
        const QRect target = v_.fittedRect();
        const QRegion margins = QRegion(event.rect()) - target;
        for (const QRect& margin : margins)
            painter.fillRect(margin, Qt::black);
        if (v_.image_.isNull() || v_.behind_)
            return;
        // A move to a screen of another scale shows first here.
        v_.announceTarget(target);
        // GIF pixels are either opaque or fully transparent, and the frame is
        // premultiplied: a transparent pixel is all zeros. Copying it onto the
        // window's opaque surface therefore shows black, exactly as blending
        // over black would, without painting the area twice.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (v_.showsAsIs(target)) {
            // Shown at its own size: a plain copy of the part that needs painting.
            const QRect part = event.rect().intersected(target);
            painter.drawImage(part.topLeft(), v_.image_, part.translated(-target.topLeft()));
            return;
        }
        v_.rescale(target);
        // Already at the device pixels it covers: drawn one to one there, at
        // the same device pixels a put would use.
        const QRect picture = v_.deviceRect(target);
        const qreal ratio = v_.devicePixelRatioF();
        painter.drawImage(
            QRectF(picture.x() / ratio, picture.y() / ratio, picture.width() / ratio, picture.height() / ratio),
            v_.scaled_);
    }

    // The picture goes where the view is: nothing to show apart.
    void showPictureWindow() override {}

    void showNoPicture() override { v_.update(); }

    void awaitPicture() override { v_.clear(); }

private:
    FrameView& v_;
};

std::unique_ptr<FramePresenter> makePaintPresenter(FrameView& view)
{
    return std::make_unique<PaintPresenter>(view);
}

} // namespace zarvel
