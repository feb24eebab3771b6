#pragma once

#include <cstdint>

namespace zarvel::platform {

// How much more this process can take on before it runs short.
struct ResourceRoom {
    // Descriptors it may still open below its limit.
    int64_t descriptors = 0;
    // Memory still available to it: the system's available memory, or what
    // its control group's limit leaves, whichever is less.
    uint64_t memoryBytes = 0;
};

// Read afresh on each call (a walk of the open descriptors and a few small
// files under /proc and /sys): call it once per batch of work, not per item.
// What cannot be read counts as plenty.
ResourceRoom resourceRoom();

} // namespace zarvel::platform
