#pragma once

#include <xcb/xcb.h>

#include <functional>

namespace zarvel::xtest {

// A connection of its own to the X server of $DISPLAY, for a watch that
// collects events of one kind from its start on: a connection that only the
// watch reads sees every event it asked for, and no other.
class XEventWatch {
public:
    XEventWatch();
    ~XEventWatch();
    XEventWatch(const XEventWatch&) = delete;
    XEventWatch& operator=(const XEventWatch&) = delete;

    xcb_connection_t* connection() const { return connection_; }
    bool connected() const;
    // Whether a checked request (such as the one asking for the events) was
    // carried out.
    bool succeeded(xcb_void_cookie_t request);
    // After a round trip, so that every event caused before this call has
    // arrived, hands each event waiting to `take`.
    void drain(const std::function<void(const xcb_generic_event_t&)>& take);

private:
    xcb_connection_t* connection_;
};

} // namespace zarvel::xtest
