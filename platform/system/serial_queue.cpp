#include "platform/system/serial_queue.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace zarvel::platform {

struct SerialQueue::Shared {
    // Guarded by the pool's mutex.
    std::deque<std::function<void()>> tasks;
    bool closed = false;
    // In the pool's ready list or running on a worker: never both, never twice,
    // which is what keeps the queue serial.
    bool scheduled = false;
    // How long its last task ran, in nanoseconds; -1 before the first.
    int64_t lastTaskNanos = -1;
    // What it adds to the pool's backlog while in the ready list.
    int64_t expectedNanos = 0;
    // When it last joined the ready list, on the monotonic clock.
    int64_t readyAt = 0;
};

namespace {

using Tasks = std::deque<std::function<void()>>;

// A backlog of ready queues expected to take longer than this (or holding a
// queue whose tasks have not been timed yet) has a worker wake a further
// one. Less is left to the workers awake: waking one costs more than most
// frames of a small GIF take to decode.
constexpr int64_t kBacklogForAnotherWorker = 2'000'000;
// What a queue's task is expected to take before one has been timed: enough
// that a queue new to the pool always has a worker woken for it.
constexpr int64_t kUntimedTask = kBacklogForAnotherWorker + 1;
// Longest a ready queue waits behind other queues' tasks while a worker
// sleeps: a task that runs far longer than the last one of its queue gives
// no warning, so a timer wakes a worker for whatever it has kept waiting.
// Waking takes some tens of microseconds more; a frame at 50 fps has 20 ms.
constexpr int64_t kLongestWait = 1'500'000;

int64_t monotonicNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The workers take queues with work from a ready list, run one task of each
// and put the queue back at the end while it has more: a queue with a long
// backlog does not starve the others.
class Pool {
public:
    static Pool& instance()
    {
        // Never destroyed: workers may still be ending when statics go.
        static Pool* pool = new Pool();
        return *pool;
    }

    void submit(const std::shared_ptr<SerialQueue::Shared>& queue, std::function<void()> task)
    {
        std::unique_lock lock(mutex_);
        if (stopped_ || queue->closed) {
            lock.unlock();
            return;   // the task is released here, outside the lock
        }
        queue->tasks.push_back(std::move(task));
        if (queue->scheduled)
            return;
        queue->scheduled = true;
        pushReady(queue);
        // Idle workers already woken have not taken their queue yet: count
        // the ready queues against all idle workers.
        if (ready_.size() > size_t(idle_) && int(workers_.size()) < SerialQueue::maxWorkers())
            startWorker();
        const bool wake = takeWake(true);
        lock.unlock();
        if (wake)
            wake_.notify_one();
    }

    // Closes the queue and hands back its waiting tasks, for the owner to release.
    Tasks close(SerialQueue::Shared& queue)
    {
        std::lock_guard lock(mutex_);
        queue.closed = true;
        return std::move(queue.tasks);
    }

