#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zarvel::platform {

// A serial background queue: one worker thread that runs tasks one at a time in
// submission order. Destroying the queue drops the tasks not yet started; the
// one running finishes on its own thread, which then ends, so the owner never
// waits for a decode.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> task);

    // Waits until every worker of a destroyed queue has ended, up to the timeout;
    // called once at exit so no decode outlives the process's teardown.
    static bool waitForRetiredWorkers(double timeoutSeconds);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace zarvel::platform
