#include "platform/system/timer_source.h"

#include "platform/system/main_queue.h"
#include "platform/system/one_shot_timer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace zarvel::platform {

// Qt's own timers count whole milliseconds. A frame shown up to a millisecond
// off each time adds up, since lateness is never made up: at 50 frames a
// second that alone costs a few percent of the rate. A timerfd keeps
// nanoseconds on the same monotonic clock.

namespace {

// Posted tasks due this close to a wake-up run with it.
constexpr int64_t kPostedSlack = 1'000'000;

using Key = std::pair<int64_t, uint64_t>; // deadline, then order of arrival

QPointer<TimerSource> current;

// Main thread only.
std::multimap<Key, OneShotTimer*> timers;
uint64_t nextTimerTicket = 0;

struct Task {
    const void* owner;
    std::function<void()> run;
};

// Shared with the threads that post: everything below the mutex.
struct Posted {
    std::mutex mutex;
    std::multimap<Key, Task> tasks;
    uint64_t nextTicket = 0;
    int fd = -1;          // the timerfd while it serves posts
    int64_t armedAt = 0;  // its deadline; 0 while disarmed
};

Posted& posted()
{
    static Posted p;
    return p;
}

// Arms fd for `at`; the caller holds the mutex.
void arm(Posted& p, int64_t at)
{
    // An absolute deadline of zero would disarm instead of firing.
    at = at == 0 ? 0 : std::max<int64_t>(at, 1);
    // A deadline is armed once and fires once: no system call to disarm a
    // timerfd that has expired already.
    if (at == p.armedAt)
        return;
    itimerspec spec{};
    spec.it_value.tv_sec = time_t(at / 1'000'000'000);
    spec.it_value.tv_nsec = long(at % 1'000'000'000);
    if (timerfd_settime(p.fd, TFD_TIMER_ABSTIME, &spec, nullptr) == 0)
        p.armedAt = at;
}

} // namespace

TimerSource& TimerSource::instance()
{
    if (!current)
        current = new TimerSource(QCoreApplication::instance());
    return *current;
}

TimerSource* TimerSource::existing()
{
    return current.data();
}

int64_t TimerSource::now()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

TimerSource::TimerSource(QObject* parent) : QObject(parent)
{
    fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ >= 0) {
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            uint64_t expirations = 0;
            // Nothing to read: a wake-up from an arming since replaced.
            if (::read(fd_, &expirations, sizeof expirations) == sizeof expirations) {
                {
                    // A one-shot timerfd that has expired is disarmed.
                    std::lock_guard lock(posted().mutex);
                    posted().armedAt = 0;
                }
                fire();
            }
        });
        std::lock_guard lock(posted().mutex);
        posted().fd = fd_;
    } else {
        fallback_ = new QTimer(this);
        fallback_->setSingleShot(true);
        fallback_->setTimerType(Qt::PreciseTimer);
        connect(fallback_, &QTimer::timeout, this, [this] { fire(); });
    }
}

TimerSource::~TimerSource()
{
    // Timers outliving the application never fire; they only forget us.
    for (auto& [key, timer] : timers) {
        timer->pending_ = false;
        timer->action_ = nullptr;
    }
    timers.clear();
    std::multimap<Key, Task> dropped;
    {
        std::lock_guard lock(posted().mutex);
        posted().fd = -1;
        posted().armedAt = 0;
        dropped.swap(posted().tasks);
    }
    delete notifier_;
    if (fd_ >= 0)
        ::close(fd_);
}

void TimerSource::add(OneShotTimer& timer)
{
    timer.ticket_ = ++nextTimerTicket;
    const Key key{timer.dueNanoseconds_, timer.ticket_};
    const bool earliest = timers.empty() || key < timers.begin()->first;
    timers.emplace(key, &timer);
    if (earliest)
        rearm();
}

void TimerSource::remove(OneShotTimer& timer)
{
    const auto it = timers.find({timer.dueNanoseconds_, timer.ticket_});
    if (it == timers.end())
        return;
    const bool wasEarliest = it == timers.begin();
    timers.erase(it);
    if (wasEarliest)
        rearm();
}

void TimerSource::postAt(int64_t at, std::function<void()> task, const void* owner)
{
    Posted& p = posted();
    std::unique_lock lock(p.mutex);
    p.tasks.emplace(Key{at, ++p.nextTicket}, Task{owner, std::move(task)});
    if (p.fd >= 0) {
        if (p.armedAt == 0 || at < p.armedAt)
            arm(p, at);
        return;
    }
    // No timerfd yet (or none to be had): the main thread makes the source,
    // which then wakes for the task.
    lock.unlock();
    postToMain([] { instance().rearm(); });
}

void TimerSource::cancel(const void* owner)
{
    std::vector<Task> dropped; // let go of outside the lock
    {
        Posted& p = posted();
        std::lock_guard lock(p.mutex);
        for (auto it = p.tasks.begin(); it != p.tasks.end();) {
            if (it->second.owner == owner) {
                dropped.push_back(std::move(it->second));
                it = p.tasks.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The timerfd may stay armed for a task gone: waking then finds nothing
    // due and arms it for the next.
}

bool TimerSource::hasPosted(const void* owner)
{
    Posted& p = posted();
    std::lock_guard lock(p.mutex);
    for (const auto& [key, task] : p.tasks)
        if (task.owner == owner)
            return true;
    return false;
}

void TimerSource::rearm()
{
    Posted& p = posted();
    std::lock_guard lock(p.mutex);
    int64_t next = timers.empty() ? 0 : timers.begin()->first.first;
    if (!p.tasks.empty() && (next == 0 || p.tasks.begin()->first.first < next))
        next = p.tasks.begin()->first.first;
    if (fd_ >= 0) {
        arm(p, next);
        return;
    }
    if (next == 0) {
        fallback_->stop();
        return;
    }
    const int64_t left = std::max<int64_t>(next - now(), 0);
    fallback_->start(int((left + 999'999) / 1'000'000));
}

void TimerSource::fire()
{
    // The timers due now are taken first: actions may schedule or cancel
    // any timer, and one scheduled again for "at once" waits for the next
    // round instead of running in a loop here.
    const int64_t at = now();
    std::vector<Key> ready;
    for (auto it = timers.begin(); it != timers.end() && it->first.first <= at; ++it)
        ready.push_back(it->first);
    for (const Key& key : ready) {
        const auto it = timers.find(key);
        if (it == timers.end())
            continue; // cancelled by an earlier action
        OneShotTimer& timer = *it->second;
        timers.erase(it);
        timer.pending_ = false;
        auto action = std::move(timer.action_);
        timer.action_ = nullptr;
        if (action)
            action();
    }
    std::vector<std::function<void()>> due;
    {
        Posted& p = posted();
        std::lock_guard lock(p.mutex);
        const auto end = p.tasks.upper_bound(Key{at + kPostedSlack, UINT64_MAX});
        for (auto it = p.tasks.begin(); it != end; ++it)
            due.push_back(std::move(it->second.run));
        p.tasks.erase(p.tasks.begin(), end);
    }
    for (auto& task : due)
        task();
    rearm();
}

} // namespace zarvel::platform
