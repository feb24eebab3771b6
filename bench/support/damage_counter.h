#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace zarvel::bench {

// Counts the frames a window really received, as its X server saw them
// (the DAMAGE extension): whatever the viewer believes it showed, only
// drawing that reached the window counts. A frame may reach the server as
// several requests (one per rectangle, or in chunks); drawing that starts
// less than `minGapMs` of server time after the previous frame began counts
// as part of it, so a viewer that catches up with two frames at once is
// counted once, never flattered.
class DamageCounter {
public:
    // nullptr when the display or the extension is missing.
    static std::unique_ptr<DamageCounter> start(const std::string& display, uint32_t window, double minGapMs);
    ~DamageCounter();
    DamageCounter(const DamageCounter&) = delete;
    DamageCounter& operator=(const DamageCounter&) = delete;

    long long frames() const { return frames_.load(std::memory_order_relaxed); }

private:
    DamageCounter() = default;
    void run();

    xcb_connection_t* connection_ = nullptr;
    uint32_t damage_ = 0;
    uint8_t notifyEvent_ = 0;
    uint32_t minGapMs_ = 0;
    std::atomic<long long> frames_{0};
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

} // namespace zarvel::bench
