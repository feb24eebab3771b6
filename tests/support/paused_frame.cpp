/*
 * Sends one space key, polls the window title for up to five seconds until it has the paused form,
 * then parses the number after the prefix: "a.gif (frame 3 of 9)" gives 3.
 */
#include "tests/support/paused_frame.h"

#include <cstdio>

namespace zarvel::xtest {

std::optional<int> pauseAndReadFrame(XSession& x, WindowId w, const std::string& name)
{
    if (!x.sendKeys(w, {"space"}))
        return std::nullopt;
    const std::string prefix = name + " (frame ";
    std::string title;
    if (!waitUntil([&] {
            title = x.title(w).value_or("");
            return title.starts_with(prefix);
        }, 5s))
        return std::nullopt;
    int frame = 0;
    if (std::sscanf(title.c_str() + prefix.size(), "%d", &frame) != 1)
        return std::nullopt;
    return frame;
}

} // namespace zarvel::xtest
