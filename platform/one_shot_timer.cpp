#include "platform/one_shot_timer.h"

#include <QTimer>

#include <cmath>

namespace zarvel::platform {

OneShotTimer::OneShotTimer() : timer_(std::make_unique<QTimer>())
{
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] {
        // Moved out first: the action may schedule the timer again.
        auto action = std::move(action_);
        action_ = nullptr;
        if (action)
            action();
    });
}

OneShotTimer::~OneShotTimer() = default;

void OneShotTimer::schedule(double seconds, std::function<void()> action)
{
    action_ = std::move(action);
    // Qt timers count whole milliseconds. Rounding to the nearest keeps the mean
    // error near zero; rounding up would make every frame late by half a
    // millisecond on average, and lateness is never made up.
    const double ms = std::round(std::max(0.0, seconds) * 1000.0);
    timer_->start(static_cast<int>(std::min(ms, 2147483647.0)));
}

void OneShotTimer::invalidate()
{
    timer_->stop();
    action_ = nullptr;
}

bool OneShotTimer::isPending() const
{
    return timer_->isActive();
}

} // namespace zarvel::platform
