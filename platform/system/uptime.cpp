/*
 * Reads the steady clock unless a test source is set; its zero point is arbitrary, so only
 * differences between readings matter.
 */
#include "platform/system/uptime.h"

#include <chrono>

namespace zarvel::platform {

namespace {
double (*testSource)() = nullptr;
}

double systemUptime()
{
    if (testSource)
        return testSource();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void setUptimeSourceForTesting(double (*source)())
{
    testSource = source;
}

} // namespace zarvel::platform
