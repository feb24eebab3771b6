#pragma once

#include "platform/system/url.h"

#include <QWidget>

#include <functional>
#include <vector>

class QMimeData;

namespace zarvel {

// The content view of every viewer window. Files dragged onto it are handed,
// as one list in the drag's order, to onDrop; it does not look at what they
// are: files that are not GIFs are refused where they are opened.
class DropView : public QWidget {
public:
    explicit DropView(QWidget* parent = nullptr);

    std::function<void(const std::vector<Url>&)> onDrop;

    // The drop itself: the URLs the data carries go to onDrop; false (refused)
    // when it carries none. URLs that are not local files arrive as
    // locations elsewhere (Url::elsewhere), which nothing opens.
    bool performDragOperation(const QMimeData& data);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

} // namespace zarvel
