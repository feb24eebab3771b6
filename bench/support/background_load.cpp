#include "bench/support/background_load.h"

#include "bench/support/process_stats.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace zarvel::bench {

namespace {

constexpr int64_t kPeriodNs = 10'000'000;

int64_t nanoseconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The child's whole life: only clock calls and arithmetic, which is all a
// child of a threaded process may safely do before it ends.
[[noreturn]] void burn(double share)
{
    const int64_t busy = int64_t(share * double(kPeriodNs));
    int64_t next = nanoseconds(CLOCK_MONOTONIC);
    volatile uint64_t sink = 0;
    for (;;) {
        // Busy by CPU time, not wall time: preempted, it still does its share.
        const int64_t until = nanoseconds(CLOCK_THREAD_CPUTIME_ID) + busy;
        while (nanoseconds(CLOCK_THREAD_CPUTIME_ID) < until)
            for (int i = 0; i < 1000; ++i)
                sink = sink + uint64_t(i) * 2654435761u;
        next += kPeriodNs;
        const int64_t now = nanoseconds(CLOCK_MONOTONIC);
        if (next < now)
            next = now; // fell behind: no catching up in a burst
        const timespec at{time_t(next / 1'000'000'000), long(next % 1'000'000'000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    }
}

} // namespace

BackgroundLoad::BackgroundLoad(double share)
{
    if (share <= 0)
        return;
    const pid_t pid = fork();
    if (pid == 0)
        burn(share > 1 ? 1 : share);
    pid_ = pid;
}

BackgroundLoad::~BackgroundLoad()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

std::optional<double> BackgroundLoad::cpuSeconds() const
{
    if (pid_ <= 0)
        return std::nullopt;
    return bench::cpuSeconds(pid_);
}

} // namespace zarvel::bench
