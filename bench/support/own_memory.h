#pragma once

// This process's own memory, for benchmarks that measure what one piece of
// work adds in a fresh child process.
namespace zarvel::bench {

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); -1 when absent.
long ownStatusKilobytes(const char* field);

// Resets the kernel's high-water mark (VmHWM) to the present resident size,
// so that start-up and libraries do not count.
void resetOwnPeak();

} // namespace zarvel::bench
