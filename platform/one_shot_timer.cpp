#include "platform/one_shot_timer.h"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>

namespace zarvel::platform {

// Qt's own timers count whole milliseconds. A frame shown up to a millisecond
// off each time adds up, since lateness is never made up: at 50 frames a
// second that alone costs a few percent of the rate. A timerfd keeps
// nanoseconds on the same monotonic clock.

OneShotTimer::OneShotTimer() : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
{
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { fired(); });
}

OneShotTimer::~OneShotTimer()
{
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

void OneShotTimer::fired()
{
    uint64_t expirations = 0;
    // A wake-up left over from a timer since invalidated or re-armed finds
    // nothing to read: not ours to act on.
    if (::read(fd_, &expirations, sizeof expirations) != sizeof expirations)
        return;
    pending_ = false;
    // Moved out first: the action may schedule the timer again.
    auto action = std::move(action_);
    action_ = nullptr;
    if (action)
        action();
}

void OneShotTimer::schedule(double seconds, std::function<void()> action)
{
    action_ = std::move(action);
    const double s = std::max(seconds, 0.0);
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(s);
    spec.it_value.tv_nsec = static_cast<long>((s - std::floor(s)) * 1e9);
    // All zeros would disarm the timer instead of firing at once.
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
        spec.it_value.tv_nsec = 1;
    timerfd_settime(fd_, 0, &spec, nullptr);
    pending_ = true;
}

void OneShotTimer::invalidate()
{
    const itimerspec disarm{};
    timerfd_settime(fd_, 0, &disarm, nullptr);
    uint64_t expirations = 0;
    (void)!::read(fd_, &expirations, sizeof expirations);
    pending_ = false;
    action_ = nullptr;
}

} // namespace zarvel::platform
