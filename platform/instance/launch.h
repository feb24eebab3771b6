#pragma once

#include "platform/instance/instance_channel.h"

namespace zarvel::platform {

// Everything a launch does before the toolkit is loaded: reading the command
// line (--help and --version print, another option prints the usage) and, for
// files or none, handing them to this user's Zarvel on the display when one
// runs. Only a launch that becomes the instance goes on to load Qt, so a
// launch from a file manager while Zarvel runs costs a few milliseconds.
struct Launch {
    // When true the launch is over and `status` is its exit status: it
    // printed what was asked, or the running instance took its files.
    bool finished = false;
    int status = 0;
    // Otherwise: this process is the instance (or runs alone, without a
    // channel), with the files it must open itself.
    ClaimResult claim;
};
Launch startLaunch(int argc, char** argv);

} // namespace zarvel::platform
