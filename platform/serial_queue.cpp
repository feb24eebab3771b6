/*
 * Runs tasks on a detached thread that shares its queue's state by shared_ptr, so the state
 * outlives the queue until the worker ends. The destructor marks the state closed and counts the
 * worker as retired; the worker sees the mark after its current task, leaves its loop and takes
 * itself off the count, which waitForRetiredWorkers watches. Where both mutexes are held, the
 * queue's own is taken first.
 */
#include "platform/serial_queue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace zarvel::platform {

namespace {

// Workers of destroyed queues that have not ended yet.
std::mutex retiredMutex;
std::condition_variable retiredChanged;
int retiredRunning = 0;

} // namespace

struct SerialQueue::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool closed = false;
    bool started = false;
    std::string label;
};

SerialQueue::SerialQueue(std::string label) : shared_(std::make_shared<Shared>())
{
    shared_->label = std::move(label);
}

SerialQueue::~SerialQueue()
{
    std::unique_lock lock(shared_->mutex);
    shared_->closed = true;
    // Dropped here, on the owner's thread, so whatever they hold is released there.
    auto dropped = std::move(shared_->tasks);
    const bool started = shared_->started;
    // Counted while the queue's mutex is still held, so the worker cannot see closed and decrement
    // first.
    if (started) {
        std::lock_guard retired(retiredMutex);
        ++retiredRunning;
    }
    lock.unlock();
    shared_->wake.notify_all();
    dropped.clear();
}

void SerialQueue::async(std::function<void()> task)
{
    std::unique_lock lock(shared_->mutex);
    shared_->tasks.push_back(std::move(task));
    if (!shared_->started) {
        // The thread starts with the first task: an empty window costs no thread.
        shared_->started = true;
        std::thread([shared = shared_] {
            // Linux limits a thread name to 15 bytes and a NUL; a longer one is refused.
            pthread_setname_np(pthread_self(), shared->label.substr(0, 15).c_str());
            std::unique_lock lock(shared->mutex);
            for (;;) {
                shared->wake.wait(lock, [&] { return shared->closed || !shared->tasks.empty(); });
                if (shared->closed)
                    break;
                auto next = std::move(shared->tasks.front());
                shared->tasks.pop_front();
                lock.unlock();
                next();
                // Destroys the task's captures while unlocked: one whose destructor calls async on
                // this queue would otherwise deadlock.
                next = nullptr;
                lock.lock();
            }
            lock.unlock();
            std::lock_guard retired(retiredMutex);
            --retiredRunning;
            retiredChanged.notify_all();
        }).detach();
        return;
    }
    lock.unlock();
    shared_->wake.notify_one();
}

bool SerialQueue::waitForRetiredWorkers(double timeoutSeconds)
{
    std::unique_lock lock(retiredMutex);
    // False means the timeout passed with workers still running.
    return retiredChanged.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                   [] { return retiredRunning <= 0; });
}

} // namespace zarvel::platform
