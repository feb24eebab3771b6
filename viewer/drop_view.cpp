#include "viewer/drop_view.h"

#include "platform/x11/drag_out.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWheelEvent>

#include <cstdlib>

namespace zarvel {

namespace {

// A local file's path as bytes: decoded from the URL's percent-encoding
// directly, so names that are not valid UTF-8 keep their bytes. Read as a
// command-line argument is: a file:// URL naming another machine is no
// local file (the toolkit's own test would take its path as ours).
Url urlFromDropped(const QUrl& url)
{
    return Url::fromArgument(url.toEncoded().toStdString());
}

} // namespace

DropView::DropView(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAcceptDrops(true);
}

void DropView::dragEnterEvent(QDragEnterEvent* event)
{
    // Only drags that carry URLs are taken; what they point at is not checked.
    // A drag that started here is not: dropped back, it would open the GIF
    // this window already shows.
    if (!event->mimeData()->hasUrls() || event->source() == this)
        return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DropView::dropEvent(QDropEvent* event)
{
    if (!performDragOperation(*event->mimeData()))
        return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DropView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressedAt_ = event->position().toPoint();
    event->accept();
}

void DropView::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) {
        pressedAt_.reset();
        return QWidget::mouseMoveEvent(event);
    }
    if ((event->position().toPoint() - *pressedAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    // One drag per press.
    pressedAt_.reset();
    if (QMimeData* data = dragData ? dragData() : nullptr)
        platform::dragOut(this, data);
}

void DropView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    pressedAt_.reset();
    event->accept();
    if (onDoubleClick)
        onDoubleClick();
}

void DropView::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        zoomTurned_ = 0;
        return QWidget::wheelEvent(event);
    }
    event->accept();
    // One notch of a common wheel, in eighths of a degree.
    constexpr int notch = 120;
    zoomTurned_ += event->angleDelta().y();
    while (std::abs(zoomTurned_) >= notch) {
        const int by = zoomTurned_ > 0 ? 1 : -1;
        zoomTurned_ -= by * notch;
        if (onZoomWheel)
            onZoomWheel(by);
    }
}

bool DropView::performDragOperation(const QMimeData& data)
{
    const QList<QUrl> dropped = data.urls();
    if (dropped.isEmpty())
        return false;
    std::vector<Url> urls;
    urls.reserve(size_t(dropped.size()));
    for (const QUrl& url : dropped)
        urls.push_back(urlFromDropped(url));
    if (onDrop)
        onDrop(urls);
    return true;
}

} // namespace zarvel
