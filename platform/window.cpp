#include "platform/window.h"

#include "platform/main_queue.h"
#include "platform/screen.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <QPointer>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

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
    }

private:
    void checkMargins()
    {
        const QWindow* handle = windowHandle();
        if (!handle || !isVisible())
            return;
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
    assumedMargins_ = knownFrameMargins();
}

Window::~Window()
{
    if (!closed_)
        --openWindows;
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
    return widget_->isVisible() ? assumedMargins_ : knownFrameMargins();
}

Rect Window::frame() const
{
    const QRect client = widget_->geometry();
    const FrameMargins m = currentMargins();
    return fromQt(client.adjusted(-m.left, -m.top, m.right, m.bottom));
}

void Window::setFrame(const Rect& frame)
{
    requestedFrame_ = frame;
    if (!widget_->isVisible())
        assumedMargins_ = knownFrameMargins();
    applyFrame();
}

void Window::applyFrame()
{
    if (!requestedFrame_)
        return;
    const QRect outer = toQt(*requestedFrame_);
    const FrameMargins& m = assumedMargins_;
    widget_->setGeometry(outer.adjusted(m.left, m.top, -m.right, -m.bottom));
    applyAspectHint();
    if (widget_->isVisible())
        widget_->update();
}

void Window::marginsSeen(const FrameMargins& margins)
{
    noteFrameMargins(margins);
    if (margins == assumedMargins_)
        return;
    // The window manager gave other margins than we knew of when the frame was
    // set: set it again, so the outer frame is exactly the one asked for.
    assumedMargins_ = margins;
    if (requestedFrame_)
        postToMain([this, alive = std::weak_ptr<int>(alive_)] {
            if (!alive.expired())
                applyFrame();
        });
}

Rect Window::frameRectForContentRect(const Rect& content) const
{
    const FrameMargins m = currentMargins();
    return Rect{content.x - m.left, content.y - m.bottom, content.width + m.left + m.right,
                content.height + m.top + m.bottom};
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
    widget_->setAttribute(Qt::WA_ShowWithoutActivating, true);
    widget_->show();
    applyAspectHint();
    widget_->raise();
    widget_->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void Window::makeKeyAndOrderFront()
{
    keyRequest = widget_.get();
    widget_->show();
    applyAspectHint();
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

void Window::setContentAspectRatio(Size ratio)
{
    aspect_ = ratio;
    applyAspectHint();
}

void Window::applyAspectHint()
{
    // Qt writes WM_NORMAL_HINTS without an aspect whenever it sets the geometry
    // or maps the window, so the aspect is added again after each of those.
    if (!aspect_ || !widget_->testAttribute(Qt::WA_WState_Created))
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
    constexpr uint32_t aspectFlag = 1u << 7;
    constexpr uint32_t baseSizeFlag = 1u << 8;
    hints[0] |= aspectFlag | baseSizeFlag;
    hints[11] = hints[13] = uint32_t(aspect_->width);
    hints[12] = hints[14] = uint32_t(aspect_->height);
    // The whole client area is content, so nothing is set aside from the ratio.
    hints[15] = hints[16] = 0;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    xcb_flush(connection);
}

} // namespace zarvel::platform
