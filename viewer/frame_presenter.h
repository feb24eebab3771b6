#pragma once

#include <QRect>

#include <memory>

class QPaintEvent;

namespace zarvel {

class FrameView;

// How a FrameView's pictures reach the screen, chosen once when the view is
// made: put into a native window of the view's own, straight from the
// frames' buffers shared with the X server, where the display allows; else
// painted through the toolkit.
class FramePresenter {
public:
    virtual ~FramePresenter() = default;

    // Whether the toolkit paints the view (it gives the view a paint engine).
    virtual bool paintsThroughToolkit() const = 0;
    // Brings `device` (device pixels of the view) to the screen now, the
    // view being seen.
    virtual void presentChanges(const QRect& device) = 0;
    // The toolkit asks for part of the view to be drawn.
    virtual void paint(const QPaintEvent& event) = 0;
    // A picture has come or is on its way: where it goes is shown.
    virtual void showPictureWindow() = 0;
    // No picture: nothing of the last shows, and what the view's parent
    // draws (the hint) does.
    virtual void showNoPicture() = 0;
    // No picture yet, but one is on its way: black until it comes.
    virtual void awaitPicture() = 0;
};

// Each of the two ways for `view`; the put presenter needs shared pictures on.
std::unique_ptr<FramePresenter> makePutPresenter(FrameView& view);
std::unique_ptr<FramePresenter> makePaintPresenter(FrameView& view);

} // namespace zarvel
