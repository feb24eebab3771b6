#include "platform/system/serial_queue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>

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

    void stop()
    {
        std::vector<std::thread> workers;
        std::vector<Tasks> dropped;
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            for (const auto& queue : ready_)
                dropped.push_back(std::move(queue->tasks));
            ready_.clear();
            readyNanos_ = 0;
            workers = std::move(workers_);
        }
        wake_.notify_all();
        dropped.clear();
        for (std::thread& worker : workers)
            worker.join();
    }

private:
    // Called with the mutex held: whether to wake an idle worker for the
    // ready queues. One at a time: a worker woken takes a queue and wakes
    // the next while the backlog is long, so that a burst of frames asked
    // for together costs the asking thread one wake-up, not one for each,
    // and a long task on one worker still leaves the others to the rest.
    // New work always gets a worker (`forNewWork`): a task that runs far
    // longer than its queue's last one holds up the backlog behind it only
    // until the next task is submitted.
    bool takeWake(bool forNewWork)
    {
        if (ready_.empty() || idle_ == 0 || wakePending_)
            return false;
        if (!forNewWork && readyNanos_ <= kBacklogForAnotherWorker)
            return false;
        wakePending_ = true;
        return true;
    }

    // Called with the mutex held.
    void pushReady(std::shared_ptr<SerialQueue::Shared> queue)
    {
        queue->expectedNanos = queue->lastTaskNanos < 0 ? kUntimedTask : queue->lastTaskNanos;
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
            workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
        }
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
            const bool wake = takeWake(false);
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
    std::deque<std::shared_ptr<SerialQueue::Shared>> ready_;
    std::vector<std::thread> workers_;
    // What the queues in ready_ are expected to take, together.
    int64_t readyNanos_ = 0;
    int idle_ = 0;
    // A worker was woken and has not yet taken a queue or gone back to sleep.
    bool wakePending_ = false;
    bool stopped_ = false;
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

void SerialQueue::stopAll()
{
    Pool::instance().stop();
}

} // namespace zarvel::platform
