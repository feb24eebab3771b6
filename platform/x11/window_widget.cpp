#include "platform/x11/window_widget.h"

#include "platform/x11/frame_margins.h"
#include "platform/x11/window.h"
#include "platform/x11/window_manager_state.h"

#include <QCloseEvent>
#include <QVBoxLayout>
#include <QWindow>
#include <qpa/qplatformwindow.h>

#include <xcb/xcb.h>

namespace zarvel::platform {

WindowWidget::WindowWidget(Window& owner) : owner_(owner)
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The window's size is the GIF's business, not the content's: without
    // this the layout would impose a minimum size, and rewrite the size
    // hints (dropping the aspect ratio) whenever the content changes.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
}

void WindowWidget::closeEvent(QCloseEvent* event)
{
    event->accept();
    owner_.willClose();
}

void WindowWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    checkMargins();
}

void WindowWidget::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    checkMargins();
}

void WindowWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    checkMargins();
    owner_.sizingMayHaveChanged();
}

void WindowWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        owner_.sizingMayHaveChanged();
}

bool WindowWidget::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    if (eventType == "xcb_generic_event_t") {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // A ConfigureNotify the window manager sends itself is its word on
        // where the window stands (ICCCM 4.1.5). Only that one counts for
        // where: the X server's own gives the window's place inside the
        // decoration it was reparented into, not on the screen.
        if (event->response_type == (XCB_CONFIGURE_NOTIFY | 0x80))
            owner_.placedByWindowManager();
        if (event->response_type == XCB_CONFIGURE_NOTIFY) {
            const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            owner_.resizedByServer(configure->width, configure->height);
        }
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY
            && isWindowManagerStatesProperty(reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom))
            owner_.sizingMayHaveChanged();
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void WindowWidget::checkMargins()
{
    const QWindow* window = windowHandle();
    const QPlatformWindow* handle = window ? window->handle() : nullptr;
    if (!handle || !isVisible())
        return;
    // The platform window's margins are the window manager's device pixels;
    // QWindow's are rounded to whole logical pixels, a pixel off on a scaled
    // screen.
    const QMargins m = handle->frameMargins();
    if (m.isNull())
        return;
    owner_.marginsSeen(FrameMargins{m.left(), m.right(), m.top(), m.bottom()});
}

} // namespace zarvel::platform
