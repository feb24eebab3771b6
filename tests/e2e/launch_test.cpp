// The real binary started without files in a real X session: one empty
// window, where it goes, what it shows, and that closing it ends the process.
#include "tests/support/geometry_print.h"
#include "tests/support/started_zarvel.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarvel::xtest {
namespace {

// The bounding box of the pixels that are not black: on an empty window,
// the hint's text.
std::optional<XRect> inkBox(const Screenshot& shot)
{
    int minX = shot.width, minY = shot.height, maxX = -1, maxY = -1;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (shot.at(x, y) != Rgb{0, 0, 0}) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    if (maxX < 0)
        return std::nullopt;
    return XRect{minX, minY, maxX - minX + 1, maxY - minY + 1};
}

// Glyphs are not symmetric within their advance, so the text's ink may sit
// a few pixels off the label's centre.
constexpr double kInkCentreSlack = 4;

class Launch : public ZarvelTest {
protected:
    void SetUp() override
    {
        ZarvelTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(start({}, 1, Ready::framed));
        window = windows[0];
    }

    // Whether the window shows one line of text centred on black. A window
    // that has just been resized may show stale pixels for a moment, so the
    // tests poll this until it holds.
    static bool hintCentred(const XRect& client, const std::optional<XRect>& ink)
    {
        return ink && ink->height < 40 && ink->width < client.width
            && std::abs(ink->x + ink->width / 2.0 - client.width / 2.0) <= kInkCentreSlack
            && std::abs(ink->y + ink->height / 2.0 - client.height / 2.0) <= kInkCentreSlack;
    }

    void expectHintCentred(const char* when)
    {
        XRect client;
        std::optional<XRect> ink;
        const bool centred = waitUntil([&] {
            const auto g = x->clientGeometry(window);
            if (!g)
                return false;
            client = *g;
            ink = inkBox(x->capture(client));
            return hintCentred(client, ink);
        }, 10s);
        EXPECT_TRUE(centred) << when << ": in the client area " << ::testing::PrintToString(client)
                             << " the non-black pixels span "
                             << (ink ? ::testing::PrintToString(*ink) : std::string("nothing"));
        if (!centred)
            return;
        // Black around the hint.
        const Screenshot shot = x->capture(client);
        EXPECT_EQ(shot.at(0, 0), (Rgb{0, 0, 0})) << when;
        EXPECT_EQ(shot.at(shot.width - 1, shot.height - 1), (Rgb{0, 0, 0})) << when;
    }

    WindowId window = 0;
};

TEST_F(Launch, OneEmptyWindowTitledZarvelCentredOnTheUsableArea)
{
    EXPECT_EQ(x->title(window), "Zarvel");

    const std::optional<XRect> client = x->clientGeometry(window);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->width, 480);
    EXPECT_EQ(client->height, 320);

    // The whole frame, decorations included, is centred; the screen has whole
    // pixels, so an odd margin leaves the frame half a pixel off.
    const std::optional<XRect> frame = x->frameGeometry(window);
    ASSERT_TRUE(frame);
    const Rect usable = toBottomLeft(x->workArea(), x->screenHeight());
    const Rect placed = toBottomLeft(*frame, x->screenHeight());
    EXPECT_NEAR(placed.midX(), usable.midX(), 0.5) << ::testing::PrintToString(placed);
    EXPECT_NEAR(placed.midY(), usable.midY(), 0.5) << ::testing::PrintToString(placed);

    // The application came to the front with its window.
    EXPECT_TRUE(waitUntil([&] { return x->activeWindow() == window; }, 5s));
    EXPECT_EQ(x->windowsOfPid(app->pid()).size(), 1u);
}

TEST_F(Launch, HintStaysCentredOnBlackWhenTheWindowIsResized)
{
    expectHintCentred("as launched");

    ASSERT_TRUE(runCommand({"xdotool", "windowsize", std::to_string(window), "800", "500"})
                    .status.success());
    ASSERT_TRUE(waitUntil([&] {
        const auto g = x->clientGeometry(window);
        return g && g->width == 800 && g->height == 500;
    }, 10s)) << "the window manager did not resize the window";
    expectHintCentred("after resizing to 800 x 500");
}

TEST_F(Launch, ClosingTheWindowQuitsWithStatusZero)
{
    ASSERT_TRUE(x->requestClose(window));
    const std::optional<ExitStatus> status = app->waitForExit(20s);
    ASSERT_TRUE(status) << "still running after its last window closed";
    EXPECT_TRUE(status->success()) << status->describe() << "\n" << app->errorOutput();
    EXPECT_TRUE(x->windowsOfPid(app->pid()).empty());
}

} // namespace
} // namespace zarvel::xtest
