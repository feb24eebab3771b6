#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

struct xcb_connection_t;

namespace zarvel::xtest {

// Asks a client window, as a window manager does, whether its application
// still answers (_NET_WM_PING), over and over on a thread of its own, and
// keeps the longest wait for an answer. The toolkit answers on the main
// thread, so the longest wait is the longest the main thread was held up
// (plus the round trip).
class PingWatch {
public:
    // nullptr when there is no X server on $DISPLAY.
    static std::unique_ptr<PingWatch> start(uint32_t window);
    ~PingWatch();
    PingWatch(const PingWatch&) = delete;
    PingWatch& operator=(const PingWatch&) = delete;

    // Answers received so far, and the longest wait for one, counting a
    // ping still unanswered by how long it has waited.
    int answers();
    std::chrono::milliseconds longestWait();

private:
    PingWatch() = default;
    void run();

    xcb_connection_t* connection_ = nullptr;
    uint32_t window_ = 0;
    uint32_t root_ = 0;
    uint32_t protocols_ = 0;
    uint32_t ping_ = 0;
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    int answers_ = 0;
    std::chrono::steady_clock::duration longest_{};
    std::chrono::steady_clock::time_point asked_{};
    bool waiting_ = false;
    std::thread thread_;
};

} // namespace zarvel::xtest
