#pragma once

#include "platform/system/url.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QMimeData;

namespace zarvel {

// The content view of every viewer window. Files dragged onto it are handed,
// as one list in the drag's order, to onDrop; it does not look at what they
// are: files that are not GIFs are refused where they are opened. Pressing
// inside it and dragging drags out what dragData gives; that drag is not
// taken back by this view itself, so it never opens its own GIF again.
class DropView : public QWidget {
public:
    explicit DropView(QWidget* parent = nullptr);

    std::function<void(const std::vector<Url>&)> onDrop;
    // What a drag out of the view carries, made when the drag starts; none
    // (nullptr) starts no drag. The drag takes ownership.
    std::function<QMimeData*()> dragData;
    // The wheel turned with Ctrl held: +1 a notch away from the user, -1 a
    // notch towards.
    std::function<void(int by)> onZoomWheel;
    // A double-click with the left button.
    std::function<void()> onDoubleClick;

    // The drop itself: the URLs the data carries go to onDrop; false (refused)
    // when it carries none. URLs that are not local files arrive as
    // locations elsewhere (Url::elsewhere), which nothing opens.
    bool performDragOperation(const QMimeData& data);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    std::optional<QPoint> pressedAt_;
    // What the wheel turned with Ctrl held and no notch has used yet, in
    // eighths of a degree: a smooth wheel turns a notch in several parts.
    int zoomTurned_ = 0;
};

} // namespace zarvel
