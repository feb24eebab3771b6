// A GIF larger than the first part of the file scanned at opening, in the real
// binary: paused and stepped back right after it opens, it shows the last
// frame and titles the real total.
#include "tests/support/animation_fixtures.h"
#include "tests/support/scanned_on_gif.h"
#include "tests/support/started_zarvel.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

namespace zarvel::xtest {
namespace {

class ScannedOn : public ZarvelTest {};

TEST_F(ScannedOn, PausedWhileScanningItTitlesTheRealTotalAndStepsBackToTheLastFrame)
{
    // 12 frames of 1280x720 noise, about 11 MB, so several slices of the
    // scan are left when frame 0 shows; frame 0 stays 20 s, so the pause
    // finds it on screen.
    constexpr int kFrames = 12;
    const std::string gif = test::writeScannedOnGif("large-scan.gif", kFrames, 1280, 720, 2000, 4);
    ASSERT_TRUE(start({gif}, 1, Ready::managed));
    const WindowId w = windows[0];
    ASSERT_TRUE(x->waitUntilShowingAFrame(w));

    // Paused and stepped back at once, while slices of the scan are likely
    // still to come: the step lands on the last frame all the same.
    ASSERT_TRUE(x->sendKeys(w, {"space", "Left"}));
    const std::string total = " of " + std::to_string(kFrames) + ")";
    std::string title;
    EXPECT_TRUE(waitUntil([&] {
        title = x->title(w).value_or("");
        return title == "large-scan.gif (frame " + std::to_string(kFrames) + total;
    }, 10s)) << title;
    EXPECT_TRUE(waitUntil([&] { return centreColour(w) == test::frameColour(kFrames - 1); }, 10s))
        << std::hex << centreColour(w);

    // And on from the last frame to the first.
    ASSERT_TRUE(x->sendKeys(w, {"Right"}));
    EXPECT_TRUE(waitUntil([&] {
        title = x->title(w).value_or("");
        return title == "large-scan.gif (frame 1" + total;
    }, 10s)) << title;
    EXPECT_TRUE(waitUntil([&] { return centreColour(w) == test::frameColour(0); }, 10s)) << std::hex << centreColour(w);
}

} // namespace
} // namespace zarvel::xtest
