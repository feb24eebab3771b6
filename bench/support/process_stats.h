#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

// What a running process costs, read from /proc: the numbers `top` and
// `ps` show, taken at two moments to get rates.
namespace zarvel::bench {

// User plus system CPU time of all the process's threads so far, in seconds;
// nullopt once the process is gone.
std::optional<double> cpuSeconds(pid_t pid);

struct Memory {
    double peakMiB = 0; // VmHWM: the most resident memory so far
    double rssMiB = 0;  // VmRSS: resident now
};
std::optional<Memory> memory(pid_t pid);

// Threads of the process now; nullopt once it is gone.
std::optional<int> threadCount(pid_t pid);

// File descriptors the process holds open now; nullopt once it is gone.
std::optional<int> descriptorCount(pid_t pid);

// CPU time spent by every process on the machine so far (all cores, idle
// and I/O wait left out), in seconds: to see how busy the machine was with
// anything else while a case was measured.
double machineBusySeconds();

} // namespace zarvel::bench
