#include "tests/support/bell_watch.h"

#include <xcb/xcb.h>
// xkb.h names a field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>

namespace zarvel::xtest {

std::unique_ptr<BellWatch> BellWatch::start()
{
    std::unique_ptr<BellWatch> watch(new BellWatch());
    watch->connection_ = xcb_connect(nullptr, nullptr);
    xcb_connection_t* c = watch->connection_;
    if (xcb_connection_has_error(c))
        return nullptr;
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(c, &xcb_xkb_id);
    if (!xkb || !xkb->present)
        return nullptr;
    watch->firstEvent_ = xkb->first_event;
    auto* use = xcb_xkb_use_extension_reply(
        c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
    const bool supported = use && use->supported;
    std::free(use);
    if (!supported)
        return nullptr;
    const xcb_void_cookie_t cookie = xcb_xkb_select_events_checked(
        c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_BELL_NOTIFY, 0,
        XCB_XKB_EVENT_TYPE_BELL_NOTIFY, 0, 0, nullptr);
    if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
        std::free(error);
        return nullptr;
    }
    return watch;
}

BellWatch::~BellWatch()
{
    if (connection_)
        xcb_disconnect(connection_);
}

int BellWatch::count()
{
    // A round trip first: every bell rung before this call has been reported.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if ((event->response_type & 0x7f) == firstEvent_) {
            const auto* xkbEvent = reinterpret_cast<const xcb_xkb_bell_notify_event_t*>(event);
            if (xkbEvent->xkbType == XCB_XKB_BELL_NOTIFY)
                ++bells_;
        }
        std::free(event);
    }
    return bells_;
}

} // namespace zarvel::xtest
