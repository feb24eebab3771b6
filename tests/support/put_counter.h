#pragma once

// Counts the requests that draw into one window and the windows inside it, as
// the X server receives them (the RECORD extension), whichever client sends
// them. The server's own count of
// drawing (DAMAGE) leaves out what falls on covered parts of a window; this
// counts every request sent, seen or not.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>

struct xcb_connection_t;

namespace zarvel::xtest {

class PutCounter {
public:
    // Counts the drawing into X window `window` and the windows inside it,
    // on `display` ($DISPLAY when empty): images put (PutImage, MIT-SHM's
    // ShmPutImage), rectangles filled and areas copied into them. nullptr
    // when the server has no RECORD extension.
    static std::unique_ptr<PutCounter> start(uint32_t window, const std::string& display = {});
    ~PutCounter();
    PutCounter(const PutCounter&) = delete;
    PutCounter& operator=(const PutCounter&) = delete;

    // Drawing requests recorded since start().
    long long puts() const { return puts_.load(std::memory_order_relaxed); }

private:
    PutCounter() = default;
    void run();
    // Whether drawable is the window or inside it; the reader thread's.
    bool inWindow(uint32_t drawable);

    xcb_connection_t* control_ = nullptr;
    xcb_connection_t* data_ = nullptr;
    uint32_t context_ = 0;
    uint32_t window_ = 0;
    std::map<uint32_t, bool> inWindow_;
    std::atomic<long long> puts_{0};
    std::atomic<bool> started_{false};
    std::thread reader_;
};

} // namespace zarvel::xtest
