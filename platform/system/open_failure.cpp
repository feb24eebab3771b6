/*
 * Turns reason codes into text for a terminal, with strerror wording the system's own errors.
 */
#include "platform/system/open_failure.h"

#include <cstring>

namespace zarvel::platform {

std::string describeOpenFailure(int reason)
{
    switch (reason) {
    case kOpened:
        return "opened";
    case kNotAGif:
        return "not a GIF file";
    case kNotALocalFile:
        return "not a local file";
    default:
        // Negative values not listed above, such as -3, are no errno and get the general text.
        return reason > 0 ? std::strerror(reason) : "cannot be opened";
    }
}

std::string openFailureLine(const std::string& name, int reason)
{
    return "zarvel: " + name + ": " + describeOpenFailure(reason) + "\n";
}

} // namespace zarvel::platform
