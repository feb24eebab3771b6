/*
 * Starts viewers on a given display, waits for their windows and turns pairs of cost samples into
 * CPU use per second. A measurement goes from a start function through waitForWindows to two
 * sampleCosts calls around the measured stretch, which costsBetween subtracts; the median
 * functions sum up repeated values. A RuntimeDir has to outlive the viewer that was given its
 * path.
 */
#include "bench/support/viewer_run.h"

#include "bench/support/process_stats.h"
#include "bench/support/x_display.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace zarvel::bench {

std::string defaultZarvelPath()
{
    // The first parent_path drops the program's name and the second its directory: /b/bench/run
    // gives /b/zarvel.
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "zarvel").string();
}

RuntimeDir::RuntimeDir()
{
    // mkdtemp replaces the six X characters in place and creates the directory. If it fails, path_
    // stays empty and the destructor removes nothing.
    std::string pattern = (fs::temp_directory_path() / "zarvel-bench-runtime-XXXXXX").string();
    if (::mkdtemp(pattern.data()))
        path_ = pattern;
}

RuntimeDir::~RuntimeDir()
{
    // With an error code, a failed removal is reported here instead of thrown out of the
    // destructor.
    std::error_code ignored;
    if (!path_.empty())
        fs::remove_all(path_, ignored);
}

std::unique_ptr<ChildProcess> startZarvel(const std::string& binary, const ViewerLaunch& launch,
                                          const std::string& runtimeDir, bool stats)
{
    SpawnOptions spawn;
    spawn.env = {{"DISPLAY", launch.display}, {"QT_QPA_PLATFORM", "xcb"}, {"XDG_RUNTIME_DIR", runtimeDir}};
    if (stats) {
        spawn.env.emplace("ZARVEL_STATS", "1");
        spawn.captureOutput = true;
    }
    spawn.logPath = launch.logPath;
    std::vector<std::string> argv = {binary};
    argv.insert(argv.end(), launch.files.begin(), launch.files.end());
    return ChildProcess::start(argv, spawn);
}

std::unique_ptr<ChildProcess> startGifview(const ViewerLaunch& launch)
{
    SpawnOptions spawn;
    spawn.env = {{"DISPLAY", launch.display}};
    spawn.logPath = launch.logPath;
    std::vector<std::string> argv = {"gifview", "-a"};
    argv.insert(argv.end(), launch.files.begin(), launch.files.end());
    return ChildProcess::start(argv, spawn);
}

size_t waitForWindows(XDisplay& x, size_t count, ChildProcess& viewer, std::chrono::duration<double> timeout,
                      std::chrono::milliseconds poll)
{
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    size_t seen = x.clientWindows().size();
    // The result can be below count, when the viewer ended or time ran out, or above it, so the
    // caller has to compare. The last sleep may run past the deadline by up to one poll.
    while (seen < count && viewer.running() && Clock::now() < deadline) {
        std::this_thread::sleep_for(poll);
        seen = x.clientWindows().size();
    }
    return seen;
}

CostSample sampleCosts(pid_t viewer, const XDisplay& x)
{
    CostSample s;
    // The readings follow the time stamp one after another. Both samples take them in the same
    // order, so most of that delay cancels in the difference.
    s.at = Clock::now();
    s.viewer = cpuSeconds(viewer);
    s.server = cpuSeconds(x.serverPid());
    s.windowManager = cpuSeconds(x.windowManagerPid());
    s.machine = machineBusySeconds();
    return s;
}

std::optional<Costs> costsBetween(const CostSample& from, const CostSample& to)
{
    if (!from.viewer || !to.viewer)
        return std::nullopt;
    Costs c;
    c.seconds = std::chrono::duration<double>(to.at - from.at).count();
    if (c.seconds <= 0)
        return std::nullopt;
    const double viewer = *to.viewer - *from.viewer;
    const double server = to.server.value_or(0) - from.server.value_or(0);
    const double windowManager = to.windowManager.value_or(0) - from.windowManager.value_or(0);
    c.viewer = viewer / c.seconds;
    c.server = server / c.seconds;
    // The counters are read at slightly different moments and in whole ticks, so the remainder can
    // fall just below zero and is held at 0. Over 5 s, with the machine at 10 s, viewer 3, server
    // 2 and window manager 0.5, others is 0.9.
    c.others = std::max(0.0, (to.machine - from.machine) - viewer - server - windowManager) / c.seconds;
    return c;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // An even count averages the middle two: 1, 2, 4, 10 gives 3.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string medianAndRange(std::vector<double> values, int digits)
{
    if (values.empty())
        return "-";
    // These iterators stay valid because median sorts its own copy. The values 3, 1, 2 print as
    // "2.00 [1.00-3.00]" with two digits.
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.*f [%.*f-%.*f]", digits, median(values), digits, *low, digits, *high);
    return text;
}

} // namespace zarvel::bench
