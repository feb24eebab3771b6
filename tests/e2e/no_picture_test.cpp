// A file that passes the header check but holds no frame tells the user so in
// its window, instead of staying black as if still loading.
#include "tests/support/gif_writer.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

namespace zarvel::xtest {
namespace {

TEST(NoPicture, TheWindowSaysSoAndNoStatisticsArePrinted)
{
    auto x = XSession::connect();
    ASSERT_NE(x, nullptr) << "no X server on $DISPLAY";
    // Header and logical screen of 200 x 120, then the trailer.
    const std::string gif = test::writeTempFile(
        "nothing.gif", {'G', 'I', 'F', '8', '9', 'a', 200, 0, 120, 0, 0, 0, 0, 0x3B});
    auto app = launchZarvel({gif}, {{"ZARVEL_STATS", ""}});
    ASSERT_NE(app, nullptr);
    const auto windows = x->waitForWindowsOfPid(app->pid(), 1);
    ASSERT_EQ(windows.size(), 1u) << app->errorOutput();
    EXPECT_TRUE(waitUntil([&] { return x->title(windows[0]) == "nothing.gif"; }, 5s));

    // The message is drawn in light text on the black content.
    const auto lit = [&] {
        const Screenshot shot = x->captureWindow(windows[0]);
        int light = 0;
        for (const Rgb& p : shot.pixels)
            light += (p.r > 80 && p.g > 80 && p.b > 80) ? 1 : 0;
        return light > 20;
    };
    EXPECT_TRUE(waitUntil(lit, 5s));
    waitUntil([] { return false; }, 1500ms);
    EXPECT_EQ(app->output(), "");
    EXPECT_TRUE(app->running());
}

} // namespace
} // namespace zarvel::xtest