    bool stop(std::chrono::milliseconds wait)
    {
        std::vector<std::thread> workers;
        std::vector<Tasks> dropped;
        {
            std::unique_lock lock(mutex_);
            stopped_ = true;
            for (const auto& queue : ready_)
                dropped.push_back(std::move(queue->tasks));
            ready_.clear();
            readyNanos_ = 0;
            workers = std::move(workers_);
            if (watcher_.joinable()) {
                workers.push_back(std::move(watcher_));
                armWatch(0);   // at once: the watcher sees the pool stopped
            }
        }
        wake_.notify_all();
        dropped.clear();
        {
            std::unique_lock lock(mutex_);
            const auto ended = [this] { return running_ == 0; };
            if (wait == std::chrono::milliseconds::max())
                ended_.wait(lock, ended);
            else if (!ended_.wait_for(lock, wait, ended)) {
                // Left to run out while the process ends.
                for (std::thread& worker : workers)
                    worker.detach();
                return false;
            }
        }
        for (std::thread& worker : workers)
            worker.join();
        if (watchFd_ >= 0)
            ::close(watchFd_);
        watchFd_ = -1;
        return true;
    }

private:
    // Called with the mutex held: whether to wake an idle worker for the
    // ready queues. One at a time: a worker that takes a queue wakes the
    // next while what is left ready, with the task it is about to run
    // (`taking`), is expected to take longer than kBacklogForAnotherWorker,
    // so that a burst of frames asked for together costs the asking thread
    // one wake-up, not one for each, and a long task on one worker still
    // leaves the others to the rest. New work always gets a worker
    // (`forNewWork`). A shorter backlog is left to the workers awake, with
    // the watch armed in case the task running turns out long.
    bool takeWake(bool forNewWork, int64_t taking = 0)
    {
        if (ready_.empty() || idle_ == 0 || wakePending_)
            return false;
        if (!forNewWork && taking + readyNanos_ <= kBacklogForAnotherWorker) {
            // Expected to be taken soon by a worker already awake; should
            // the task running turn out long, the watch wakes a worker.
            if (watchArmed_)
                return false;
            if (startWatcher() && armWatch(ready_.front()->readyAt + kLongestWait))
                return false;
            // No watch to be had: wake one now, as for a long backlog.
        }
        wakePending_ = true;
        return true;
    }

