#include "platform/x11/window.h"

#include "platform/system/main_queue.h"
#include "platform/x11/atoms.h"
#include "platform/x11/screen.h"

#include <QCloseEvent>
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
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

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

class WindowWidget : public QWidget {
public:
    explicit WindowWidget(Window& owner) : owner_(owner)
    {
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                       | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                       | Qt::WindowCloseButtonHint);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // The window's size is the GIF's business, not the content's: without
        // this the layout would impose a minimum size, and rewrite the size
        // hints (dropping the aspect ratio) whenever the content changes.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->accept();
        owner_.willClose();
    }
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        checkMargins();
    }
    void moveEvent(QMoveEvent* event) override
    {
        QWidget::moveEvent(event);
        checkMargins();
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        checkMargins();
        owner_.sizingMayHaveChanged();
    }
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange)
            owner_.sizingMayHaveChanged();
    }
    // Qt follows only both-way maximising and full screen; the window
    // manager's own list changes for one-way maximising (tiling) as well.
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override
    {
        if (eventType == "xcb_generic_event_t") {
            const auto* event = static_cast<const xcb_generic_event_t*>(message);
            // A ConfigureNotify the window manager sends itself is its word
            // on where the window stands (ICCCM 4.1.5).
            if (event->response_type == (XCB_CONFIGURE_NOTIFY | 0x80))
                owner_.placedByWindowManager();
            if (event->response_type == XCB_CONFIGURE_NOTIFY) {
                const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
                owner_.resizedByServer(configure->width, configure->height);
            }
            if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY
                && reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == netWmStateAtom())
                owner_.sizingMayHaveChanged();
        }
        return QWidget::nativeEvent(eventType, message, result);
    }

private:
    static xcb_atom_t netWmStateAtom()
    {
        static const xcb_atom_t atom = [] {
            auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
            xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
            return connection ? internAtom(connection, "_NET_WM_STATE") : xcb_atom_t(XCB_ATOM_NONE);
        }();
        return atom;
    }
    void checkMargins()
    {
        const QWindow* window = windowHandle();
        const QPlatformWindow* handle = window ? window->handle() : nullptr;
        if (!handle || !isVisible())
            return;
        // The platform window's margins are the window manager's device
        // pixels; QWindow's are rounded to whole logical pixels, a pixel off
        // on a scaled screen.
        const QMargins m = handle->frameMargins();
        if (m.isNull())
            return;
        owner_.marginsSeen(FrameMargins{m.left(), m.right(), m.top(), m.bottom()});
    }

    Window& owner_;
};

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

