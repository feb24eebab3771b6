// The memory a process has left, from what the kernel writes in its control
// group files and what its address-space limit allows.
#include "platform/system/resource_room.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace zarvel::platform {
namespace {

constexpr uint64_t kMiB = 1 << 20;

TEST(GroupMemory, PageCacheCountsAsFreeAndNoLimitIsNone)
{
    struct Case {
        const char* name;
        bool v1;
        std::string limit;
        std::string usage;
        std::string stat;
        std::optional<uint64_t> room;
    };
    const std::string unlimitedV1 = "9223372036854771712\n";
    const Case cases[] = {
        // cgroup v2: 1 GiB, 768 MiB charged of which 512 MiB page cache.
        {"v2 cache counted free", false, "1073741824\n", "805306368\n",
         "anon 200000000\nfile 536870912\nactive_file 268435456\ninactive_file 268435456\nshmem 0\n", 768 * kMiB},
        {"v2 no cache", false, "1073741824\n", "805306368\n", "anon 805306368\n", 256 * kMiB},
        {"v2 no limit", false, "max\n", "805306368\n", "", std::nullopt},
        // The kernel charges first and reclaims after: usage may pass the limit.
        {"v2 over the limit", false, "1073741824\n", "1100000000\n", "", 0},
        // Figures read a moment apart: more cache than usage.
        {"v2 cache above usage", false, "1073741824\n", "100\n", "active_file 200\n", 1024 * kMiB},
        {"v2 unreadable", false, "", "805306368\n", "", std::nullopt},
        {"v2 garbage", false, "lots\n", "805306368\n", "", std::nullopt},
        // cgroup v1: 1.5 GiB; the totals (with child groups) are what its
        // usage counts, the group's own figures are left aside.
        {"v1 cache counted free", true, "1610612736\n", "1258291200\n",
         "cache 314572800\nactive_file 1\ninactive_file 1\nhierarchical_memory_limit 1610612736\n"
         "total_active_file 104857600\ntotal_inactive_file 209715200\n",
         (1536 - 1200 + 300) * kMiB},
        {"v1 no limit", true, unlimitedV1, "1258291200\n", "hierarchical_memory_limit 9223372036854771712\n",
         std::nullopt},
        // Unlimited here, limited above: the kernel's least limit holds.
        {"v1 limited above", true, unlimitedV1, "536870912\n", "hierarchical_memory_limit 1073741824\n", 512 * kMiB},
        // A kernel without the totals.
        {"v1 own figures", true, "1073741824\n", "536870912\n", "active_file 134217728\ninactive_file 134217728\n",
         768 * kMiB},
        {"v1 over the limit", true, "1073741824\n", "1073745920\n", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto group = c.v1 ? groupMemoryV1(c.limit, c.usage, c.stat) : groupMemoryV2(c.limit, c.usage, c.stat);
        ASSERT_EQ(group.has_value(), c.room.has_value());
        if (group) {
            EXPECT_EQ(groupRoom(*group), *c.room);
        }
    }
}

TEST(GroupMemory, TheGroupFolderOnEachKindOfMount)
{
    const std::string hybridMounts =
        "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
        "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
        "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime shared:9 - cgroup cgroup rw,memory\n"
        "45 36 0:41 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
    const std::string v2Mounts = "29 23 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
    // A container's view: the hierarchy mounted from the container's own group.
    const std::string containerMounts =
        "800 790 0:36 /docker/abc /sys/fs/cgroup/memory ro,nosuid - cgroup cgroup rw,memory\n";
    struct Case {
        const char* name;
        std::string cgroup;
        std::string mounts;
        std::optional<std::string> path;
        std::string top;
        bool v1;
    };
    const Case cases[] = {
        {"v1 memory beside v2", "4:memory:/process_api/9d\n1:cpu:/\n0::/\n", hybridMounts,
         "/sys/fs/cgroup/memory/process_api/9d", "/sys/fs/cgroup/memory", true},
        {"v1 memory with others", "4:cpu,memory:/a/b\n", "50 36 0:50 / /m rw - cgroup cgroup rw,cpu,memory\n",
         "/m/a/b", "/m", true},
        {"v2 only", "0::/user.slice/user-1000.slice/session-2.scope\n", v2Mounts,
         "/sys/fs/cgroup/user.slice/user-1000.slice/session-2.scope", "/sys/fs/cgroup", false},
        {"v2 at its top", "0::/\n", v2Mounts, "/sys/fs/cgroup", "/sys/fs/cgroup", false},
        {"v1 line, no memory mount", "4:memory:/a\n0::/b\n", v2Mounts, "/sys/fs/cgroup/b", "/sys/fs/cgroup", false},
        {"container, its own group", "4:memory:/docker/abc\n", containerMounts, "/sys/fs/cgroup/memory",
         "/sys/fs/cgroup/memory", true},
        {"container, a group below", "4:memory:/docker/abc/job\n", containerMounts, "/sys/fs/cgroup/memory/job",
         "/sys/fs/cgroup/memory", true},
        {"container, a group it does not show", "4:memory:/docker/abcd\n", containerMounts, "/sys/fs/cgroup/memory",
         "/sys/fs/cgroup/memory", true},
        {"no memory hierarchy", "1:cpu:/\n", "37 36 0:33 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n",
         std::nullopt, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = memoryGroupFolder(c.cgroup, c.mounts);
        ASSERT_EQ(folder.has_value(), c.path.has_value());
        if (!folder)
            continue;
        EXPECT_EQ(folder->path, *c.path);
        EXPECT_EQ(folder->mountPoint, c.top);
        EXPECT_EQ(folder->v1, c.v1);
    }
}

// The address-space limit, set on this very process for a moment.
TEST(ResourceRoomOfThisProcess, AnAddressSpaceLimitBoundsTheMemoryLeft)
{
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    ASSERT_TRUE(statm >> pages);
    const uint64_t mapped = pages * uint64_t(sysconf(_SC_PAGESIZE));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < mapped + 1024 * kMiB)
        GTEST_SKIP() << "the hard limit leaves no room to test under";
    rlimit tight = saved;
    tight.rlim_cur = mapped + 512 * kMiB;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    const ResourceRoom room = resourceRoom();
    ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
    EXPECT_LE(room.memoryBytes, 512 * kMiB);
    // What reading the figures mapped meanwhile, at most.
    EXPECT_GE(room.memoryBytes, 448 * kMiB);
    EXPECT_EQ(addressSpaceRoom(100, 150), 0u);
}

} // namespace
} // namespace zarvel::platform
