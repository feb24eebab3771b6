/*
 * Sits between the X server and the toolkit so that a request for image bytes is answered only
 * once they are ready. holdImageRequests ties an offer to a selection in the one SelectionHold,
 * whose event filter sees incoming requests before the toolkit does. A request goes one of three
 * ways: on to the toolkit, refused at once, or copied into held_ and swallowed. When the offer
 * reports an encoding, a held request with nothing left to wait for is sent again as an X event,
 * so it passes through the same filter a second time and then reaches the toolkit.
 */
#include "platform/x11/selection_hold.h"

#include "platform/x11/display.h"
#include "platform/x11/image_offer.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>

#include <xcb/xcb.h>

#include <array>
#include <cstring>
#include <map>
#include <vector>

namespace zarvel::platform {

namespace {

// X events travel in 32 bytes; a selection request uses 28 of them.
using EventBytes = std::array<char, 32>;

class SelectionHold : public QAbstractNativeEventFilter {
public:
    explicit SelectionHold(xcb_connection_t* connection) : connection_(connection)
    {
        // All names are asked for before the first reply is read, so the lookups share about one
        // round trip to the server instead of costing one each.
        const QStringList& types = ImageOffer::servedTypes();
        std::vector<xcb_intern_atom_cookie_t> cookies;
        for (const QString& type : types)
            cookies.push_back(intern(type.toLatin1()));
        const auto multiple = intern("MULTIPLE");
        for (size_t i = 0; i < cookies.size(); ++i)
            if (const xcb_atom_t atom = reply(cookies[i]))
                typeOfAtom_[atom] = types[qsizetype(i)];
        multiple_ = reply(multiple);
        // The toolkit serves the X type PIXMAP as PPM bytes.
        const QString ppm = QStringLiteral("image/ppm");
        if (types.contains(ppm))
            typeOfAtom_[XCB_ATOM_PIXMAP] = ppm;
    }

    void hold(const QByteArray& selection, ImageOffer* offer)
    {
        const xcb_atom_t atom = reply(intern(selection));
        if (atom == XCB_ATOM_NONE)
            return;
        offers_[atom] = offer;
        // The raw pointer stays valid in release because this connection ends with the offer. In
        // refuse the offer is already being destroyed, so there the pointer may only be compared,
        // not followed.
        QObject::connect(offer, &ImageOffer::encoded, offer, [this, offer] { release(offer); });
        QObject::connect(offer, &QObject::destroyed, qApp, [this, offer] { refuse(offer); });
    }

    // The application quits: every request still waiting is refused, and
    // from here on so is every request for bytes not ready, which nothing
    // would encode in time (a clipboard manager saving the clipboard takes
    // what is ready).
    void quit()
    {
        quitting_ = true;
        for (const Held& held : held_)
            sendRefusal(held.request);
        held_.clear();
        xcb_flush(connection_);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        // The message may be cast to an xcb event only under this type name.
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks events that came through SendEvent. Without the mask, the requests
        // release sends again would not be recognised here.
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
            return false;
        const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
        const auto found = offers_.find(request->selection);
        // An entry whose offer was deleted stays in the map as a null QPointer, and its requests
        // are left to the toolkit.
        if (found == offers_.end() || !found->second)
            return false;
        ImageOffer* offer = found->second;
        if (request->target == XCB_ATOM_BITMAP) {
            // A depth-1 pixmap of the server's, which the toolkit answers
            // with no data at all: better refused.
            EventBytes bytes{};
            std::memcpy(bytes.data(), request, sizeof(*request));
            sendRefusal(bytes);
            xcb_flush(connection_);
            return true;
        }
        QStringList waiting;
        bool fits = true;
        // Runs through all targets without stopping early, since `waiting` must name each type not
        // ready yet. Targets that are not image types are skipped.
        for (xcb_atom_t target : targetsOf(*request)) {
            const auto type = typeOfAtom_.find(target);
            if (type == typeOfAtom_.end())
                continue;
            // After quit nothing may be added to held_, so only what the offer can hand over now
            // counts.
            if (quitting_)
                fits = fits && offer->fits(type->second);
            else if (!offer->prepare(type->second))
                waiting.append(type->second);
            else
                fits = fits && offer->fits(type->second);
        }
        EventBytes bytes{};
        std::memcpy(bytes.data(), request, sizeof(*request));
        // Tested before `fits`: a held request comes through this filter again, and its size is
        // judged then. The bytes are copied because the event does not outlive this call.
        if (!waiting.isEmpty()) {
            held_.push_back({bytes, offer, waiting});
            return true;
        }
        // One type that does not fit refuses the whole request, even a MULTIPLE with other
        // targets.
        if (!fits) {
            sendRefusal(bytes);
            xcb_flush(connection_);
            return true;
        }
        return false;
    }

private:
    // A swallowed request; its requestor hears nothing until release, refuse or quit takes it out
    // of held_.
    struct Held {
        EventBytes request;
        ImageOffer* offer;
        QStringList waiting;
    };

