// tools/run.sh as a new user runs it: from the folder of their GIFs, naming
// them relative to it, with a build that is already up to date.
#include "tests/support/animation_fixtures.h"
#include "tests/support/launch_in.h"
#include "tests/support/started_zarvel.h"
#include "tests/support/test_folder.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zarvel::xtest {
namespace {

namespace fs = std::filesystem;

class RunScript : public ZarvelTest {};

TEST_F(RunScript, OpensFilesNamedRelativeToWhereItRunsAndSaysNothingOfAnUpToDateBuild)
{
    // A checkout of the scripts whose build/ is this build, so that the
    // script finds it up to date instead of building a release.
    const test::TestFolder base;
    const fs::path gifs = base / "gifs/sub";
    fs::create_directories(gifs);
    fs::copy_file(test::writeAnimation("near.gif", 2, 20, 120, 90), gifs / "near.gif");
    fs::copy_file(test::writeAnimation("far.gif", 2, 20, 100, 80), base / "gifs/far.gif");
    const fs::path repo = base / "checkout";
    fs::create_directories(repo / "tools");
    for (const char* script : {"run.sh", "install-deps.sh"})
        fs::copy_file(fs::path(ZARVEL_SOURCE_DIR) / "tools" / script, repo / "tools" / script);
    fs::create_directory_symlink(ZARVEL_BINARY_DIR, repo / "build");

    auto app = Child::spawn({"sh", "-c", "cd \"$1\" && exec \"$0\" near.gif ../far.gif",
                             (repo / "tools/run.sh").string(), gifs.string()},
                            zarvelEnv(freshRuntimeDir()));
    ASSERT_NE(app, nullptr);
    const auto windows = x->waitForWindowsOfPid(app->pid(), 2, 60s);
    ASSERT_EQ(windows.size(), 2u) << app->errorOutput();
    EXPECT_TRUE(waitUntil([&] {
        return titlesOf(*x, app->pid()) == std::vector<std::string>{"near.gif", "far.gif"};
    }, 10s)) << ::testing::PrintToString(titlesOf(*x, app->pid()));
    EXPECT_TRUE(app->running());
    EXPECT_EQ(app->output(), "");
    EXPECT_EQ(app->errorOutput(), "");
}

} // namespace
} // namespace zarvel::xtest
