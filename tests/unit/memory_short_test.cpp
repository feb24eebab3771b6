// A GIF whose picture memory cannot hold says so in the window, not that
// the file has no picture.
#include "tests/support/event_loop.h"
#include "tests/support/gif_writer.h"
#include "tests/support/sanitizer.h"
#include "viewer/gif_window.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/resource.h>
#include <unistd.h>

namespace zarvel {
namespace {

TEST(MemoryShort, TheWindowSaysMemoryWasShortNotThatThereIsNoPicture)
{
    if (test::kAddressSanitizer)
        GTEST_SKIP() << "runs in the plain build";
    // 8000 x 8000: 244 MiB a picture, with 100 MiB of address space left.
    const std::string path = test::writeTempFile("big.gif", test::encodeGif(test::solidGif(8000, 8000, 0x3366CC)));
    auto w = GifWindow::create();
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    ASSERT_TRUE(statm >> pages);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = pages * uint64_t(sysconf(_SC_PAGESIZE)) + (100u << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    const bool loaded = w->load(Url(path));
    const bool told = testing::runUntil([&] { return !w->hint().isHidden(); }, 20.0);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(told);
    EXPECT_TRUE(w->hint().text().contains(QStringLiteral("Not enough memory for"))) << w->hint().text().toStdString();
    EXPECT_TRUE(w->hint().text().contains(QStringLiteral("big.gif"))) << w->hint().text().toStdString();
    w->window().close();
    testing::drainMainQueue();
}

} // namespace
} // namespace zarvel
