#pragma once

// A drop target of our own for end-to-end tests: another X client's window
// that takes drags with the XDND protocol (version 5), as a file manager or
// an image editor does, and on a drop reads the data as the types it wants.

#include "tests/support/x_session.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zarvel::xtest {

struct TakenDrop {
    std::vector<std::string> offeredTypes;                   // as the source listed them
    std::map<std::string, std::optional<std::string>> data;  // each wanted type offered; nullopt if refused
};

class XdndTarget {
public:
    // A window at `area` (root coordinates), kept out of the window manager's
    // hands so it stays exactly there, above the others. `wanted` empty: every
    // type the drag offers, one after another, as a target trying each would.
    // nullptr when no X server answers.
    static std::unique_ptr<XdndTarget> start(XRect area, std::vector<std::string> wanted);
    ~XdndTarget();
    XdndTarget(const XdndTarget&) = delete;
    XdndTarget& operator=(const XdndTarget&) = delete;

    // The next drop's data, once read and the drop finished; nullopt if none
    // came within `timeout`.
    std::optional<TakenDrop> waitForDrop(Duration timeout);

    struct State;

private:
    XdndTarget() = default;
    std::shared_ptr<State> state_;
};

// Presses the first pointer button at (fromX, fromY), moves to (toX, toY) in
// steps, as a hand would, and releases it there: a real drag through the X
// server (xdotool). Root coordinates.
bool dragPointer(int fromX, int fromY, int toX, int toY);

} // namespace zarvel::xtest
