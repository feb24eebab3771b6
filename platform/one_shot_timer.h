#pragma once

#include <functional>
#include <memory>

class QTimer;

namespace zarvel::platform {

// A precise one-shot timer on the main thread. It keeps firing while menus are
// open or windows move, since Qt's timers run in every nested event loop.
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
    bool isPending() const;

private:
    std::unique_ptr<QTimer> timer_;
    std::function<void()> action_;
};

} // namespace zarvel::platform
