#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace zarvel::platform {

// A serial background queue: tasks run one at a time in submission order.
// Queues share a bounded pool of worker threads ("zarvel.decode"), so hundreds
// of windows cost a handful of threads; different queues still run side by
// side when the pool has a free worker, and a queue with work never waits
// more than about 2 ms for a worker while one sleeps. Destroying a queue drops its tasks not
// yet started; one running finishes on its worker, so the owner never waits
// for a decode.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> task);

    // Ends all background work for good: drops every task not yet started,
    // waits up to `wait` for the running ones and joins the workers. Called
    // on the main thread before the toolkit goes away, so no task can post
    // to a main queue that is being torn down. Tasks submitted afterwards are
    // dropped. False when a task still runs after `wait`: its worker is left
    // to it, and the caller must not tear down what tasks may reach.
    static bool stopAll(std::chrono::milliseconds wait = std::chrono::milliseconds::max());

    // Most workers the pool runs at once.
    static int maxWorkers();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace zarvel::platform
