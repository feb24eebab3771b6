#pragma once

#include <cstdint>
#include <functional>

namespace zarvel::platform {

// A precise one-shot timer on the main thread. It keeps firing while menus are
// open or windows move, since the main thread's event loop watches it in
// every nested loop too.
//
// All timers of the process share one kernel timer armed for the earliest
// deadline (TimerSource), so hundreds of windows cost one descriptor, not
// one each.
class OneShotTimer {
public:
    OneShotTimer() = default;
    ~OneShotTimer();
    OneShotTimer(const OneShotTimer&) = delete;
    OneShotTimer& operator=(const OneShotTimer&) = delete;

    // Schedules the action once after the interval, replacing any pending one.
    void schedule(double seconds, std::function<void()> action);
    // The pending action never runs and is released; harmless when none is pending.
    void invalidate();
    bool isPending() const { return pending_; }
    // The interval the pending action was scheduled with, in seconds.
    double armedInterval() const { return interval_; }

private:
    friend class TimerSource;

    bool pending_ = false;
    double interval_ = 0;
    // Where this timer stands among all pending ones: its deadline on the
    // monotonic clock and a sequence number that orders equal deadlines.
    int64_t dueNanoseconds_ = 0;
    uint64_t ticket_ = 0;
    std::function<void()> action_;
};

} // namespace zarvel::platform
