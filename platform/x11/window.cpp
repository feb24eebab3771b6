#include "platform/x11/window.h"

#include "platform/system/main_queue.h"
#include "platform/x11/black_until_drawn.h"
#include "platform/x11/display.h"
#include "platform/x11/screen.h"
#include "platform/x11/size_hints.h"
#include "platform/x11/window_widget.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <QPointer>
#include <QWindow>
#include <qpa/qplatformwindow.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace zarvel::platform {

namespace {
int openWindows = 0;
QPointer<QWidget> keyRequest;
std::function<void()> windowClosedHandler;
}

void setWindowClosedHandler(std::function<void()> handler)
{
    windowClosedHandler = std::move(handler);
}

QWidget* lastKeyRequest()
{
    return keyRequest && keyRequest->isVisible() ? keyRequest.data() : nullptr;
}

int openWindowCount()
{
    return openWindows;
}


Window::Window(Size contentSize) : widget_(std::make_unique<WindowWidget>(*this))
{
    ++openWindows;
    widget_->setAttribute(Qt::WA_DeleteOnClose, false);
    widget_->setAttribute(Qt::WA_QuitOnClose, false);
    widget_->resize(int(contentSize.width), int(contentSize.height));
    margins_ = knownFrameMargins();
}

Window::~Window()
{
    if (!closed_ && !heldInReserve_)
        --openWindows;
}

void Window::makeNativeWindow()
{
    if (blackBackgroundFor_ == widget_->winId())
        return;
    fillBlackUntilDrawn(*widget_);
    blackBackgroundFor_ = widget_->winId();
}

void Window::prepareAhead()
{
    if (closed_)
        return;
    if (!heldInReserve_) {
        heldInReserve_ = true;
        --openWindows;
    }
    // Style and layout settle now too, not when the window is first shown.
    widget_->ensurePolished();
    widget_->layout()->activate();
    makeNativeWindow();
}

void Window::takeIntoUse()
{
    if (!heldInReserve_)
        return;
    heldInReserve_ = false;
    if (!closed_)
        ++openWindows;
}

void Window::setTitle(const QString& title)
{
    widget_->setWindowTitle(title);
}

QString Window::title() const
{
    return widget_->windowTitle();
}

void Window::setContentView(QWidget* view)
{
    auto* layout = widget_->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->addWidget(view);
}

QWidget* Window::contentView() const
{
    QLayoutItem* item = widget_->layout()->itemAt(0);
    return item ? item->widget() : nullptr;
}

FrameMargins Window::currentMargins() const
{
    // A shown window has the margins it was given; a hidden one would get the
    // best known for the next show.
    return widget_->isVisible() ? margins_ : knownFrameMargins();
}

double Window::scale() const
{
    return devicePixelsPerPoint(widget_->screen());
}

Rect Window::outset(const Rect& content, const FrameMargins& m) const
{
    const double s = scale();
    return Rect{content.x - m.left / s, content.y - m.bottom / s, content.width + (m.left + m.right) / s,
                content.height + (m.top + m.bottom) / s};
}

Rect Window::frame() const
{
    return asked_.frame(toolkitFrame(), AskedFrame::Clock::now());
}

Rect Window::toolkitFrame() const
{
    const FrameMargins m = currentMargins();
    const QWindow* window = widget_->windowHandle();
    if (const QPlatformWindow* handle = window ? window->handle() : nullptr)
        return frameAround(handle->geometry(), m);
    return outset(fromQt(widget_->geometry()), m);
}

Rect Window::frameAround(const QRect& client, const FrameMargins& m) const
{
    return fromDevicePixels(client.adjusted(-m.left, -m.top, m.right, m.bottom), widget_->screen());
}

void Window::setFrame(const Rect& frame)
{
    if (!widget_->isVisible()) {
        // Not framed yet: the window manager may give other margins than
        // the best known, and the frame is then corrected once.
        margins_ = knownFrameMargins();
        frameToCorrect_ = frame;
    } else {
        frameToCorrect_.reset();
    }
    applyFrame(frame);
}

void Window::placedByWindowManager()
{
    asked_.placedByWindowManager();
}

void Window::resizedByServer(int width, int height)
{
    asked_.resized(frameAround(QRect(0, 0, width, height), margins_).size());
}

