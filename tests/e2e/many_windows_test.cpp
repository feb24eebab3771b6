// Hundreds of GIFs open at once in one process: every window opens, is
// titled and plays, and the application keeps answering, even with few file
// descriptors to spare.
#include "tests/support/animation_fixtures.h"
#include "tests/support/started_zarvel.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>

namespace zarvel::xtest {
namespace {

class ManyWindows : public ZarvelTest {};

TEST_F(ManyWindows, TwoHundredGifsUnderALimitOf256DescriptorsAllPlay)
{
    constexpr int count = 200;
    std::vector<std::string> argv{"prlimit", "--nofile=256:256", "--", ZARVEL_BINARY_DIR "/zarvel"};
    std::set<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many%03d.gif", i);
        names.insert(name);
        argv.push_back(test::writeAnimation(name, 3, 5, 24, 20));
    }
    auto app = Child::spawn(argv, {{"QT_QPA_PLATFORM", "xcb"},
                                   {"XDG_RUNTIME_DIR", privateRuntimeDir()},
                                   {"ZARVEL_STATS", ""}});
    ASSERT_NE(app, nullptr);

    const auto windows = x->waitForWindowsOfPid(app->pid(), count, 120s);
    ASSERT_EQ(windows.size(), size_t(count)) << app->errorOutput();
    std::set<std::string> titles;
    for (const WindowId w : windows)
        if (const auto title = x->title(w))
            titles.insert(*title);
    EXPECT_EQ(titles, names);

    // A statistics line from every window: each has shown frames for a
    // second or more since its first.
    std::set<std::string> playing;
    waitUntil(
        [&] {
            std::istringstream lines(app->output());
            std::string line;
            while (std::getline(lines, line)) {
                char name[32] = {};
                double rate = 0;
                if (std::sscanf(line.c_str(), "%31[^:]: %lf frames per second", name, &rate) == 2
                    && rate > 0)
                    playing.insert(name);
            }
            return playing.size() == names.size();
        },
        120s, 500ms);
    EXPECT_EQ(playing.size(), names.size());
    EXPECT_EQ(app->errorOutput().find("QSocketNotifier"), std::string::npos) << app->errorOutput();

    // Still answering: closing every window ends it cleanly.
    for (const WindowId w : windows)
        x->requestClose(w);
    const auto status = app->waitForExit(60s);
    ASSERT_TRUE(status) << "still running with " << x->windowsOfPid(app->pid()).size()
                        << " windows";
    EXPECT_TRUE(status->success()) << status->describe() << app->errorOutput();
}

} // namespace
} // namespace zarvel::xtest
