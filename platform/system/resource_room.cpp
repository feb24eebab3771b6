/*
 * Takes one reading of free descriptors and two of memory, the system's and the control group's,
 * and resourceRoom keeps the smaller memory figure. The memory probes return nullopt when they
 * have no figure, while freeDescriptors returns kPlenty itself.
 */
#include "platform/system/resource_room.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include <dirent.h>
#include <sys/resource.h>

namespace zarvel::platform {

namespace {

// A quarter of the maximum, so adding up to four of these cannot overflow int64_t.
constexpr int64_t kPlenty = std::numeric_limits<int64_t>::max() / 4;

int64_t freeDescriptors()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kPlenty;
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return kPlenty;
    int64_t open = 0;
    // Skips "." and "..". With a limit of 1024 and 11 descriptors listed, 1024 - (11 - 1) leaves
    // 1014.
    while (const dirent* entry = readdir(folder))
        if (entry->d_name[0] != '.')
            ++open;
    closedir(folder);
    // The listing's own descriptor was among them.
    return std::max<int64_t>(0, int64_t(limit.rlim_cur) - (open - 1));
}

std::optional<uint64_t> availableMemory()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    std::string unit;
    while (meminfo >> key >> kib >> unit)
        if (key == "MemAvailable:")
            return kib * 1024;
    return std::nullopt;
}

// What the control group's memory limit (cgroup v2) still allows.
std::optional<uint64_t> groupMemoryLeft()
{
    std::ifstream self("/proc/self/cgroup");
    std::string line;
    std::string path;
    // The v2 entry looks like "0::/a/b", which gives the path "/a/b".
    while (std::getline(self, line))
        if (line.rfind("0::", 0) == 0)
            path = line.substr(3);
    if (path.empty())
        return std::nullopt;
    const std::string folder = "/sys/fs/cgroup" + (path == "/" ? std::string() : path);
    std::ifstream maxFile(folder + "/memory.max");
    std::ifstream currentFile(folder + "/memory.current");
    std::string max;
    uint64_t current = 0;
    // The word "max" means the group has no limit of its own.
    if (!(maxFile >> max) || max == "max" || !(currentFile >> current))
        return std::nullopt;
    const uint64_t limit = std::strtoull(max.c_str(), nullptr, 10);
    // Usage can exceed a lowered limit, and the unsigned subtraction would then wrap to a huge
    // value.
    return limit > current ? limit - current : 0;
}

} // namespace

ResourceRoom resourceRoom()
{
    ResourceRoom room;
    room.descriptors = freeDescriptors();
    uint64_t memory = availableMemory().value_or(uint64_t(kPlenty));
    if (const auto group = groupMemoryLeft())
        memory = std::min(memory, *group);
    room.memoryBytes = memory;
    return room;
}

} // namespace zarvel::platform
