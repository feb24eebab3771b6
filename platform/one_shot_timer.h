#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace zarvel::platform {

// A precise one-shot timer on the main thread. It keeps firing while menus are
// open or windows move, since the main thread's event loop watches it in
// every nested loop too.
class OneShotTimer {
public:
    OneShotTimer();
    ~OneShotTimer();
    OneShotTimer(const OneShotTimer&) = delete;
    OneShotTimer& operator=(const OneShotTimer&) = delete;

    // Schedules the action once after the interval, replacing any pending one.
    void schedule(double seconds, std::function<void()> action);
    // The pending action never runs and is released; harmless when none is pending.
    void invalidate();
    bool isPending() const { return pending_; }

private:
    void fired();

    int fd_ = -1;
    bool pending_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> action_;
};

} // namespace zarvel::platform
