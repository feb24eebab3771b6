#pragma once

#include "bench/support/child_process.h"

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Starting the viewers a benchmark compares and sampling what they cost: the
// pieces the playback, many-windows and launch benchmarks share.
namespace zarvel::bench {

class XDisplay;

// The zarvel binary next to the benchmark's own build directory.
std::string defaultZarvelPath();

// A private XDG_RUNTIME_DIR, removed with everything in it on destruction:
// Zarvel's single-instance socket stays apart from any other instance.
class RuntimeDir {
public:
    RuntimeDir();
    ~RuntimeDir();
    RuntimeDir(const RuntimeDir&) = delete;
    RuntimeDir& operator=(const RuntimeDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct ViewerLaunch {
    std::string display;            // DISPLAY, e.g. ":7"
    std::vector<std::string> files; // one window each
    std::string logPath = "/dev/null";
};

// Zarvel on the xcb platform with the given runtime directory; with `stats`
// its statistics lines (ZARVEL_STATS) are captured. nullptr if it cannot start.
std::unique_ptr<ChildProcess> startZarvel(const std::string& binary, const ViewerLaunch& launch,
                                          const std::string& runtimeDir, bool stats);
// gifview animating every file, one window each.
std::unique_ptr<ChildProcess> startGifview(const ViewerLaunch& launch);

// Waits until the window manager lists `count` client windows, the viewer
// ends, or the timeout passes; returns the windows listed.
size_t waitForWindows(XDisplay& x, size_t count, ChildProcess& viewer, std::chrono::duration<double> timeout,
                      std::chrono::milliseconds poll);

// CPU time so far of the viewer, its X server and window manager, and of the
// whole machine, at one moment.
struct CostSample {
    Clock::time_point at;
    std::optional<double> viewer, server, windowManager;
    double machine = 0;
};
CostSample sampleCosts(pid_t viewer, const XDisplay& x);

// CPU-s per second between two samples; nullopt when the viewer was gone at
// either. `others` is everything on the machine but the three.
struct Costs {
    double seconds = 0;
    double viewer = 0, server = 0, others = 0;
};
std::optional<Costs> costsBetween(const CostSample& from, const CostSample& to);

// "median [lowest-highest]" with `digits` decimals; "-" for no values.
std::string medianAndRange(std::vector<double> values, int digits = 2);
double median(std::vector<double> values);

} // namespace zarvel::bench
