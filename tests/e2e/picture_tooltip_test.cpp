// Among many windows the window manager cuts titles short: resting the
// pointer on a picture shows its file's name in a tooltip.
#include "tests/support/animation_fixtures.h"
#include "tests/support/started_zarvel.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zarvel::xtest {
namespace {

class PictureTooltip : public ZarvelTest {};

TEST_F(PictureTooltip, ThePointerRestingOnAPictureShowsTheFileName)
{
    const std::string shortName = test::writeAnimation("a.gif", 2, 20, 160, 120);
    const std::string longName = test::writeAnimation("a much longer name for one GIF file.gif", 2, 20, 160, 120);
    ASSERT_TRUE(start({shortName, longName}, 2, Ready::managed));

    // The width of the tooltip shown with the pointer resting in the middle
    // of window w's picture, once one is shown near the pointer; 0 if none.
    const auto tooltipWidth = [&](WindowId w, int otherThan) {
        EXPECT_TRUE(x->waitUntilShowingAFrame(w));
        const auto client = x->clientGeometry(w);
        if (!client)
            return 0;
        const int px = client->x + client->width / 2, py = client->y + client->height / 2;
        runCommand({"xdotool", "mousemove", std::to_string(px), std::to_string(py)});
        int width = 0;
        waitUntil([&] {
            for (WindowId popup : x->popupsOfPid(app->pid())) {
                const auto g = x->clientGeometry(popup);
                if (g && g->width != otherThan && std::abs(g->x - px) < 60 && std::abs(g->y - py) < 60) {
                    width = g->width;
                    return true;
                }
            }
            return false;
        }, 10s);
        return width;
    };
    const int shortWidth = tooltipWidth(windows[0], 0);
    EXPECT_GT(shortWidth, 0) << "no tooltip over the picture of a.gif";
    const int longWidth = tooltipWidth(windows[1], shortWidth);
    // Thirty more characters: far wider.
    EXPECT_GT(longWidth, shortWidth + 100) << "a.gif: " << shortWidth << ", the long name: " << longWidth;
    runCommand({"xdotool", "mousemove", "0", "0"});
}

} // namespace
} // namespace zarvel::xtest
