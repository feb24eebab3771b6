/*
 * Measures how long a window takes to answer pings, over an X connection of its own. start()
 * connects, looks up the atoms and subscribes to events at the root window before it starts the
 * thread, which sends one ping at a time and waits for its answer before the next. The thread
 * shares its results and the time of the ping in flight with the calling threads under mutex_.
 */
#include "tests/support/ping_watch.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <poll.h>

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

std::unique_ptr<PingWatch> PingWatch::start(uint32_t window)
{
    std::unique_ptr<PingWatch> watch(new PingWatch());
    watch->connection_ = xcb_connect(nullptr, nullptr);
    xcb_connection_t* c = watch->connection_;
    // xcb_connect returns an object even on failure, so the error has to be asked for; the
    // destructor then disconnects it.
    if (xcb_connection_has_error(c))
        return nullptr;
    watch->window_ = window;
    watch->root_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    watch->protocols_ = internAtom(c, "WM_PROTOCOLS");
    watch->ping_ = internAtom(c, "_NET_WM_PING");
    // Answers go to the root window, to those who watch its children.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, watch->root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    // Started last: run() reads the window and the atoms without the lock, so they must be set by
    // now.
    watch->thread_ = std::thread([w = watch.get()] { w->run(); });
    return watch;
}

PingWatch::~PingWatch()
{
    // The thread uses the connection, so it must have ended before the disconnect.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (connection_)
        xcb_disconnect(connection_);
}

void PingWatch::run()
{
    using namespace std::chrono_literals;
    uint32_t serial = 1;
    while (!stop_) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window_;
        event.type = protocols_;
        // The timestamp slot carries our own serial number, to match the answer.
        const uint32_t data[5] = {ping_, serial, window_, 0, 0};
        std::memcpy(event.data.data32, data, sizeof data);
        {
            std::lock_guard lock(mutex_);
            asked_ = std::chrono::steady_clock::now();
            waiting_ = true;
        }
        xcb_send_event(connection_, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
        bool answered = false;
        while (!answered && !stop_) {
            pollfd p{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&p, 1, 20);
            // Empties the whole queue, since events xcb has already read no longer make the
            // descriptor readable.
            while (xcb_generic_event_t* e = xcb_poll_for_event(connection_)) {
                // The top bit marks events sent by a client, as the answer is.
                if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
                    // The answer is our own message sent back with the root as its window.
                    if (m->type == protocols_ && m->data.data32[0] == ping_ && m->data.data32[1] == serial
                        && m->window == root_)
                        answered = true;
                }
                std::free(e);
            }
            if (xcb_connection_has_error(connection_))
                return;
        }
        {
            std::lock_guard lock(mutex_);
            if (answered) {
                ++answers_;
                longest_ = std::max(longest_, std::chrono::steady_clock::now() - asked_);
            }
            waiting_ = false;
        }
        ++serial;
        std::this_thread::sleep_for(10ms);
    }
}

int PingWatch::answers()
{
    std::lock_guard lock(mutex_);
    return answers_;
}

std::chrono::milliseconds PingWatch::longestWait()
{
    std::lock_guard lock(mutex_);
    auto longest = longest_;
    // With 40 ms kept and a ping out for 300 ms, this gives 300 ms.
    if (waiting_)
        longest = std::max(longest, std::chrono::steady_clock::now() - asked_);
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
}

} // namespace zarvel::xtest
