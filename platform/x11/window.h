#pragma once

#include "platform/x11/asked_frame.h"
#include "platform/x11/frame_margins.h"
#include "platform/x11/geometry.h"
#include "platform/x11/window_manager_state.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace zarvel::platform {

class WindowWidget;

// The smallest side a window's content is given, in points: smaller would be
// hard to see, grab or drop on.
inline constexpr double minimumContentSide = 16;

// A titled, closable, minimisable, resizable top-level window. Frames are outer
// frames, window-manager decorations included, in screen coordinates. The
// window is not destroyed by closing it; its owner destroys it, on the main thread.
class Window {
public:
    explicit Window(Size contentSize);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void setTitle(const QString& title);
    QString title() const;

    // Takes ownership of the view and makes it fill the content area.
    void setContentView(QWidget* view);
    QWidget* contentView() const;

    // Where the window stands; after setFrame, where it was asked to stand
    // until the window manager has said where it put it.
    Rect frame() const;
    // Gives the window exactly this frame and repaints it at once.
    void setFrame(const Rect& frame);
    // The frame a window needs around this content: content plus the best
    // frame margins known (see frame_margins.h); only the size is meaningful.
    Rect frameRectForContentRect(const Rect& content) const;
    // The height of the title bar the window manager draws (or would draw)
    // above the content, in points; 0 without decorations.
    double titleBarHeight() const;

    // On screen, even when covered; false before the first show, while
    // minimised and after closing.
    bool isVisible() const;
    bool isClosed() const { return closed_; }
    // Maximised either way (as a window tiled to half the screen is, under
    // window managers that say so at all) or full screen: its size is the
    // window manager's.
    bool isSizedByWindowManager() const;
    // Runs `callback` once, as soon as the window is no longer sized by the
    // window manager (restored from maximised, tiled or full screen) and has
    // the frame it was restored to; a later call replaces a callback still
    // waiting.
    void whenNotSizedByWindowManager(std::function<void()> callback);
    // Full screen, and kept above other windows, as the window manager
    // makes a shown window; leaving full screen, it gives the window back
    // the frame it had. Toggles go by the window manager's own list of the
    // window's states. Nothing for a window not on screen.
    void toggleFullScreen();
    void leaveFullScreen();
    void toggleKeptOnTop();
    // The usable area of the screen that holds the window, if any.
    std::optional<Rect> screenVisibleFrame() const;

    // Shows and raises without taking the keyboard focus.
    void orderFront();
    // Shows, raises and activates.
    void makeKeyAndOrderFront();
    bool isKeyWindow() const;
    // Closes the window; the will-close callback runs before this returns.
    void close();

    // Makes the window's X window now, ahead of need, so that showing it
    // later only sizes, titles and maps it. Until takeIntoUse() the window is
    // held in reserve: never shown by this, and not counted among the open
    // windows (openWindowCount).
    void prepareAhead();
    void takeIntoUse();

    // The user cannot make the content smaller than this, and it grows, from
    // its top-left corner, where it is smaller now. An empty size: no minimum.
    void setMinimumContentSize(Size size);
    Size minimumContentSize() const;

    // Resizing by the user keeps this width:height (X11 only; elsewhere
    // nothing). Left out where the window manager could not keep it with the
    // window inside the screen (a GIF of 65535 x 1).
    void setContentAspectRatio(Size ratio);

    // Called when the window is about to close, by close() or by the user.
    void setWillClose(std::function<void()> callback);

    // The top-level widget, for tests and for the toolkit glue.
    QWidget* widget() const;

private:
    friend class WindowWidget;
    void willClose();
    // The window manager has said where the window is.
    void placedByWindowManager();
    // The X server has given the client area this size in device pixels.
    void resizedByServer(int width, int height);
    // Where the toolkit has the window, decorations included.
    Rect toolkitFrame() const;
    void marginsSeen(const FrameMargins& margins);
    // The window manager's state or the window's size changed: the waiting
    // callback may be due.
    void sizingMayHaveChanged();
    FrameMargins currentMargins() const;
    // Device pixels per point where the window is.
    double scale() const;
    // The frame around a client area in device pixels with these margins.
    Rect frameAround(const QRect& client, const FrameMargins& margins) const;
    // The margins in points: a fraction of a point on a scaled screen.
    Rect outset(const Rect& content, const FrameMargins& margins) const;
    bool hasUsualDecorations() const;
    // Makes the X window if it does not exist yet, black until drawn.
    void makeNativeWindow();
    // None before the window exists on the X server.
    WindowManagerStates windowManagerStates() const;
    void applyFrame(const Rect& frame);
    // Gives the X window the client area of the frame asked for last, to the
    // device pixel, once the window exists on the X server.
    void applyDeviceGeometry();
    // Mends what Qt writes to WM_NORMAL_HINTS: the content aspect ratio, and
    // no size increment.
    void applySizeHints();
    bool aspectFitsScreen() const;

    std::unique_ptr<WindowWidget> widget_;
    std::function<void()> willClose_;
    // The frame the last placement asked for, until the window manager has
    // framed the window and the frame has been corrected, once, if the
    // margins it gave differ from those assumed.
    std::optional<Rect> frameToCorrect_;
    // The frame asked for last, in the whole device pixels the window gets,
    // until the window manager or the server says where it is: meanwhile the
    // toolkit's geometry can read as the corner of a decoration not yet moved
    // into place, and the next window placed would take this one's spot.
    AskedFrame asked_;
    // The margins the window has now (while shown), or was placed with, in
    // device pixels.
    FrameMargins margins_;
    // On a scaled screen, the client area in device pixels that Qt's whole
    // logical pixels cannot express, until the X window has been given it.
    std::optional<QRect> deviceGeometry_;
    std::optional<Size> aspect_;
    RestoredWatch restored_;
    bool sizingCheckPosted_ = false;
    bool closed_ = false;
    bool heldInReserve_ = false;
    // The X window last made black until drawn.
    uintptr_t blackBackgroundFor_ = 0;
    // Lets tasks posted by this window notice that it is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Windows made and not yet closed, in the whole process, but for those held
// in reserve.
int openWindowCount();

// Runs, as a later main-thread task, after each window has closed.
void setWindowClosedHandler(std::function<void()> handler);

// The window most recently asked to become key, while it is still on screen.
QWidget* lastKeyRequest();

} // namespace zarvel::platform
