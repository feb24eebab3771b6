/*
 * Turns the result code of an open into terminal text, with the project's negative codes and the
 * system's errno values sharing one int and told apart by sign.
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
    case kDamagedGif:
        return "damaged GIF file";
    case kNotARegularFile:
        return "not a regular file";
    case kTooLarge:
        // Spelled out by hand, so it must change together with the pixel budget.
        return "GIF too large to show (more pixels than 8192 x 8192)";
    case kNoPicture:
        return "damaged GIF file: no picture in it";
    case kNoColourTable:
        return "damaged GIF file: no colour table";
    default:
        // ENOENT, 2 on Linux, gives "No such file or directory"; a negative value without a case
        // gets the general wording. The returned string copies strerror's text, which a later call
        // may overwrite.
        return reason > 0 ? std::strerror(reason) : "cannot be opened";
    }
}

std::string openFailureLine(const std::string& name, int reason)
{
    return "zarvel: " + name + ": " + describeOpenFailure(reason) + "\n";
}

} // namespace zarvel::platform
