#pragma once

namespace zarvel::platform {

// Seconds on a monotonic clock; never goes backwards while the process runs.
double systemUptime();

// Tests drive time by hand with this; nullptr restores the real clock.
void setUptimeSourceForTesting(double (*source)());

} // namespace zarvel::platform
