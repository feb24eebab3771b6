#pragma once

#include "tests/support/x_event_watch.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zarvel::xtest {

// Collects the startup-notification messages that clients broadcast on the
// root window of $DISPLAY from the watch's start on (freedesktop startup
// notification: "new: ID=…", "remove: ID=…", sent in pieces of 20 bytes as
// _NET_STARTUP_INFO_BEGIN and _NET_STARTUP_INFO client messages).
class StartupWatch {
public:
    // nullptr when there is no X server.
    static std::unique_ptr<StartupWatch> start();

    // The complete messages received so far, in order.
    std::vector<std::string> messages();

private:
    StartupWatch() = default;
    XEventWatch events_;
    uint32_t begin_ = 0;
    uint32_t more_ = 0;
    // Messages still being assembled, by the window that sends them.
    std::map<uint32_t, std::string> partial_;
    std::vector<std::string> complete_;
};

} // namespace zarvel::xtest
