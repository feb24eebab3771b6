#include "platform/x11/drag_out.h"

#include "platform/x11/display.h"
#include "platform/x11/image_offer.h"
#include "platform/x11/selection_hold.h"

#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QWidget>

#include <xcb/xcb.h>

#include <limits>

namespace zarvel::platform {

namespace {

// The most bytes one type of a drag can carry. The toolkit hands a drag's
// data over in a single X request, never in pieces as the clipboard does, and
// a request past the server's limit would cost the application its display
// connection.
qsizetype mostBytesInADrag()
{
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return std::numeric_limits<qsizetype>::max();
    // The request's own header and the property's fields take a few bytes.
    return qsizetype(xcb_get_maximum_request_length(connection)) * 4 - 64;
}

} // namespace

void dragOut(QWidget* source, QMimeData* data)
{
    const qsizetype most = mostBytesInADrag();
    auto* offer = qobject_cast<ImageOffer*>(data);
    if (offer) {
        // Its bytes are not made yet; types that turn out too large are
        // refused when asked for.
        offer->setMostBytes(most);
    } else {
        for (const QString& type : data->formats())
            if (data->data(type).size() > most)
                data->removeFormat(type);
    }
    auto* drag = new QDrag(source);
    drag->setMimeData(data);
    if (offer)
        holdImageRequests(QByteArrayLiteral("XdndSelection"), offer);
    // The toolkit deletes the drag, and its data, once the target has taken
    // what it wanted, which may be after the drop itself.
    drag->exec(Qt::CopyAction);
}

} // namespace zarvel::platform
