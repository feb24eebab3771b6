// GIFs that memory cannot hold, under the limits a process meets: an
// address-space limit (RLIMIT_AS) and a cgroup v1 memory limit. Those that
// do not fit are refused by name, "Cannot allocate memory", before a window
// is made; those accepted show their picture; the instance lives on.
#include "platform/system/resource_room.h"
#include "tests/support/gif_writer.h"
#include "tests/support/launch_in.h"
#include "tests/support/sanitizer.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace zarvel::xtest {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kColour = 0x3366CC;

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class MemoryLimits : public ::testing::Test {
protected:
    void SetUp() override
    {
        x = XSession::connect();
        ASSERT_NE(x, nullptr) << "no X server on $DISPLAY";
        first = test::writeTempFile("first.gif", test::encodeGif(test::solidGif(200, 150, 0x808080)));
        folder = fs::path(first).parent_path().string();
        // One frame of 8000 x 8000: 244 MiB a picture.
        test::writeTempFile("big.gif", test::encodeGif(test::solidGif(8000, 8000, kColour)));
        runtime = freshRuntimeDir();
    }

    // An instance showing first.gif, started through `prefix`.
    std::unique_ptr<Child> startInstance(std::vector<std::string> prefix)
    {
        prefix.push_back(ZARVEL_BINARY_DIR "/zarvel");
        prefix.push_back(first);
        auto instance = Child::spawn(prefix, zarvelEnv(runtime));
        if (instance && x->waitForWindowsOfPid(instance->pid(), 1, 30s).size() != 1)
            ADD_FAILURE() << "the instance showed no window: " << instance->errorOutput();
        return instance;
    }

    // Hands `count` big.gif to the instance; the lines of the launch's
    // standard error, which must each refuse one for memory.
    size_t handOverBig(int count)
    {
        auto launch = launchIn(folder, std::vector<std::string>(size_t(count), "big.gif"), runtime);
        EXPECT_NE(launch, nullptr);
        if (!launch)
            return 0;
        const auto status = launch->waitForExit(120s);
        EXPECT_TRUE(status) << "the launch did not end";
        launch->finishOutput();
        std::istringstream err(launch->errorOutput());
        size_t refused = 0;
        for (std::string line; std::getline(err, line);) {
            EXPECT_EQ(line, "zarvel: big.gif: Cannot allocate memory");
            ++refused;
        }
        if (status) {
            EXPECT_EQ(status->success(), refused == 0) << status->describe();
        }
        return refused;
    }

    // Every window of the instance but the first shows big.gif's picture: its
    // colour in the middle of the content, not a message.
    void expectPictures(pid_t instance, size_t bigWindows)
    {
        const auto windows = x->waitForWindowsOfPid(instance, 1 + bigWindows, 30s);
        ASSERT_EQ(windows.size(), 1 + bigWindows);
        for (size_t i = 1; i < windows.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(x->title(windows[i]), "big.gif");
            const Rgb expected{uint8_t(kColour >> 16), uint8_t(kColour >> 8), uint8_t(kColour)};
            EXPECT_TRUE(waitUntil(
                [&] {
                    const Screenshot shot = x->captureWindow(windows[i]);
                    return !shot.empty() && shot.at(shot.width / 2, shot.height / 2) == expected;
                },
                60s, 100ms))
                << "no picture in the window";
        }
    }

    // `together` big GIFs in one request, more than fit: some are refused,
    // the others show. Then one at a time, each refused or shown once the
    // memory the others really take is seen: one is refused before long.
    void fillUp(Child& instance, int together)
    {
        size_t refused = handOverBig(together);
        EXPECT_GE(refused, 1u);
        EXPECT_LT(refused, size_t(together));
        size_t shown = size_t(together) - refused;
        ASSERT_NO_FATAL_FAILURE(expectPictures(instance.pid(), shown));
        bool refusedAlone = false;
        for (int i = 0; i < 10 && !refusedAlone && !HasFailure(); ++i) {
            refusedAlone = handOverBig(1) == 1;
            if (!refusedAlone) {
                ASSERT_NO_FATAL_FAILURE(expectPictures(instance.pid(), ++shown));
            }
        }
        EXPECT_TRUE(refusedAlone);
        EXPECT_TRUE(instance.running()) << "killed for memory";
        std::printf("%zu of big.gif shown, the instance at %s\n", shown,
                    readAll("/proc/" + std::to_string(instance.pid()) + "/statm").c_str());
    }

    std::unique_ptr<XSession> x;
    std::string first;
    std::string folder;
    std::string runtime;
};

TEST_F(MemoryLimits, UnderAnAddressSpaceLimitWhatDoesNotFitIsRefused)
{
    if (test::kAddressSanitizer)
        GTEST_SKIP() << "an address-space limit leaves the sanitizer no room; runs in the plain build";
    auto instance = startInstance({"prlimit", "--as=3000000000", "--"});
    ASSERT_NE(instance, nullptr);
    ASSERT_FALSE(HasFailure());
    fillUp(*instance, 6);
}

// A memory control group of its own under this test's, limited to 1.5 GB.
class MemoryGroup {
public:
    MemoryGroup()
    {
        const auto folder = platform::memoryGroupFolder(readAll("/proc/self/cgroup"), readAll("/proc/self/mountinfo"));
        if (!folder || !folder->v1)
            return;
        path_ = folder->path + "/zarvel-test-" + std::to_string(getpid());
        std::error_code error;
        if (!fs::create_directory(path_, error)) {
            path_.clear();
            return;
        }
        std::ofstream(path_ + "/memory.limit_in_bytes") << 1536ull * 1024 * 1024;
        if (readAll(path_ + "/memory.limit_in_bytes").empty())
            remove();
    }
    ~MemoryGroup() { remove(); }
    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

private:
    void remove()
    {
        if (!path_.empty())
            rmdir(path_.c_str());
        path_.clear();
    }
    std::string path_;
};

TEST_F(MemoryLimits, InACgroupV1MemoryGroupWhatDoesNotFitIsRefused)
{
    auto group = std::make_unique<MemoryGroup>();
    if (!group->made())
        GTEST_SKIP() << "no cgroup v1 memory hierarchy this test may make a group in (it needs root)";
    // The instance moves itself into the group before it becomes Zarvel.
    auto instance = startInstance({"sh", "-c", "echo $$ > " + group->path() + "/cgroup.procs && exec \"$@\"", "sh"});
    ASSERT_NE(instance, nullptr);
    ASSERT_FALSE(HasFailure());
    fillUp(*instance, 4);
    instance.reset();
}

} // namespace
} // namespace zarvel::xtest
