#pragma once

#include "tests/support/x_session.h"

#include <optional>
#include <string>

namespace zarvel::xtest {

// Presses space in the window of the GIF named `name` and waits until its
// title shows it paused, "name (frame N of M)"; N, or nullopt when it did not
// pause.
std::optional<int> pauseAndReadFrame(XSession& x, WindowId w, const std::string& name);

} // namespace zarvel::xtest
