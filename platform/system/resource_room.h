#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvel::platform {

// How much more this process can take on before it runs short.
struct ResourceRoom {
    // Descriptors it may still open below its limit.
    int64_t descriptors = 0;
    // Memory still available to it: the least of the system's available
    // memory, what each memory control group it is in leaves (cgroup v1 or
    // v2, this group and those above it), and what its address-space limit
    // leaves.
    uint64_t memoryBytes = 0;
};

// Read afresh on each call (a walk of the open descriptors and a few small
// files under /proc and /sys): call it once per batch of work, not per item.
// What cannot be read counts as plenty.
ResourceRoom resourceRoom();

// The pieces resourceRoom() reads, as plain text in, numbers out, so that
// the arithmetic can be checked against what the kernel writes.

// One memory control group: its limit, what it has charged, and how much of
// that is page cache the kernel gives back under pressure rather than fail
// an allocation.
struct GroupMemory {
    uint64_t limit = 0;
    uint64_t usage = 0;
    uint64_t reclaimable = 0;
};
// What a group leaves below its limit, its page cache counted as free.
uint64_t groupRoom(const GroupMemory& group);

// A cgroup v2 group from its memory.max, memory.current and memory.stat;
// nullopt without a limit ("max") or with files that do not read.
std::optional<GroupMemory> groupMemoryV2(std::string_view max, std::string_view current, std::string_view stat);
// A cgroup v1 memory group from its memory.limit_in_bytes,
// memory.usage_in_bytes and memory.stat; nullopt without a limit (the
// kernel's "unlimited" is a number near 2^63) or with files that do not read.
std::optional<GroupMemory> groupMemoryV1(std::string_view limit, std::string_view usage, std::string_view stat);

// Where this process's memory control group is in the file system, from
// /proc/self/cgroup and /proc/self/mountinfo: the v1 memory hierarchy if one
// is mounted, else the v2 one; nullopt when neither is.
struct GroupFolder {
    std::string path;       // the group's folder
    std::string mountPoint; // the hierarchy's top as mounted: ancestors stop here
    bool v1 = false;
};
std::optional<GroupFolder> memoryGroupFolder(std::string_view procCgroup, std::string_view mountInfo);

// The address space left under a limit of `limit` bytes (RLIMIT_AS) with
// `used` bytes mapped.
uint64_t addressSpaceRoom(uint64_t limit, uint64_t used);

} // namespace zarvel::platform