void fillBlackUntilDrawn(QWidget& widget)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    // Qt makes its windows with no background at all, so that the server
    // leaves whatever was on screen until the first paint arrives.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return;
    const uint32_t black = screen->black_pixel;
    xcb_change_window_attributes(connection, static_cast<xcb_window_t>(widget.winId()),
                                 XCB_CW_BACK_PIXEL, &black);
    xcb_flush(connection);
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
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    const uint32_t values[] = {uint32_t(client.x()), uint32_t(client.y()), uint32_t(client.width()),
                               uint32_t(client.height())};
    xcb_configure_window(x11->connection(), static_cast<xcb_window_t>(widget_->winId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                             | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(x11->connection());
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

bool Window::hasUsualDecorations() const
{
    if (widget_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return false;
    // Qt tells only both-way maximising and full screen; the window manager's
    // own list also holds one-way maximising, shading and its undecorated state.
    return !hasAnyNetWmState({"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
                              "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_SHADED",
                              "_NET_WM_STATE_HIDDEN", "_OB_WM_STATE_UNDECORATED"});
}

bool Window::isSizedByWindowManager() const
{
    if (widget_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return true;
    // Tiling to one half of the screen is maximising one way, for window
    // managers that tell it at all.
    return hasAnyNetWmState({"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
                             "_NET_WM_STATE_FULLSCREEN"});
}

void Window::whenNotSizedByWindowManager(std::function<void()> callback)
{
    whenNotSized_ = std::move(callback);
    if (isSizedByWindowManager())
        sizedFrame_ = frame();
}

void Window::sizingMayHaveChanged()
{
    if (!whenNotSized_ || sizingCheckPosted_)
        return;
    // Looked at once the events at hand are handled: the window manager's
    // state and its restoring resize arrive as separate events.
    sizingCheckPosted_ = true;
    postToMain([this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.expired())
            return;
        sizingCheckPosted_ = false;
        if (!whenNotSized_)
            return;
        if (isSizedByWindowManager()) {
            sizedFrame_ = frame();
            return;
        }
        // The state can be cleared before the restoring resize arrives; the
        // resize checks again.
        if (sizedFrame_ && frame() == *sizedFrame_)
            return;
        sizedFrame_.reset();
        std::exchange(whenNotSized_, nullptr)();
    });
}

bool Window::hasAnyNetWmState(std::initializer_list<const char*> names) const
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !widget_->testAttribute(Qt::WA_WState_Created))
        return false;
    xcb_connection_t* connection = x11->connection();
    std::vector<xcb_intern_atom_cookie_t> atomCookies;
    atomCookies.push_back(xcb_intern_atom(connection, 1, 13, "_NET_WM_STATE"));
    for (const char* name : names)
        atomCookies.push_back(xcb_intern_atom(connection, 1, uint16_t(std::strlen(name)), name));
    std::vector<xcb_atom_t> atoms(atomCookies.size(), XCB_ATOM_NONE);
    for (size_t i = 0; i < atomCookies.size(); ++i)
        if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, atomCookies[i], nullptr)) {
            atoms[i] = reply->atom;
            free(reply);
        }
    if (atoms[0] == XCB_ATOM_NONE)
        return false;
    const auto window = static_cast<xcb_window_t>(widget_->winId());
    auto cookie = xcb_get_property(connection, 0, window, atoms[0], XCB_ATOM_ATOM, 0, 64);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (!reply)
        return false;
    bool found = false;
    const auto* states = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    const int count = reply->format == 32 ? xcb_get_property_value_length(reply) / 4 : 0;
    for (int i = 0; i < count && !found; ++i)
        for (size_t k = 1; k < atoms.size(); ++k)
            if (atoms[k] != XCB_ATOM_NONE && states[i] == atoms[k])
                found = true;
    free(reply);
    return found;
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
    if (!widget_->testAttribute(Qt::WA_WState_Created) || !widget_->isVisible())
        return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    const auto window = static_cast<xcb_window_t>(widget_->winId());

    // WM_SIZE_HINTS: flags, x, y, w, h, min w/h, max w/h, increment w/h,
    // min aspect num/den, max aspect num/den, base w/h, gravity.
    uint32_t hints[18] = {};
    auto cookie = xcb_get_property(connection, 0, window, XCB_ATOM_WM_NORMAL_HINTS,
                                   XCB_ATOM_WM_SIZE_HINTS, 0, 18);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        const int length = xcb_get_property_value_length(reply);
        if (reply->format == 32 && length > 0)
            std::memcpy(hints, xcb_get_property_value(reply),
                        std::min<size_t>(size_t(length), sizeof hints));
        free(reply);
    }
    constexpr uint32_t incrementFlag = 1u << 6;
    constexpr uint32_t aspectFlag = 1u << 7;
    constexpr uint32_t baseSizeFlag = 1u << 8;
    // On a scaled screen Qt asks for sizes in steps of a whole point rounded
    // up to device pixels (2 at x1.5), and the window manager would cut a
    // 75-pixel content to 74: a GIF's size in device pixels need not be even.
    hints[0] &= ~incrementFlag;
    if (aspect_ && aspectFitsScreen()) {
        hints[0] |= aspectFlag | baseSizeFlag;
        // A window manager that compares in single precision finds 100 x 1.2
        // above 120 and cuts a 120 x 100 window to 120 x 99. Bounds a
        // hair's breadth either side of the ratio keep exact sizes exact.
        const auto width = uint32_t(aspect_->width);
        const auto height = uint32_t(aspect_->height);
        const uint32_t scale = std::min<uint32_t>(10000, (INT32_MAX - 1) / std::max(width, height));
        hints[11] = width * scale - 1;
        hints[12] = hints[14] = height * scale;
        hints[13] = width * scale + 1;
        // The whole client area is content, so nothing is set aside from the ratio.
        hints[15] = hints[16] = 0;
    } else {
        // No GIF yet, or a ratio the window manager would keep by making the
        // window larger than the screen: better none at all.
        hints[0] &= ~aspectFlag;
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    xcb_flush(connection);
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
