/*
 * Counts bells through the XKB extension on an event connection of its own. start() must negotiate
 * XKB and select bell events before count() has anything to find; count() then drains the events
 * that have arrived and adds them to a running total.
 */
#include "tests/support/bell_watch.h"

// xkb.h names a field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>

namespace zarvel::xtest {

std::unique_ptr<BellWatch> BellWatch::start()
{
    std::unique_ptr<BellWatch> watch(new BellWatch());
    xcb_connection_t* c = watch->events_.connection();
    if (!watch->events_.connected())
        return nullptr;
    // This reply belongs to the connection and must not be freed, unlike the one from
    // use_extension below.
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(c, &xcb_xkb_id);
    if (!xkb || !xkb->present)
        return nullptr;
    watch->firstEvent_ = xkb->first_event;
    // The server expects this handshake before a client's other XKB requests.
    auto* use = xcb_xkb_use_extension_reply(
        c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
    const bool supported = use && use->supported;
    std::free(use);
    if (!supported)
        return nullptr;
    if (!watch->events_.succeeded(xcb_xkb_select_events_checked(c, XCB_XKB_ID_USE_CORE_KBD,
                                                                XCB_XKB_EVENT_TYPE_BELL_NOTIFY, 0,
                                                                XCB_XKB_EVENT_TYPE_BELL_NOTIFY, 0, 0, nullptr)))
        return nullptr;
    return watch;
}

int BellWatch::count()
{
    events_.drain([this](const xcb_generic_event_t& event) {
        // The top bit only marks events sent by a client, so it is masked off. XKB events share
        // one event code; xkbType tells them apart.
        if ((event.response_type & 0x7f) == firstEvent_
            && reinterpret_cast<const xcb_xkb_bell_notify_event_t&>(event).xkbType == XCB_XKB_BELL_NOTIFY)
            ++bells_;
    });
    return bells_;
}

} // namespace zarvel::xtest
