/*
 * Watches one window over its own X connection and counts damage events as frames on a background
 * thread. Setup finds the extension, agrees its version and creates the damage object before the
 * thread starts; from then on the thread does the event handling. The count and the stop flag are
 * atomics, as they cross threads.
 */
#include "bench/support/damage_counter.h"

#include <xcb/damage.h>

#include <poll.h>

#include <cmath>
#include <cstdlib>

namespace zarvel::bench {

std::unique_ptr<DamageCounter> DamageCounter::start(const std::string& display, uint32_t window, double minGapMs)
{
    std::unique_ptr<DamageCounter> counter(new DamageCounter());
    counter->connection_ = xcb_connect(display.c_str(), nullptr);
    // A failed connection is still an object to be freed; the counter's destructor does that on
    // this and the later early returns.
    if (xcb_connection_has_error(counter->connection_))
        return nullptr;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(counter->connection_, &xcb_damage_id);
    if (!extension || !extension->present)
        return nullptr;
    // The server refuses every other request of the extension until the
    // version has been agreed.
    std::free(xcb_damage_query_version_reply(
        counter->connection_,
        xcb_damage_query_version(counter->connection_, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr));
    // The server assigns the extension's event numbers at run time, so the code is an offset from
    // its base.
    counter->notifyEvent_ = uint8_t(extension->first_event + XCB_DAMAGE_NOTIFY);
    counter->minGapMs_ = uint32_t(std::lround(minGapMs));
    counter->damage_ = xcb_generate_id(counter->connection_);
    // One event when the damage goes from empty to not empty; subtracting
    // it re-arms the next.
    xcb_void_cookie_t created = xcb_damage_create_checked(counter->connection_, counter->damage_, window,
                                                          XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    // Waits for the server's answer, so a bad window id fails here and not later among the events.
    if (xcb_generic_error_t* error = xcb_request_check(counter->connection_, created)) {
        std::free(error);
        return nullptr;
    }
    counter->reader_ = std::thread([c = counter.get()] { c->run(); });
    return counter;
}

DamageCounter::~DamageCounter()
{
    // The thread looks at the flag at least after each 100 ms poll. It must be joined before the
    // connection it uses is closed.
    stop_ = true;
    if (reader_.joinable())
        reader_.join();
    if (connection_)
        xcb_disconnect(connection_);
}

void DamageCounter::run()
{
    bool counted = false;
    uint32_t frameStart = 0;
    pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
    while (!stop_.load()) {
        // Empties xcb's own queue before polling: events already read from the socket would not
        // wake poll.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            // The top bit only marks events sent by another client, so it is masked off.
            if ((event->response_type & 0x7f) == notifyEvent_) {
                const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
                xcb_damage_subtract(connection_, damage_, XCB_NONE, XCB_NONE);
                xcb_flush(connection_);
                // Server time in milliseconds; the difference wraps correctly.
                if (!counted || notify->timestamp - frameStart >= minGapMs_) {
                    frames_.fetch_add(1, std::memory_order_relaxed);
                    // Moves only when a frame is counted. With a gap of 10, events at 100, 104 and
                    // 111 count as two frames: 104 joins the first, 111 is 11 after its start.
                    frameStart = notify->timestamp;
                    counted = true;
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection_))
            return;
        ::poll(&fd, 1, 100);
    }
}

} // namespace zarvel::bench
