/*
 * Drives a selection transfer from the requestor's side as a small state machine fed by X events.
 * The SelectionTransfer constructor sends the request; after that take() alone advances the state,
 * whether the events are pumped by answered(), which never blocks, or by receive(), which polls
 * until the transfer is done or the deadline passes. Content that comes whole ends the transfer at
 * the first answer, while INCR content is gathered piece by piece until an empty one. PasteClient
 * supplies the connection and window this needs, and answerSelectionRequest is the owner's side of
 * the same exchange.
 */
#include "tests/support/selection_reader.h"
#include "tests/support/xcb_reply.h"

#include <cstdlib>
#include <thread>

namespace zarvel::xtest {

xcb_atom_t internAtom(xcb_connection_t* connection, const std::string& name)
{
    // With only_if_exists at 0 the server creates an atom it does not know yet, so an unknown name
    // still yields a usable atom.
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::string atomName(xcb_connection_t* connection, xcb_atom_t atom)
{
    Reply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
    if (!reply)
        return {};
    // The name in the reply has no terminating zero, hence the explicit length.
    return std::string(xcb_get_atom_name_name(reply.get()), size_t(xcb_get_atom_name_name_length(reply.get())));
}

void answerSelectionRequest(xcb_connection_t* connection, const xcb_selection_request_event_t& request,
                            xcb_atom_t property)
{
    // The requestor recognises its answer by these echoed fields; take() below, for one, ignores a
    // notify whose requestor or target differs from its own.
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(connection);
}

SelectionTransfer::SelectionTransfer(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t selection,
                                     xcb_atom_t target, xcb_timestamp_t time)
    : connection_(connection), window_(window), target_(target),
      property_(internAtom(connection, "ZARVEL_PASTE")), incr_(internAtom(connection, "INCR"))
{
    // Deleted before asking, so that what an earlier transfer left in the property cannot be read
    // as this one's content. The property's name is fixed, so transfers into one window must not
    // overlap.
    xcb_delete_property(connection_, window_, property_);
    xcb_convert_selection(connection_, window_, selection, target, property_, time);
    xcb_flush(connection_);
}

// The whole property, deleted once read: deleting it is what asks an
// incremental owner for the next piece.
std::optional<std::string> SelectionTransfer::takeProperty(xcb_atom_t* type)
{
    std::string bytes;
    // GetProperty counts offset and length in 4-byte units, so each round reads up to 4 MiB. A
    // property of 10 MiB takes three rounds, at offsets 0, 1048576 and 2097152. While bytes
    // remain, a round is full and its length divides by 4 exactly.
    uint32_t offset = 0; // in 32-bit units
    for (;;) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, offset, 1 << 20),
            nullptr));
        if (!reply)
            return std::nullopt;
        *type = reply->type;
        const int length = xcb_get_property_value_length(reply.get());
        bytes.append(static_cast<const char*>(xcb_get_property_value(reply.get())), size_t(length));
        offset += uint32_t(length) / 4;
        if (reply->bytes_after == 0)
            break;
    }
    // Only after the last round: with an incremental owner, deleting earlier would lose the rest
    // of the current piece.
    xcb_delete_property(connection_, window_, property_);
    xcb_flush(connection_);
    return bytes;
}

void SelectionTransfer::take(const xcb_generic_event_t& event)
{
    // The top bit marks events sent by a client with SendEvent, as a SelectionNotify is; without
    // the mask 31 would arrive as 159 and match nothing.
    const int type = event.response_type & 0x7f;
    if (type == XCB_SELECTION_NOTIFY && !answered_) {
        const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
        if (notify.requestor != window_ || notify.target != target_)
            return;
        answered_ = true;
        xcb_atom_t kind = XCB_ATOM_NONE;
        std::optional<std::string> bytes;
        // No property means the owner refused; a property that cannot be read ends the transfer
        // the same way.
        if (notify.property == XCB_ATOM_NONE || !(bytes = takeProperty(&kind))) {
            refused_ = done_ = true;
            return;
        }
        // The value of an INCR property is not content, so bytes is dropped here. takeProperty()
        // has already deleted the property, which tells the owner to send the first piece.
        if (kind == incr_)
            incremental_ = true; // the pieces follow, each announced by a new value
        else
            content_ = std::move(*bytes), done_ = true;
    } else if (type == XCB_PROPERTY_NOTIFY && incremental_ && !done_) {
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        // Our own deletions raise property events too, with the state "deleted"; only a new value
        // carries a piece.
        if (notify.window != window_ || notify.atom != property_ || notify.state != XCB_PROPERTY_NEW_VALUE)
            return;
        xcb_atom_t kind = XCB_ATOM_NONE;
        auto piece = takeProperty(&kind);
        if (!piece)
            refused_ = done_ = true;
        else if (piece->empty())
            done_ = true; // an empty piece ends the transfer
        else
            content_ += *piece;
    }
}

bool SelectionTransfer::answered()
{
    // Stops as soon as the answer is in and leaves later events queued for receive(), which
    // carries on from the same state.
    while (!answered_) {
        Reply<xcb_generic_event_t> event(xcb_poll_for_event(connection_));
        if (!event)
            break;
        take(*event);
    }
    return answered_;
}

std::optional<std::string> SelectionTransfer::receive(std::chrono::milliseconds timeout)
{
    // One deadline for the whole transfer, however many pieces it has.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done_) {
        Reply<xcb_generic_event_t> event(xcb_poll_for_event(connection_));
        if (event) {
            take(*event);
            continue;
        }
        // Looked at only once the queue is empty, so events that have already arrived are still
        // used after the deadline.
        if (xcb_connection_has_error(connection_) || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (refused_)
        return std::nullopt;
    return content_;
}

std::unique_ptr<PasteClient> PasteClient::connect(const std::string& display)
{
    std::unique_ptr<PasteClient> client(new PasteClient());
    client->connection_ = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    // window_ is still 0 here, so the destructor just disconnects.
    if (xcb_connection_has_error(client->connection_))
        return nullptr;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(client->connection_)).data;
    client->window_ = xcb_generate_id(client->connection_);
    // Without property events the pieces of an incremental transfer would go unnoticed and
    // receive() would run into its timeout.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(client->connection_, XCB_COPY_FROM_PARENT, client->window_, screen->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    client->clipboard_ = internAtom(client->connection_, "CLIPBOARD");
    return client;
}

PasteClient::~PasteClient()
{
    if (window_)
        xcb_destroy_window(connection_, window_);
    xcb_disconnect(connection_);
}

// The transfer uses this client's connection and window, so it must not outlive the client.
SelectionTransfer PasteClient::request(const std::string& target)
{
    return SelectionTransfer(connection_, window_, clipboard_, internAtom(connection_, target));
}

std::optional<std::string> PasteClient::paste(const std::string& target, std::chrono::milliseconds timeout)
{
    return request(target).receive(timeout);
}

} // namespace zarvel::xtest
