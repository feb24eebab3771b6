#pragma once

namespace zarvel::platform {

// Raises this process's soft limit of open descriptors to its hard limit.
// Every open GIF keeps its file open, and the X connection hangs for good when
// a descriptor it needs cannot be had, so hundreds of windows need more than
// the usual soft limit of 1024. Returns the soft limit now in force.
long raiseDescriptorLimit();

} // namespace zarvel::platform
