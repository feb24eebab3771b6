/*
 * Keeps a timer's own state in step with TimerSource, which finds it by deadline and ticket.
 */
#include "platform/system/one_shot_timer.h"

#include "platform/system/timer_source.h"

#include <algorithm>
#include <cmath>

namespace zarvel::platform {

OneShotTimer::~OneShotTimer()
{
    invalidate();
}

void OneShotTimer::schedule(double seconds, std::function<void()> action)
{
    // Must come before dueNanoseconds_ changes, or remove would look under the new deadline and
    // miss the old entry.
    invalidate();
    const double s = std::max(seconds, 0.0);
    interval_ = s;
    dueNanoseconds_ = TimerSource::now() + int64_t(std::llround(s * 1e9));
    action_ = std::move(action);
    pending_ = true;
    TimerSource::instance().add(*this);
}

void OneShotTimer::invalidate()
{
    // existing() never creates a source.
    if (pending_)
        if (TimerSource* source = TimerSource::existing())
            source->remove(*this);
    pending_ = false;
    action_ = nullptr;
}

} // namespace zarvel::platform
