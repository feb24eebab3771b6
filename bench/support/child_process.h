#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zarvel::bench {

using Clock = std::chrono::steady_clock;

// A line a child wrote to standard output, stamped when it arrived: the
// statistics lines carry no time of their own.
struct OutputLine {
    Clock::time_point at;
    std::string text;
};

struct SpawnOptions {
    std::map<std::string, std::string> env; // set on top of this process's environment
    bool captureOutput = false;             // else standard output goes to the log too
    std::string logPath = "/dev/null";      // standard error (and output unless captured)
    // An extra descriptor the child inherits, duplicated to childFd (for
    // Xvfb's -displayfd); -1 for none.
    int passFd = -1;
    int childFd = -1;
};

// A process the benchmark started; the destructor stops it.
class ChildProcess {
public:
    // argv[0] is looked up in PATH; nullptr when it cannot be started.
    static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv, const SpawnOptions& options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Once it has ended by itself: its exit status, or -1 when a signal ended it.
    std::optional<int> exitStatus();
    std::vector<OutputLine> lines() const;
    // SIGTERM, then SIGKILL if it is still there after `grace`; reaps it.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

private:
    ChildProcess() = default;
    void readOutput(int fd);

    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    mutable std::mutex mutex_;
    std::vector<OutputLine> lines_;
    std::thread reader_;
};

// The full path of a program found in PATH, or empty.
std::string findProgram(const std::string& name);

} // namespace zarvel::bench
