/*
 * Finds the border and title bar sizes to expect around a new window and remembers them for the
 * rest of the process. The first lookup with nothing remembered creates an unmapped probe window,
 * asks the window manager about it and polls for the answer. Margins noted from a real window
 * replace whatever is held, and if noted first they spare the probe altogether.
 */
#include "platform/x11/frame_margins.h"

#include "platform/x11/atoms.h"
#include "platform/x11/display.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <chrono>
#include <optional>
#include <thread>

namespace zarvel::platform {

namespace {

std::optional<FrameMargins> learned;

std::optional<FrameMargins> readExtents(xcb_connection_t* connection, xcb_window_t window,
                                        xcb_atom_t extents)
{
    auto cookie = xcb_get_property(connection, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<FrameMargins> result;
    // A property not set yet comes back with format 0, so polling goes on. Four 32-bit values make
    // 16 bytes, in the order left, right, top, bottom: 1, 1, 28, 1 means a title bar 28 pixels
    // high.
    if (reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        result = FrameMargins{int(v[0]), int(v[1]), int(v[2]), int(v[3])};
    }
    free(reply);
    return result;
}

// Asks the window manager which extents it would give a normal window
// (_NET_REQUEST_FRAME_EXTENTS). A window manager without support never
// answers; we wait at most a fifth of a second, once per process.
std::optional<FrameMargins> requestFromWindowManager()
{
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return std::nullopt;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    if (!screen)
        return std::nullopt;

    const xcb_atom_t request = internAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = internAtom(connection, "_NET_FRAME_EXTENTS");
    if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE)
        return std::nullopt;

    const xcb_window_t probe = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = probe;
    message.type = request;
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);

    std::optional<FrameMargins> result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    // Reads at least once, then about every 5 ms. Extents of all zeros still count as an answer
    // and end the wait.
    while (!(result = readExtents(connection, probe, extents))
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    xcb_destroy_window(connection, probe);
    // No reply is awaited after this, so without the flush the destroy request could stay in xcb's
    // buffer.
    xcb_flush(connection);
    return result;
}

} // namespace

FrameMargins knownFrameMargins()
{
    // A failed request is stored as zero margins, so later calls don't wait again.
    if (!learned)
        learned = requestFromWindowManager().value_or(FrameMargins{});
    return *learned;
}

void noteFrameMargins(const FrameMargins& margins)
{
    learned = margins;
}

} // namespace zarvel::platform
