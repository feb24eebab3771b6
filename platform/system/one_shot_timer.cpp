#include "platform/system/one_shot_timer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace zarvel::platform {

// Qt's own timers count whole milliseconds. A frame shown up to a millisecond
// off each time adds up, since lateness is never made up: at 50 frames a
// second that alone costs a few percent of the rate. A timerfd keeps
// nanoseconds on the same monotonic clock.
//
// One timerfd serves every timer: it is armed for the earliest deadline, and
// when it fires, every timer that is due runs, in deadline order. Should the
// kernel refuse a timerfd (descriptors exhausted), a precise Qt timer takes
// its place: a millisecond coarser, but no window freezes.
class TimerSource : public QObject {
public:
    // The process's source, made on first use on the main thread; it goes
    // with the application object.
    static TimerSource& instance()
    {
        if (!current)
            current = new TimerSource(QCoreApplication::instance());
        return *current;
    }
    static TimerSource* existing() { return current.data(); }

    void add(OneShotTimer& timer)
    {
        const bool earliest = due_.empty() || keyOf(timer) < due_.begin()->first;
        due_.emplace(keyOf(timer), &timer);
        if (earliest)
            rearm();
    }

    void remove(OneShotTimer& timer)
    {
        const auto it = due_.find(keyOf(timer));
        if (it == due_.end())
            return;
        const bool wasEarliest = it == due_.begin();
        due_.erase(it);
        if (wasEarliest)
            rearm();
    }

    static int64_t now()
    {
        using namespace std::chrono;
        return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    }

private:
    using Key = std::pair<int64_t, uint64_t>;
    static Key keyOf(const OneShotTimer& t) { return {t.dueNanoseconds_, t.ticket_}; }

    explicit TimerSource(QObject* parent) : QObject(parent)
    {
        fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd_ >= 0) {
            notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
            connect(notifier_, &QSocketNotifier::activated, this, [this] {
                uint64_t expirations = 0;
                // Nothing to read: a wake-up from an arming since replaced.
                if (::read(fd_, &expirations, sizeof expirations) == sizeof expirations) {
                    // A one-shot timerfd that has expired is disarmed.
                    armedAt_ = 0;
                    fire();
                }
            });
        } else {
            fallback_ = new QTimer(this);
            fallback_->setSingleShot(true);
            fallback_->setTimerType(Qt::PreciseTimer);
            connect(fallback_, &QTimer::timeout, this, [this] { fire(); });
        }
    }

    ~TimerSource() override
    {
        // Timers outliving the application never fire; they only forget us.
        for (auto& [key, timer] : due_) {
            timer->pending_ = false;
            timer->action_ = nullptr;
        }
        delete notifier_;
        if (fd_ >= 0)
            ::close(fd_);
    }

    void rearm()
    {
        const int64_t next = due_.empty() ? 0 : due_.begin()->first.first;
        if (fd_ >= 0) {
            // An absolute deadline of zero would disarm instead of firing.
            const int64_t at = due_.empty() ? 0 : std::max<int64_t>(next, 1);
            // A frame's timer is armed once and fires once: no system call
            // to disarm a timerfd that has expired already.
            if (at == armedAt_)
                return;
            itimerspec spec{};
            spec.it_value.tv_sec = time_t(at / 1'000'000'000);
            spec.it_value.tv_nsec = long(at % 1'000'000'000);
            if (timerfd_settime(fd_, TFD_TIMER_ABSTIME, &spec, nullptr) == 0)
                armedAt_ = at;
            return;
        }
        if (due_.empty()) {
            fallback_->stop();
            return;
        }
        const int64_t left = std::max<int64_t>(next - now(), 0);
        fallback_->start(int((left + 999'999) / 1'000'000));
    }

    void fire()
    {
        // The timers due now are taken first: actions may schedule or cancel
        // any timer, and one scheduled again for "at once" waits for the next
        // round instead of running in a loop here.
        const int64_t at = now();
        std::vector<Key> ready;
        for (auto it = due_.begin(); it != due_.end() && it->first.first <= at; ++it)
            ready.push_back(it->first);
        for (const Key& key : ready) {
            const auto it = due_.find(key);
            if (it == due_.end())
                continue;   // cancelled by an earlier action
            OneShotTimer& timer = *it->second;
            due_.erase(it);
            timer.pending_ = false;
            auto action = std::move(timer.action_);
            timer.action_ = nullptr;
            if (action)
                action();
        }
        rearm();
    }

    static inline QPointer<TimerSource> current;
    std::multimap<Key, OneShotTimer*> due_;
    int fd_ = -1;
    // The deadline the timerfd is armed for; 0 while disarmed.
    int64_t armedAt_ = 0;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* fallback_ = nullptr;
};

namespace {
uint64_t nextTicket = 0;
}

OneShotTimer::~OneShotTimer()
{
    invalidate();
}

void OneShotTimer::schedule(double seconds, std::function<void()> action)
{
    invalidate();
    const double s = std::max(seconds, 0.0);
    interval_ = s;
    dueNanoseconds_ = TimerSource::now() + int64_t(std::llround(s * 1e9));
    ticket_ = ++nextTicket;
    action_ = std::move(action);
    pending_ = true;
    TimerSource::instance().add(*this);
}

void OneShotTimer::invalidate()
{
    if (pending_)
        if (TimerSource* source = TimerSource::existing())
            source->remove(*this);
    pending_ = false;
    action_ = nullptr;
}

} // namespace zarvel::platform