void Window::applyFrame(const Rect& frame)
{
    // Where it stood is known only once it is on screen.
    std::optional<Rect> standing;
    if (widget_->isVisible())
        standing = this->frame();
    const FrameMargins& m = margins_;
    const double s = scale();
    QRect client; // in device pixels
    if (s == 1) {
        deviceGeometry_.reset();
        client = toQt(frame).adjusted(m.left, m.top, -m.right, -m.bottom);
        widget_->setGeometry(client);
    } else {
        // Points and device pixels differ: the frame's edges are rounded to
        // device pixels and the window manager's margins taken off there, so
        // neighbours touch exactly. Qt's geometry only knows whole points;
        // the nearest stands in until the X window gets the exact one.
        client = toDevicePixels(frame, widget_->screen()).adjusted(m.left, m.top, -m.right, -m.bottom);
        deviceGeometry_ = client;
        const Rect points = fromDevicePixels(client, widget_->screen());
        if (!widget_->isVisible())
            widget_->setGeometry(toQt(points));
        applyDeviceGeometry();
    }
    asked_.ask(frameAround(client, m), standing, AskedFrame::Clock::now());
    applySizeHints();
    if (widget_->isVisible())
        widget_->update();
}

void Window::applyDeviceGeometry()
{
    if (!deviceGeometry_ || !widget_->isVisible())
        return;
    QWindow* window = widget_->windowHandle();
    QPlatformWindow* handle = window ? window->handle() : nullptr;
    if (!handle)
        return;
    // What QWindow::setGeometry hands on, without its rounding to points;
    // Qt learns the result from the X server, as after any move.
    const QRect client = *std::exchange(deviceGeometry_, std::nullopt);
    handle->setGeometry(client);
    // Qt wrote size hints with its step of whole points just before asking
    // for the size, and a window manager that reads them first cuts an odd
    // size to the step (75 to 74 at x1.5) and keeps that once the hints are
    // mended. Asked again after the mended hints, the size is exact: the
    // window manager reads hints and requests in the order they were sent.
    applySizeHints();
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return;
    const uint32_t values[] = {uint32_t(client.x()), uint32_t(client.y()), uint32_t(client.width()),
                               uint32_t(client.height())};
    xcb_configure_window(connection, static_cast<xcb_window_t>(widget_->winId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                             | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(connection);
}

void Window::marginsSeen(const FrameMargins& margins)
{
    if (margins == margins_ && !frameToCorrect_)
        return;
    // Margins of a maximised, full-screen, shaded or undecorated window say
    // nothing about the next window's.
    const bool usual = hasUsualDecorations();
    if (usual)
        noteFrameMargins(margins);
    const bool differ = margins != margins_;
    margins_ = margins;
    const std::optional<Rect> asked = std::exchange(frameToCorrect_, std::nullopt);
    // Only right after the placement that asked for it: a later change of
    // margins comes from the user or the window manager, and setting the
    // frame again would undo what they did.
    if (!asked || !differ || !usual)
        return;
    postToMain([this, alive = std::weak_ptr<int>(alive_), frame = *asked] {
        if (!alive.expired())
            applyFrame(frame);
    });
}

WindowManagerStates Window::windowManagerStates() const
{
    // Asking for the X window's id would make it.
    if (!widget_->testAttribute(Qt::WA_WState_Created))
        return {};
    return platform::windowManagerStates(static_cast<uint32_t>(widget_->winId()));
}

bool Window::hasUsualDecorations() const
{
    if (widget_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return false;
    // Margins of a window maximised one way, shaded or undecorated say
    // nothing about the next window's either.
    return !windowManagerStates().changesDecorations();
}

bool Window::isSizedByWindowManager() const
{
    if (widget_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return true;
    return windowManagerStates().sizesTheWindow();
}

void Window::toggleFullScreen()
{
    if (isVisible())
        requestWindowManagerState(uint32_t(widget_->winId()), StateChange::toggle, "_NET_WM_STATE_FULLSCREEN");
}

void Window::leaveFullScreen()
{
    if (isVisible())
        requestWindowManagerState(uint32_t(widget_->winId()), StateChange::remove, "_NET_WM_STATE_FULLSCREEN");
}

void Window::toggleKeptOnTop()
{
    if (isVisible())
        requestWindowManagerState(uint32_t(widget_->winId()), StateChange::toggle, "_NET_WM_STATE_ABOVE");
}

void Window::whenNotSizedByWindowManager(std::function<void()> callback)
{
    const bool sized = isSizedByWindowManager();
    restored_.watch(std::move(callback), sized, sized ? frame() : Rect{});
}

void Window::sizingMayHaveChanged()
{
    if (!restored_.isWaiting() || sizingCheckPosted_)
        return;
    // Looked at once the events at hand are handled: the window manager's
    // state and its restoring resize arrive as separate events.
    sizingCheckPosted_ = true;
    postToMain([this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.expired())
            return;
        sizingCheckPosted_ = false;
        if (restored_.isWaiting())
            restored_.look(isSizedByWindowManager(), frame());
    });
}

Rect Window::frameRectForContentRect(const Rect& content) const
{
    return outset(content, currentMargins());
}

double Window::titleBarHeight() const
{
    return currentMargins().top / scale();
}

bool Window::isVisible() const
{
    return widget_->isVisible() && !widget_->isMinimized();
}

std::optional<Rect> Window::screenVisibleFrame() const
{
    const QScreen* screen = widget_->screen();
    if (!screen)
        return std::nullopt;
    return visibleFrame(*screen);
}

void Window::orderFront()
{
    makeNativeWindow();
    // The toolkit reads the attribute only when it makes the native window,
    // which is made ahead; shown, the window tells the window manager not
    // to focus it (a user time of 0) through this property. Otherwise each
    // of a thousand GIFs opened at once takes the focus in turn, on the
    // way to the one made key at the end.
    QWindow* handle = widget_->windowHandle();
    widget_->setAttribute(Qt::WA_ShowWithoutActivating, true);
    if (handle)
        handle->setProperty("_q_showWithoutActivating", true);
    widget_->show();
    applyDeviceGeometry();
    applySizeHints();
    widget_->raise();
    widget_->setAttribute(Qt::WA_ShowWithoutActivating, false);
    if (handle)
        handle->setProperty("_q_showWithoutActivating", false);
}

void Window::makeKeyAndOrderFront()
{
    keyRequest = widget_.get();
    // A window already shown (as one just placed is) keeps the hints and
    // the size it was given: reading them back again would only wait on
    // the X server.
    if (!widget_->isVisible()) {
        makeNativeWindow();
        widget_->show();
        applyDeviceGeometry();
        applySizeHints();
    }
    widget_->raise();
    widget_->activateWindow();
}

bool Window::isKeyWindow() const
{
    return widget_->isActiveWindow();
}

void Window::close()
{
    widget_->close();
}

void Window::willClose()
{
    if (closed_)
        return;
    closed_ = true;
    if (!heldInReserve_)
        --openWindows;
    if (willClose_)
        willClose_();
    // Posted after whatever the will-close callback posted.
    if (windowClosedHandler)
        postToMain([] {
            if (windowClosedHandler)
                windowClosedHandler();
        });
}

void Window::setWillClose(std::function<void()> callback)
{
    willClose_ = std::move(callback);
}

QWidget* Window::widget() const
{
    return widget_.get();
}

void Window::setMinimumContentSize(Size size)
{
    const QSize minimum(int(std::ceil(size.width)), int(std::ceil(size.height)));
    if (widget_->minimumSize() == minimum)
        return;
    // Qt grows a smaller window to its minimum, and writes new size hints
    // without the aspect ratio.
    widget_->setMinimumSize(minimum);
    applySizeHints();
}

Size Window::minimumContentSize() const
{
    const QSize minimum = widget_->minimumSize();
    return {double(minimum.width()), double(minimum.height())};
}

void Window::setContentAspectRatio(Size ratio)
{
    aspect_ = ratio;
    applySizeHints();
}

void Window::applySizeHints()
{
    // Qt writes WM_NORMAL_HINTS without an aspect whenever it sets the geometry
    // or maps the window, so the hints are mended again after each of those.
    // Not before the window is shown: the window manager reads them only
    // once it is mapped, and Qt writes them afresh just before it maps it.
    if (!widget_->testAttribute(Qt::WA_WState_Created) || !widget_->isVisible() || !displayConnection())
        return;
    const auto window = static_cast<uint32_t>(widget_->winId());
    // No GIF yet, or a ratio the window manager would keep by making the
    // window larger than the screen: better no ratio at all.
    const std::optional<Size> kept = aspect_ && aspectFitsScreen() ? aspect_ : std::nullopt;
    writeSizeHints(window, mendedSizeHints(readSizeHints(window), kept));
}

bool Window::aspectFitsScreen() const
{
    const std::optional<Rect> area = screenVisibleFrame();
    if (!area || aspect_->width <= 0 || aspect_->height <= 0)
        return false;
    // Kept by the window manager, the ratio must allow a content of usable
    // size on both sides within the screen.
    const Rect frame = outset(Rect{0, 0, 0, 0}, currentMargins());
    const double ratio = aspect_->width / aspect_->height;
    return minimumContentSide * ratio <= area->width - frame.width
           && minimumContentSide / ratio <= area->height - frame.height;
}

} // namespace zarvel::platform
