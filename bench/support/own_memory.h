#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// This process's own memory, for benchmarks that measure what one piece of
// work adds in a fresh child process: the benchmark runs itself again with
// arguments that name the work, and reads what that run prints.
namespace zarvel::bench {

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); -1 when absent.
long ownStatusKilobytes(const char* field);

// Resets the kernel's high-water mark (VmHWM) to the present resident size,
// so that start-up and libraries do not count.
void resetOwnPeak();

// The peak resident memory added from its making on: made just before the
// work, read just after it.
class PeakAdded {
public:
    PeakAdded();
    double megabytes() const;

private:
    long before_;
};

// What this program, run again in a fresh process with `args`, writes to
// standard output; empty when it could not be run or failed.
std::string outputOfFreshRun(const std::vector<std::string>& args);

// The fresh run's side: when the arguments are one of `modes` and a path,
// the status of that mode's work on the path; nullopt for any other command
// line, which is the benchmark's own.
using FreshRunMode = int (*)(const std::string& path);
std::optional<int> runFreshMode(int argc, char** argv, const std::map<std::string, FreshRunMode>& modes);

} // namespace zarvel::bench
