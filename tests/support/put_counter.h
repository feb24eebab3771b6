#pragma once

// Counts the requests by which one X client draws into its windows, as the
// X server receives them (the RECORD extension). The server's own count of
// drawing (DAMAGE) leaves out what falls on covered parts of a window; this
// counts every request sent, seen or not.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

struct xcb_connection_t;

namespace zarvel::xtest {

class PutCounter {
public:
    // Counts the drawing of the client that made X window `window`, on
    // `display` ($DISPLAY when empty): images put (PutImage, MIT-SHM's
    // ShmPutImage), rectangles filled and areas copied. nullptr when the
    // server has no RECORD extension or the window is unknown.
    static std::unique_ptr<PutCounter> start(uint32_t window, const std::string& display = {});
    ~PutCounter();
    PutCounter(const PutCounter&) = delete;
    PutCounter& operator=(const PutCounter&) = delete;

    // Drawing requests recorded since start().
    long long puts() const { return puts_.load(std::memory_order_relaxed); }

private:
    PutCounter() = default;
    void run();

    xcb_connection_t* control_ = nullptr;
    xcb_connection_t* data_ = nullptr;
    uint32_t context_ = 0;
    std::atomic<long long> puts_{0};
    std::atomic<bool> started_{false};
    std::thread reader_;
};

} // namespace zarvel::xtest
