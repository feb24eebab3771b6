#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Raw Unix sockets, for tests that talk to the single-instance channel as a
// misbehaving launch would, or leave behind what a crashed instance leaves.
namespace zarvel::test {

// A socket connected to `path`, or -1.
int connectUnix(const std::string& path);

// Up to `count` connections to `path` that will never send anything, made
// without waiting (one the backlog has no room for is left out); `between`
// runs after each, to let a server in this process accept them.
std::vector<int> connectIdle(const std::string& path, int count, const std::function<void()>& between = {});

// Leaves a socket file at `path` that nothing listens on; false on failure.
bool leaveStaleSocket(const std::string& path);

// A same-user peer that holds the instance's lock and listens on its socket,
// as a running instance would, but answers every request with `reply` (after
// the byte that says it took the request), or closes each connection at once
// when `reply` is empty. Counts the connections it was asked on.
class StandInInstance {
public:
    StandInInstance(const std::string& lockPath, const std::string& socketPath, std::string reply);
    ~StandInInstance();
    StandInInstance(const StandInInstance&) = delete;
    StandInInstance& operator=(const StandInInstance&) = delete;
    // Whether it holds the lock and listens.
    bool ready() const { return ready_; }
    int connections() const { return connections_; }

private:
    void serve();

    std::string reply_;
    int lock_ = -1;
    int listen_ = -1;
    bool ready_ = false;
    std::atomic<bool> stop_ = false;
    std::atomic<int> connections_ = 0;
    std::thread thread_;
};

} // namespace zarvel::test