    // Called with the mutex held: the timer goes off at `at` (monotonic
    // nanoseconds; at once when already past).
    bool armWatch(int64_t at)
    {
        itimerspec spec{};
        const int64_t when = std::max<int64_t>(at, 1);
        spec.it_value.tv_sec = time_t(when / 1'000'000'000);
        spec.it_value.tv_nsec = long(when % 1'000'000'000);
        watchArmed_ = timerfd_settime(watchFd_, TFD_TIMER_ABSTIME, &spec, nullptr) == 0;
        return watchArmed_;
    }

    // Called with the mutex held: whether the watcher runs, started on
    // first need. Without a timer (descriptors exhausted) or a thread for
    // it, workers are woken as soon as a queue waits.
    bool startWatcher()
    {
        if (watchFailed_)
            return false;
        if (watcher_.joinable())
            return true;
        watchFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
        if (watchFd_ >= 0) {
            try {
                watcher_ = std::thread([this] {
                    watch();
                    ended();
                });
                ++running_;
                return true;
            } catch (const std::system_error&) {
                ::close(watchFd_);
                watchFd_ = -1;
            }
        }
        watchFailed_ = true;
        return false;
    }

    // The watcher's thread: sleeps in the timer, which is armed only while
    // queues wait that no worker was woken for, and on each expiry wakes a
    // worker for the oldest if it has waited its time.
    void watch()
    {
        pthread_setname_np(pthread_self(), "zarvel.decode");
        for (;;) {
            uint64_t expiries = 0;
            const ssize_t got = ::read(watchFd_, &expiries, sizeof expiries);
            std::unique_lock lock(mutex_);
            if (stopped_)
                return;
            if (got < 0 && errno != EINTR && errno != EAGAIN) {
                // A timer that cannot be read: workers wake one another at once.
                watchFailed_ = true;
                watchArmed_ = false;
                return;
            }
            watchArmed_ = false;
            if (ready_.empty() || idle_ == 0 || wakePending_)
                continue;   // taken meanwhile, or a worker is on its way
            const int64_t due = ready_.front()->readyAt + kLongestWait;
            if (monotonicNanos() < due) {
                armWatch(due);
                continue;
            }
            wakePending_ = true;
            lock.unlock();
            wake_.notify_one();
        }
    }

    // Called with the mutex held.
    void pushReady(std::shared_ptr<SerialQueue::Shared> queue)
    {
        queue->expectedNanos = queue->lastTaskNanos < 0 ? kUntimedTask : queue->lastTaskNanos;
        queue->readyAt = monotonicNanos();
        readyNanos_ += queue->expectedNanos;
        ready_.push_back(std::move(queue));
    }

    // Called with the mutex held.
    std::shared_ptr<SerialQueue::Shared> popReady()
    {
        std::shared_ptr<SerialQueue::Shared> queue = std::move(ready_.front());
        ready_.pop_front();
        readyNanos_ -= queue->expectedNanos;
        return queue;
    }

    // Called with the mutex held. A worker that cannot be started leaves the
    // work to those already running; with none at all, the queue's tasks wait.
    void startWorker()
    {
        try {
            workers_.emplace_back([this] {
                work();
                ended();
            });
            ++running_;
        } catch (const std::system_error&) {
        }
    }

    // Called by a worker or the watcher as it ends.
    void ended()
    {
        std::lock_guard lock(mutex_);
        --running_;
        ended_.notify_all();
    }

    void work()
    {
        pthread_setname_np(pthread_self(), "zarvel.decode");
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            while (!stopped_ && ready_.empty()) {
                // Whoever was woken found nothing to take: the next queue
                // made ready wakes a worker again.
                wakePending_ = false;
                wake_.wait(lock);
            }
            --idle_;
            wakePending_ = false;
            if (stopped_)
                return;
            std::shared_ptr<SerialQueue::Shared> queue = popReady();
            if (queue->closed || queue->tasks.empty()) {
                queue->scheduled = false;
                continue;
            }
            auto task = std::move(queue->tasks.front());
            queue->tasks.pop_front();
            // A long backlog: the next worker is woken from here, not by
            // the thread that made it ready, which goes on meanwhile.
            const bool wake = takeWake(false, queue->expectedNanos);
            lock.unlock();
            if (wake)
                wake_.notify_one();
            const auto started = std::chrono::steady_clock::now();
            task();
            task = nullptr;
            const auto ran = std::chrono::steady_clock::now() - started;
            lock.lock();
            queue->lastTaskNanos = std::chrono::duration_cast<std::chrono::nanoseconds>(ran).count();
            if (stopped_ || queue->closed || queue->tasks.empty()) {
                queue->scheduled = false;
                Tasks left = std::move(queue->tasks);
                lock.unlock();
                left.clear();
                lock.lock();
                if (stopped_)
                    return;
            } else {
                pushReady(std::move(queue));
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    // Workers and the watcher that have not ended yet, and told when one ends.
    int running_ = 0;
    std::condition_variable ended_;
    std::deque<std::shared_ptr<SerialQueue::Shared>> ready_;
    std::vector<std::thread> workers_;
    // What the queues in ready_ are expected to take, together.
    int64_t readyNanos_ = 0;
    int idle_ = 0;
    // A worker was woken and has not yet taken a queue or gone back to sleep.
    bool wakePending_ = false;
    bool stopped_ = false;
    // The watch on queues left waiting: its timer, its thread, and whether
    // the timer is armed.
    int watchFd_ = -1;
    std::thread watcher_;
    bool watchArmed_ = false;
    bool watchFailed_ = false;
};

} // namespace

int SerialQueue::maxWorkers()
{
    // Enough that a long decode (a step back in a big GIF) leaves workers for
    // the other windows, few enough that hundreds of windows stay light.
    static const int count = int(std::clamp(2u * std::thread::hardware_concurrency(), 4u, 16u));
    return count;
}

SerialQueue::SerialQueue(std::string) : shared_(std::make_shared<Shared>()) {}

SerialQueue::~SerialQueue()
{
    // Dropped here, on the owner's thread, so whatever they hold is released there.
    Tasks dropped = Pool::instance().close(*shared_);
    dropped.clear();
}

void SerialQueue::async(std::function<void()> task)
{
    Pool::instance().submit(shared_, std::move(task));
}

bool SerialQueue::stopAll(std::chrono::milliseconds wait)
{
    return Pool::instance().stop(wait);
}

} // namespace zarvel::platform
