#include "platform/x11/drag_out.h"

#include "platform/x11/image_offer.h"
#include "platform/x11/selection_hold.h"

#include <QDrag>
#include <QWidget>

namespace zarvel::platform {

void dragOut(QWidget* source, QMimeData* data)
{
    auto* drag = new QDrag(source);
    drag->setMimeData(data);
    if (auto* offer = qobject_cast<ImageOffer*>(data))
        holdImageRequests(QByteArrayLiteral("XdndSelection"), offer);
    // The toolkit deletes the drag, and its data, once the target has taken
    // what it wanted, which may be after the drop itself.
    drag->exec(Qt::CopyAction);
}

} // namespace zarvel::platform
