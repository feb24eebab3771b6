/*
 * Reads a window's state list from the X server into flags, asks for changes to that list by
 * messages to the root window, and holds a callback until a window has been restored. The request
 * only sends: its outcome shows up later as a change of the property, which the property test
 * recognises. The watch makes no X calls itself and depends on its caller to report the sizing and
 * frame after each change.
 */
#include "platform/x11/window_manager_state.h"

#include "platform/x11/atoms.h"
#include "platform/x11/display.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

namespace zarvel::platform {

WindowManagerStates windowManagerStates(uint32_t window)
{
    WindowManagerStates states;
    xcb_connection_t* connection = displayConnection();
    const xcb_atom_t list = knownAtom("_NET_WM_STATE");
    if (!connection || list == XCB_ATOM_NONE)
        return states;
    const std::pair<xcb_atom_t, bool WindowManagerStates::*> named[] = {
        {knownAtom("_NET_WM_STATE_MAXIMIZED_VERT"), &WindowManagerStates::maximizedVertically},
        {knownAtom("_NET_WM_STATE_MAXIMIZED_HORZ"), &WindowManagerStates::maximizedHorizontally},
        {knownAtom("_NET_WM_STATE_FULLSCREEN"), &WindowManagerStates::fullScreen},
        {knownAtom("_NET_WM_STATE_SHADED"), &WindowManagerStates::shaded},
        {knownAtom("_NET_WM_STATE_HIDDEN"), &WindowManagerStates::hidden},
        {knownAtom("_OB_WM_STATE_UNDECORATED"), &WindowManagerStates::undecorated},
    };
    // Lengths here count 32-bit units, so at most 64 atoms are read.
    auto cookie = xcb_get_property(connection, 0, window, list, XCB_ATOM_ATOM, 0, 64);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (!reply)
        return states;
    const auto* listed = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    // The value length is in bytes: 12 bytes are 3 atoms. A window without the property answers
    // with format 0, which counts as an empty list.
    const int count = reply->format == 32 ? xcb_get_property_value_length(reply) / 4 : 0;
    for (int i = 0; i < count; ++i)
        for (const auto& [atom, field] : named)
            if (atom != XCB_ATOM_NONE && listed[i] == atom)
                states.*field = true;
    std::free(reply);
    return states;
}

void requestWindowManagerState(uint32_t window, StateChange change, const char* state)
{
    xcb_connection_t* connection = displayConnection();
    const xcb_atom_t type = knownAtom("_NET_WM_STATE");
    const xcb_atom_t named = knownAtom(state);
    if (!connection || type == XCB_ATOM_NONE || named == XCB_ATOM_NONE)
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return;
    // The source indication says a normal application asks, not a pager.
    constexpr uint32_t fromApplication = 1;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    message.data.data32[0] = static_cast<uint32_t>(change);
    message.data.data32[1] = named;
    message.data.data32[2] = 0;
    message.data.data32[3] = fromApplication;
    // The two substructure masks deliver the message to the client that manages the root's
    // children, the window manager.
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

bool isWindowManagerStatesProperty(uint32_t atom)
{
    // Without the first test, an unset atom would match a property name that could not be
    // resolved.
    return atom != XCB_ATOM_NONE && atom == knownAtom("_NET_WM_STATE");
}

void RestoredWatch::watch(std::function<void()> callback, bool sized, const Rect& frame)
{
    callback_ = std::move(callback);
    // When not sized, a frame kept from a replaced callback stays, so the new one still waits for
    // the restoring resize.
    if (sized)
        sizedFrame_ = frame;
}

void RestoredWatch::look(bool sized, const Rect& frame)
{
    if (!callback_)
        return;
    if (sized) {
        sizedFrame_ = frame;
        return;
    }
    // The state was cleared before the restoring resize arrived; the resize
    // looks again.
    if (sizedFrame_ && frame == *sizedFrame_)
        return;
    // Forgotten so that a later watch is not held up by an old frame.
    sizedFrame_.reset();
    // Taken out first: the callback may end the watch's window.
    std::exchange(callback_, nullptr)();
}

} // namespace zarvel::platform
