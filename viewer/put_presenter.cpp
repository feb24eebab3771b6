#include "viewer/frame_presenter.h"

#include "platform/x11/black_until_drawn.h"
#include "platform/x11/x_shared_pictures.h"
#include "viewer/frame_view.h"

#include <QLayout>
#include <QPaintEvent>
#include <QRegion>

#include <cmath>

namespace zarvel {

// Frames put from the buffers they were drawn in into a native window of the
// view's own, whose pixels are device pixels.
class PutPresenter final : public FramePresenter {
public:
    explicit PutPresenter(FrameView& view) : v_(view)
    {
        v_.setAttribute(Qt::WA_NativeWindow);
        v_.setAttribute(Qt::WA_DontCreateNativeAncestors);
        v_.setAttribute(Qt::WA_PaintOnScreen);
        v_.setAttribute(Qt::WA_NoSystemBackground);
        // A window of its own covers what its parent draws: hidden while
        // there is no picture, so the hint beneath shows.
        v_.hide();
    }

    bool paintsThroughToolkit() const override { return false; }

    void presentChanges(const QRect& device) override
    {
        if (v_.isVisible())
            put(device);
    }

    void paint(const QPaintEvent& event) override
    {
        // Every device pixel the exposed logical ones touch.
        const qreal ratio = v_.devicePixelRatioF();
        const QRect exposed = event.rect();
        const QRect device(QPoint(int(std::floor(exposed.x() * ratio)), int(std::floor(exposed.y() * ratio))),
                           QPoint(int(std::ceil((exposed.x() + exposed.width()) * ratio)) - 1,
                                  int(std::ceil((exposed.y() + exposed.height()) * ratio)) - 1));
        put(device & v_.deviceRect(v_.rect()));
    }

    void showPictureWindow() override
    {
        if (!v_.isHidden())
            return;
        // Its own X window, mapped over the hint: black, not the hint, until
        // the picture is put.
        platform::fillBlackUntilDrawn(v_);
        v_.show();
        // Laid out now, so that the picture is fitted to the size it gets, and
        // the parent, which it covers, knows not to paint beneath it.
        if (v_.parentWidget() && v_.parentWidget()->layout())
            v_.parentWidget()->layout()->activate();
    }

    void showNoPicture() override { v_.hide(); }

    void awaitPicture() override
    {
        if (v_.isHidden()) {
            v_.clear();
            // Otherwise the parent paints the whole content area black in the
            // toolkit's buffer when the window is first shown, which for a
            // large GIF (8 MB of fresh memory at 1920x1080) takes the main
            // thread longer than decoding the first frame, and the frame
            // waits for it.
            showPictureWindow();
            return;
        }
        // Already shown: the last picture is blacked out where it is.
        v_.forgetPicture();
        put(v_.deviceRect(v_.rect()));
    }

private:
    // Puts what covers `device` into the view's X window.
    void put(const QRect& device)
    {
        const WId window = v_.internalWinId();
        if (!window)
            return;
        if (!v_.visibility_.seen()) {
            v_.markDirty(device);
            return;
        }
        const QRect target = v_.fittedRect();
        const QRect picture = v_.deviceRect(target);
        for (const QRect& margin : QRegion(device) - picture)
            platform::fillBlack(uint32_t(window), margin);
        if (!v_.image_.isNull() && !v_.behind_) {
            v_.announceTarget(target);
            const QRect part = device & picture;
            if (!v_.showsAsIs(target))
                v_.rescale(target); // to the picture's device size
            const QImage& shown = v_.showsAsIs(target) ? v_.image_ : v_.scaled_;
            platform::putPicture(uint32_t(window), shown, part.translated(-picture.topLeft()), part.topLeft());
        }
        platform::flushPictures();
    }

    FrameView& v_;
};

std::unique_ptr<FramePresenter> makePutPresenter(FrameView& view)
{
    return std::make_unique<PutPresenter>(view);
}

} // namespace zarvel
