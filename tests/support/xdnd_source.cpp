/*
 * Plays the source side of an XDND drag on its own X connection: it takes the selection, announces
 * the single type text/uri-list, and sends enter, position and drop as client messages. dropUris
 * joins the URIs into one text and hands it to a Source that lives for that one call. Its drop
 * method is the event loop: the target's first status releases the drop, selection requests are
 * served from the text, and the finished message ends the wait. The target's answers gather in one
 * DropOutcome, which is returned even when the loop stops early.
 */
#include "tests/support/xdnd_source.h"

#include "tests/support/selection_reader.h"
#include "tests/support/xcb_reply.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace zarvel::xtest {

namespace {

constexpr uint32_t kXdndVersion = 5;

// Owns the connection and one unmapped window, which names the source in the messages and owns the
// selection. Events are read in two places, serverTime and drop; serverTime discards whatever it
// is not waiting for, so it has to run before the first message of the drag.
class Source {
public:
    Source()
    {
        connection_ = xcb_connect(nullptr, nullptr);
        // xcb_connect returns an object even when it fails, so the error is asked for separately.
        // Leaving here keeps window_ at 0, which ok() reports, and the destructor still
        // disconnects.
        if (xcb_connection_has_error(connection_))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        window_ = xcb_generate_id(connection_);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, -10, -10, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &mask);
        xcb_flush(connection_);
    }
    ~Source()
    {
        if (window_)
            xcb_destroy_window(connection_, window_);
        xcb_disconnect(connection_);
    }

    bool ok() const { return window_ != 0; }

    uint32_t atom(const char* name)
    {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name),
            nullptr));
        return reply ? reply->atom : 0;
    }

    std::string atomName(uint32_t a) { return xtest::atomName(connection_, a); }

    // A server timestamp, taken from the notification of an empty property
    // change, as selection owners must use real times.
    uint32_t serverTime()
    {
        const uint32_t stamp = atom("ZARVEL_XDND_TIME");
        // Appending zero bytes leaves the value as it was, yet the server still sends a
        // PropertyNotify with its time. The window receives it because it was created with the
        // property change mask.
        xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, stamp, XCB_ATOM_STRING, 8,
                            0, nullptr);
        xcb_flush(connection_);
        while (auto* event = xcb_wait_for_event(connection_)) {
            Reply<xcb_generic_event_t> owned(event);
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
                return reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        }
        return XCB_CURRENT_TIME;
    }

    void send(WindowId target, const char* type, const uint32_t (&data)[5])
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = target;
        event.type = atom(type);
        std::memcpy(event.data.data32, data, sizeof data);
        // With an empty event mask the server delivers the event to the client that created the
        // target window, whatever events that client selected.
        xcb_send_event(connection_, 0, target, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

    DropOutcome drop(WindowId target, int x, int y, const std::string& list, Duration timeout)
    {
        DropOutcome outcome;
        const uint32_t selection = atom("XdndSelection");
        const uint32_t uriList = atom("text/uri-list");
        const uint32_t targets = atom("TARGETS");
        const uint32_t copy = atom("XdndActionCopy");
        const uint32_t status = atom("XdndStatus");
        const uint32_t finished = atom("XdndFinished");

        const uint32_t time = serverTime();
        xcb_set_selection_owner(connection_, window_, selection, time);
        // The version sits in the top byte of the second word, 5 << 24 = 0x05000000. Its lowest
        // bit stays 0, which tells the target that the types are all in this message.
        send(target, "XdndEnter", {window_, kXdndVersion << 24, uriList, 0, 0});
        // The root position is packed into one word: x = 300, y = 200 gives 0x012C00C8. The mask
        // keeps the sign bits of a negative y out of the x half.
        send(target, "XdndPosition",
             {window_, 0, uint32_t(x) << 16 | uint32_t(y & 0xffff), time, copy});

        bool dropped = false;
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline && !outcome.finished) {
            // Polling instead of blocking lets the loop notice the deadline when the target stays
            // silent.
            Reply<xcb_generic_event_t> event(xcb_poll_for_event(connection_));
            if (!event) {
                if (xcb_connection_has_error(connection_))
                    break;
                std::this_thread::sleep_for(2ms);
                continue;
            }
            const int type = event->response_type & 0x7f;
            if (type == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event.get());
                // The flag lets only the first status send a drop; later ones neither repeat it
                // nor overwrite the recorded answer.
                if (message->type == status && !dropped) {
                    outcome.statusSeen = true;
                    outcome.statusAccepts = message->data.data32[1] & 1;
                    outcome.statusAction = atomName(message->data.data32[4]);
                    dropped = true;
                    send(target, "XdndDrop", {window_, 0, time, 0, 0});
                } else if (message->type == finished) {
                    outcome.finished = true;
                    outcome.finishedAccepted = message->data.data32[1] & 1;
                    outcome.finishedAction = atomName(message->data.data32[2]);
                }
            } else if (type == XCB_SELECTION_REQUEST) {
                const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event.get());
                answer(*request, list, uriList, targets, outcome);
            }
        }
        return outcome;
    }

private:
    void answer(const xcb_selection_request_event_t& request, const std::string& list,
                uint32_t uriList, uint32_t targets, DropOutcome& outcome)
    {
        // Obsolete requestors may name no property; by convention the target atom then serves as
        // the property name.
        uint32_t property = request.property ? request.property : request.target;
        if (request.target == uriList) {
            outcome.servedType = "text/uri-list";
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                uriList, 8, uint32_t(list.size()), list.data());
        } else if (request.target == targets) {
            const uint32_t offered[] = {targets, uriList};
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_ATOM, 32, 2, offered);
        } else {
            // No property in the reply is how a selection owner refuses a type.
            property = XCB_ATOM_NONE;
        }
        answerSelectionRequest(connection_, request, property);
    }

    xcb_connection_t* connection_ = nullptr;
    uint32_t root_ = 0;
    uint32_t window_ = 0;
};

} // namespace

DropOutcome dropUris(WindowId target, int rootX, int rootY, const std::vector<std::string>& uris,
                     Duration timeout)
{
    Source source;
    if (!source.ok())
        return {};
    // Each URI ends in CRLF, the last one too: a and b become "a\r\nb\r\n".
    std::string list;
    for (const std::string& uri : uris)
        list += uri + "\r\n";
    return source.drop(target, rootX, rootY, list, timeout);
}

} // namespace zarvel::xtest
