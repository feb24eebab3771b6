/*
 * Rebuilds texts that are broadcast in 20-byte client messages. start() resolves the two message
 * types before it listens on the root window; messages() then drains the connection, joins pieces
 * by sending window and returns the texts finished since the start, so later calls repeat earlier
 * results.
 */
#include "tests/support/startup_watch.h"

#include <cstdlib>
#include <cstring>

namespace zarvel::xtest {

namespace {

uint32_t internAtom(xcb_connection_t* c, const char* name)
{
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const uint32_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}

} // namespace

std::unique_ptr<StartupWatch> StartupWatch::start()
{
    std::unique_ptr<StartupWatch> watch(new StartupWatch());
    xcb_connection_t* c = watch->events_.connection();
    if (!watch->events_.connected())
        return nullptr;
    watch->begin_ = internAtom(c, "_NET_STARTUP_INFO_BEGIN");
    watch->more_ = internAtom(c, "_NET_STARTUP_INFO");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The messages go to clients that listen for property changes on the root.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The checked request waits for the server, so messages sent after start() returns are not
    // missed.
    if (!watch->events_.succeeded(xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask)))
        return nullptr;
    return watch;
}

std::vector<std::string> StartupWatch::messages()
{
    events_.drain([this](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return;
        const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
        if (message.format != 8 || (message.type != begin_ && message.type != more_))
            return;
        std::string& text = partial_[message.window];
        // A new beginning discards an unfinished text from the same window.
        if (message.type == begin_)
            text.clear();
        const char* bytes = reinterpret_cast<const char*>(message.data.data8);
        // A NUL within the 20 bytes ends the text: 45 bytes come as 20, 20 and 5, while 40 bytes
        // need a third piece that starts with NUL.
        const size_t length = strnlen(bytes, 20);
        text.append(bytes, length);
        if (length < 20) {
            complete_.push_back(text);
            partial_.erase(message.window);
        }
    });
    return complete_;
}

} // namespace zarvel::xtest
