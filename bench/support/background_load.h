#pragma once

#include <sys/types.h>

#include <optional>

namespace zarvel::bench {

// Another program's steady use of the machine, made by the benchmark itself:
// a child process that keeps one core busy for `share` of every 10 ms
// (0.3: 0.3 CPU-s per second) and sleeps the rest, as a music player or a
// browser tab would. It runs at the viewers' priority; the destructor ends it.
class BackgroundLoad {
public:
    explicit BackgroundLoad(double share);
    ~BackgroundLoad();
    BackgroundLoad(const BackgroundLoad&) = delete;
    BackgroundLoad& operator=(const BackgroundLoad&) = delete;

    // Whether the child runs (share 0 starts none).
    bool running() const { return pid_ > 0; }
    // Its CPU time so far, in seconds; absent without a child.
    std::optional<double> cpuSeconds() const;

private:
    pid_t pid_ = -1;
};

} // namespace zarvel::bench
