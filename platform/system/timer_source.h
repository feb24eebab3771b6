#pragma once

#include <QObject>

#include <cstdint>
#include <functional>

class QSocketNotifier;
class QTimer;

namespace zarvel::platform {

class OneShotTimer;

// The main thread's one kernel timer (a timerfd), armed for the earliest of
// every pending OneShotTimer and every task posted to run at a time of its
// own. When it fires, every timer that is due runs, in deadline order, and
// then every posted task due within a millisecond: tasks of many windows due
// together cost one wake-up. Should the kernel refuse a timerfd (descriptors
// exhausted), a precise Qt timer takes its place: a millisecond coarser, but
// no window freezes.
class TimerSource : public QObject {
public:
    // The process's source, made on first use on the main thread; it goes
    // with the application object.
    static TimerSource& instance();
    static TimerSource* existing();

    // Main thread.
    void add(OneShotTimer& timer);
    void remove(OneShotTimer& timer);

    // Any thread: runs task on the main thread at about `at` (nanoseconds on
    // the monotonic clock), never more than a millisecond sooner. `owner`
    // only names the task for cancel and hasPosted; it is never used.
    static void postAt(int64_t at, std::function<void()> task, const void* owner);
    // Main thread: drops the tasks posted for `owner` that have not run.
    static void cancel(const void* owner);
    static bool hasPosted(const void* owner);

    // Nanoseconds on the monotonic clock.
    static int64_t now();

private:
    explicit TimerSource(QObject* parent);
    ~TimerSource() override;

    void rearm();
    void fire();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* fallback_ = nullptr;
};

} // namespace zarvel::platform
