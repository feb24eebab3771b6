#pragma once

#include <functional>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace zarvel::platform {

// The toolkit's own connection to the X server; nullptr before the toolkit
// has started and on any other platform than X11.
xcb_connection_t* displayConnection();

// Before the toolkit starts: why it could not show windows, as one line for
// the terminal ("cannot open display :9"), or nothing when the X display
// opens (or another platform than X11 was chosen). The toolkit ends the
// process on the spot when it has no display, which would leave the channel
// behind.
std::optional<std::string> displayProblem();

// Runs `task` on the main thread once the input the X server had sent when
// this was called has been handled. A key that quits, pressed just before a
// launch handed its files over, then takes effect first, and the launch is
// not told its files are open in an instance that is going away.
void afterPendingInput(std::function<void()> task);

} // namespace zarvel::platform
