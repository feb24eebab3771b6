/*
 * Owns one X connection and uses round trips to settle what is asynchronous: whether a request
 * succeeded, and which events have arrived.
 */
#include "tests/support/x_event_watch.h"

#include <cstdlib>

namespace zarvel::xtest {

XEventWatch::XEventWatch() : connection_(xcb_connect(nullptr, nullptr)) {}

XEventWatch::~XEventWatch()
{
    xcb_disconnect(connection_);
}

bool XEventWatch::connected() const
{
    return !xcb_connection_has_error(connection_);
}

bool XEventWatch::succeeded(xcb_void_cookie_t request)
{
    xcb_generic_error_t* error = xcb_request_check(connection_, request);
    std::free(error);
    return error == nullptr;
}

void XEventWatch::drain(const std::function<void(const xcb_generic_event_t&)>& take)
{
    // The reply's content is irrelevant. The server sends replies and events in order, so once it
    // is here, earlier events are queued.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        take(*event);
        std::free(event);
    }
}

} // namespace zarvel::xtest
