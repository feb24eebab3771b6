#pragma once

#include "bench/support/child_process.h"

#include <cstdint>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct xcb_connection_t;

namespace zarvel::bench {

struct WindowSize {
    int width = 0;
    int height = 0;
    uint32_t id = 0; // the X window
};

// A private X server (Xvfb, on a display number it picks itself) with the
// openbox window manager, for one measurement; the destructor stops both.
class XDisplay {
public:
    // nullptr when Xvfb or openbox cannot be started. `logPath` takes their
    // standard error.
    static std::unique_ptr<XDisplay> start(int width, int height, const std::string& logPath);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    const std::string& name() const { return name_; } // for DISPLAY, e.g. ":7"
    pid_t serverPid() const { return server_->pid(); }
    pid_t windowManagerPid() const { return windowManager_->pid(); }

    // The sizes of the client windows the window manager lists
    // (_NET_CLIENT_LIST), without its decorations.
    std::vector<WindowSize> clientWindows();
    // The same windows, without asking for their sizes.
    std::vector<uint32_t> clientIds();
    // A window's title (_NET_WM_NAME).
    std::string title(uint32_t window);
    // The middle of a window's client area, in screen coordinates.
    std::pair<int, int> centre(uint32_t window);
    // The colours (0xRRGGBB) of a rectangle of the screen, row by row; empty
    // when it cannot be read.
    std::vector<uint32_t> pixels(int x, int y, int width, int height);

    // Whether the client of `window` says it answers _NET_WM_PING.
    bool answersPing(uint32_t window);
    // Sends `window` a _NET_WM_PING, as a window manager checks that an
    // application still responds, and returns the seconds until its answer
    // came back; nullopt when none came within `timeout`. The answer comes
    // from the client's event loop, so this is how long a user's input would
    // wait to be looked at.
    std::optional<double> pingSeconds(uint32_t window, std::chrono::duration<double> timeout);

private:
    XDisplay() = default;
    bool windowManagerReady();

    std::string name_;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> windowManager_;
    xcb_connection_t* connection_ = nullptr;
};

} // namespace zarvel::bench