    xcb_intern_atom_cookie_t intern(const QByteArray& name)
    {
        return xcb_intern_atom(connection_, 0, uint16_t(name.size()), name.constData());
    }

    // Waits for the server's answer; a failed lookup gives XCB_ATOM_NONE.
    xcb_atom_t reply(xcb_intern_atom_cookie_t cookie)
    {
        xcb_intern_atom_reply_t* answer = xcb_intern_atom_reply(connection_, cookie, nullptr);
        const xcb_atom_t atom = answer ? answer->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(answer);
        return atom;
    }

    // The targets a request asks for: its one target, or for MULTIPLE the
    // targets of the pairs in the requestor's property.
    std::vector<xcb_atom_t> targetsOf(const xcb_selection_request_event_t& request)
    {
        if (request.target != multiple_ || multiple_ == XCB_ATOM_NONE)
            return {request.target};
        std::vector<xcb_atom_t> targets;
        auto cookie = xcb_get_property(connection_, 0, request.requestor, request.property,
                                       XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
        xcb_get_property_reply_t* pairs = xcb_get_property_reply(connection_, cookie, nullptr);
        if (pairs && pairs->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(pairs));
            // The length is in bytes: 16 bytes are 4 atoms, two pairs of target and property, so
            // atoms 0 and 2 are taken. An odd atom at the end is ignored.
            const int count = xcb_get_property_value_length(pairs) / 4;
            for (int i = 0; i + 1 < count; i += 2)
                targets.push_back(atoms[i]);
        }
        free(pairs);
        return targets;
    }

    // Requests of `offer` that wait for nothing more go back to the toolkit:
    // sent to the owner window as they came, they are answered like any other.
    void release(ImageOffer* offer)
    {
        bool sent = false;
        for (auto it = held_.begin(); it != held_.end();) {
            if (it->offer == offer) {
                // With two types waiting and one now ready, the list shrinks to one and the
                // request stays held until a later signal.
                it->waiting.removeIf([offer](const QString& type) { return offer->prepare(type); });
                if (it->waiting.isEmpty()) {
                    const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(it->request.data());
                    xcb_send_event(connection_, 0, request->owner, XCB_EVENT_MASK_NO_EVENT, it->request.data());
                    sent = true;
                    it = held_.erase(it);
                    continue;
                }
            }
            ++it;
        }
        if (sent)
            xcb_flush(connection_);
    }

    void refuse(ImageOffer* offer)
    {
        for (auto it = held_.begin(); it != held_.end();) {
            if (it->offer == offer) {
                sendRefusal(it->request);
                it = held_.erase(it);
            } else {
                ++it;
            }
        }
        xcb_flush(connection_);
    }

    // A notify with property None is how X tells a requestor that the conversion failed. It is
    // only queued here; the caller flushes.
    void sendRefusal(const EventBytes& bytes)
    {
        const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(bytes.data());
        // xcb_send_event reads a full 32 bytes, more than the notify struct fills, so the rest
        // must exist and be zero.
        EventBytes answer{};
        auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(answer.data());
        notify->response_type = XCB_SELECTION_NOTIFY;
        notify->time = request->time;
        notify->requestor = request->requestor;
        notify->selection = request->selection;
        notify->target = request->target;
        notify->property = XCB_ATOM_NONE;
        xcb_send_event(connection_, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, answer.data());
    }

    xcb_connection_t* connection_;
    std::map<xcb_atom_t, QString> typeOfAtom_;
    xcb_atom_t multiple_ = XCB_ATOM_NONE;
    std::map<xcb_atom_t, QPointer<ImageOffer>> offers_;
    std::vector<Held> held_;
    bool quitting_ = false;
};

// Made on the first call, which needs qApp to exist; the result is kept, even a null one where
// there is no X connection.
SelectionHold* installedHold()
{
    static SelectionHold* hold = [] () -> SelectionHold* {
        xcb_connection_t* connection = displayConnection();
        if (!connection)
            return nullptr;
        auto* made = new SelectionHold(connection);
        qApp->installNativeEventFilter(made);
        // Nobody is left waiting for an encoding that will not finish.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [made] { made->quit(); });
        return made;
    }();
    return hold;
}

} // namespace

void holdImageRequests(const QByteArray& selection, ImageOffer* offer)
{
    if (SelectionHold* hold = installedHold())
        hold->hold(selection, offer);
}

} // namespace zarvel::platform
