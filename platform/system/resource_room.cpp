#include "platform/system/resource_room.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <limits>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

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

std::optional<std::string> readText(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        return std::nullopt;
    std::string text;
    // The files read here are a few kilobytes; mountinfo is the largest.
    constexpr size_t kLongest = 1 << 20;
    char chunk[4096];
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        text.append(chunk, size_t(file.gcount()));
        if (text.size() > kLongest)
            return std::nullopt;
    }
    return text;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    return text;
}

std::optional<uint64_t> number(std::string_view text)
{
    text = trimmed(text);
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

// The value of `key` in a memory.stat ("key value" lines); 0 when absent.
uint64_t statValue(std::string_view stat, std::string_view key)
{
    for (std::string_view line : split(stat, '\n')) {
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ' ')
            return number(line.substr(key.size() + 1)).value_or(0);
    }
    return 0;
}

std::optional<uint64_t> availableMemory()
{
    const auto meminfo = readText("/proc/meminfo");
    if (!meminfo)
        return std::nullopt;
    for (std::string_view line : split(*meminfo, '\n')) {
        if (!line.starts_with("MemAvailable:"))
            continue;
        line.remove_prefix(std::string_view("MemAvailable:").size());
        if (line.ends_with(" kB"))
            line.remove_suffix(3);
        if (const auto kib = number(line))
            return *kib * 1024;
    }
    return std::nullopt;
}

// What the memory control groups this process is in still leave: its own
// and each above it up to the hierarchy's top, as a parent's limit binds
// its children too.
std::optional<uint64_t> groupMemoryLeft()
{
    const auto cgroup = readText("/proc/self/cgroup");
    const auto mounts = readText("/proc/self/mountinfo");
    if (!cgroup || !mounts)
        return std::nullopt;
    const auto folder = memoryGroupFolder(*cgroup, *mounts);
    if (!folder)
        return std::nullopt;
    std::optional<uint64_t> least;
    std::string path = folder->path;
    for (;;) {
        const auto read = [&](const char* name) { return readText(path + "/" + name).value_or(""); };
        const auto group = folder->v1
            ? groupMemoryV1(read("memory.limit_in_bytes"), read("memory.usage_in_bytes"), read("memory.stat"))
            : groupMemoryV2(read("memory.max"), read("memory.current"), read("memory.stat"));
        if (group)
            least = std::min(least.value_or(UINT64_MAX), groupRoom(*group));
        const size_t slash = path.rfind('/');
        if (path.size() <= folder->mountPoint.size() || slash == std::string::npos || slash < folder->mountPoint.size())
            break;
        path.resize(slash);
    }
    return least;
}

std::optional<uint64_t> addressSpaceLeft()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    // statm's first figure: every page mapped, as the limit counts them.
    const auto statm = readText("/proc/self/statm");
    if (!statm)
        return std::nullopt;
    const auto pages = number(split(*statm, ' ').front());
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (!pages || pageSize <= 0)
        return std::nullopt;
    return addressSpaceRoom(uint64_t(limit.rlim_cur), *pages * uint64_t(pageSize));
}

} // namespace

ResourceRoom resourceRoom()
{
    ResourceRoom room;
    room.descriptors = freeDescriptors();
    uint64_t memory = availableMemory().value_or(uint64_t(kPlenty));
    if (const auto group = groupMemoryLeft())
        memory = std::min(memory, *group);
    if (const auto addressSpace = addressSpaceLeft())
        memory = std::min(memory, *addressSpace);
    room.memoryBytes = memory;
    return room;
}

uint64_t groupRoom(const GroupMemory& group)
{
    const uint64_t used = group.usage - std::min(group.usage, group.reclaimable);
    return group.limit > used ? group.limit - used : 0;
}

std::optional<GroupMemory> groupMemoryV2(std::string_view max, std::string_view current, std::string_view stat)
{
    const auto limit = number(max);
    const auto usage = number(current);
    if (!limit || !usage)
        return std::nullopt; // "max" is no limit
    return GroupMemory{*limit, *usage, statValue(stat, "active_file") + statValue(stat, "inactive_file")};
}

std::optional<GroupMemory> groupMemoryV1(std::string_view limitText, std::string_view usageText, std::string_view stat)
{
    // The kernel's "unlimited" is its page counter's largest value in bytes,
    // just under 2^63; no machine has a quarter of that.
    constexpr uint64_t kUnlimited = uint64_t(1) << 61;
    auto limit = number(limitText);
    const auto usage = number(usageText);
    if (!limit || !usage)
        return std::nullopt;
    // The least limit of this group and those above it, where the kernel
    // says so.
    if (const uint64_t above = statValue(stat, "hierarchical_memory_limit"); above > 0)
        limit = std::min(*limit, above);
    if (*limit >= kUnlimited)
        return std::nullopt;
    // This group's page cache with its children's ("total_"), as its usage
    // counts them; a kernel without the totals has the group's own.
    uint64_t cache = statValue(stat, "total_active_file") + statValue(stat, "total_inactive_file");
    if (cache == 0)
        cache = statValue(stat, "active_file") + statValue(stat, "inactive_file");
    return GroupMemory{*limit, *usage, cache};
}

std::optional<GroupFolder> memoryGroupFolder(std::string_view procCgroup, std::string_view mountInfo)
{
    // "hierarchy-id:controllers:path"; v2's line is "0::path".
    std::optional<std::string_view> v1Path;
    std::optional<std::string_view> v2Path;
    for (std::string_view line : split(procCgroup, '\n')) {
        const auto fields = split(line, ':');
        if (fields.size() < 3)
            continue;
        const std::string_view path = line.substr(fields[0].size() + fields[1].size() + 2);
        if (fields[0] == "0" && fields[1].empty())
            v2Path = path;
        for (std::string_view controller : split(fields[1], ','))
            if (controller == "memory")
                v1Path = path;
    }
    // "id parent dev root mountpoint options [optional...] - type source superoptions"
    std::optional<GroupFolder> v1;
    std::optional<GroupFolder> v2;
    for (std::string_view line : split(mountInfo, '\n')) {
        const auto fields = split(line, ' ');
        size_t dash = 0;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        if (dash < 5 || dash + 1 >= fields.size())
            continue;
        const std::string_view root = fields[3];
        const std::string_view mountPoint = fields[4];
        const std::string_view type = fields[dash + 1];
        const auto place = [&](std::string_view path) {
            // The mount shows the hierarchy from `root` down; a group outside
            // it (seen from another namespace) is taken as the top shown.
            std::string_view below;
            if (root == "/")
                below = path;
            else if (path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/'))
                below = path.substr(root.size());
            std::string folder(mountPoint);
            if (below != "/")
                folder += below;
            return GroupFolder{folder, std::string(mountPoint), type == "cgroup"};
        };
        if (type == "cgroup" && v1Path && dash + 3 < fields.size()) {
            for (std::string_view option : split(fields[dash + 3], ','))
                if (option == "memory")
                    v1 = place(*v1Path);
        } else if (type == "cgroup2" && v2Path) {
            v2 = place(*v2Path);
        }
    }
    // Where the memory controller is on a v1 hierarchy, v2 does not have it.
    return v1 ? v1 : v2;
}

uint64_t addressSpaceRoom(uint64_t limit, uint64_t used)
{
    return limit > used ? limit - used : 0;
}

} // namespace zarvel::platform
