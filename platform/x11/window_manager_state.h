#pragma once

#include "platform/x11/geometry.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace zarvel::platform {

// What the window manager's own list of a top-level window's states
// (_NET_WM_STATE) says. The toolkit follows only both-way maximising and full
// screen; the list also tells one-way maximising (as tiling to half the
// screen is, under window managers that say so at all), shading, and the
// window manager's undecorated state.
struct WindowManagerStates {
    bool maximizedVertically = false;
    bool maximizedHorizontally = false;
    bool fullScreen = false;
    bool shaded = false;
    bool hidden = false;
    bool undecorated = false;

    // Maximised either way, or full screen: the window's size is the window
    // manager's.
    bool sizesTheWindow() const { return maximizedVertically || maximizedHorizontally || fullScreen; }
    // The frame margins are not those of a usual window.
    bool changesDecorations() const { return sizesTheWindow() || shaded || hidden || undecorated; }
};

// The states listed for X window `window`, in one round trip; none without
// an X display or before the window exists on the server.
WindowManagerStates windowManagerStates(uint32_t window);

// How a state is to change.
enum class StateChange : uint32_t { remove = 0, add = 1, toggle = 2 };

// Asks the window manager to change state `state` (as "_NET_WM_STATE_ABOVE")
// of the mapped top-level X window `window`, as a client does (EWMH: a
// _NET_WM_STATE message to the root window). A toggle goes by the window
// manager's own list, so it also follows what the user changed through the
// window manager's menu. Nothing without an X display.
void requestWindowManagerState(uint32_t window, StateChange change, const char* state);

// Whether a change of the property `atom` on a window can change its states.
bool isWindowManagerStatesProperty(uint32_t atom);

// Waits for a window sized by the window manager (maximised, tiled, full
// screen) to be restored and to stand in the frame it was restored to. The
// state is cleared and the restoring resize arrives as separate events, and
// the state can go first: restored with the frame it had while sized, the
// window is not there yet.
class RestoredWatch {
public:
    // Runs `callback` once the window is seen restored (by look()); replaces
    // a callback still waiting. `sized` and `frame` are the window's now.
    void watch(std::function<void()> callback, bool sized, const Rect& frame);
    bool isWaiting() const { return bool(callback_); }
    // The window's state or size may have changed: its sizing and frame now.
    void look(bool sized, const Rect& frame);

private:
    std::function<void()> callback_;
    // The frame the window manager last gave while sizing the window.
    std::optional<Rect> sizedFrame_;
};

} // namespace zarvel::platform
