// The frame a window is taken to have between asking for one and hearing
// where it really is.
#include "platform/x11/asked_frame.h"

#include "tests/support/geometry_print.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace zarvel::platform {
namespace {

using namespace std::chrono_literals;

// Times are passed in as offsets from this fixed point, so a wait of 5 s is tested without
// sleeping.
const AskedFrame::Clock::time_point kStart{};

// What happens after the ask, in order.
struct Event {
    // A size goes with Resized alone; for PlacedByWindowManager it stays at its default and is not
    // read.
    enum Kind { Resized, PlacedByWindowManager } kind;
    Size size{};
};

TEST(AskedFrame, ReportsTheAskedFrameOnlyUntilTheWindowIsKnownToStandThere)
{
    struct Case {
        const char* what;
        // Empty for a window not shown yet, which has no frame to compare the asked one with.
        std::optional<Rect> standing;
        Rect asked;
        std::vector<Event> events;
        AskedFrame::Clock::duration later;
        bool asked_reported;
    };
    // y is the bottom edge and grows upwards, so the top is y + height: 500 + 300 = 800 here and
    // 400 + 400 = 800 for the larger frame. A resize that keeps the top-left corner therefore
    // changes y as well.
    const Rect old{100, 500, 400, 300};    // top-left corner (100, 800)
    const Rect grown{100, 400, 600, 400};  // the same corner, larger
    const Rect moved{700, 500, 400, 300};  // elsewhere
    const Case cases[] = {
        {"a move: nothing heard yet", old, moved, {}, 1s, true},
        {"a move: the window manager's word ends it", old, moved,
         {{Event::PlacedByWindowManager}}, 0s, false},
        {"a move: a size report alone does not (the frame may not have moved yet)", old, moved,
         {{Event::Resized, {400, 301}}}, 0s, true},
        {"a move: unanswered for 5 s, the toolkit is believed", old, moved, {}, 5s, false},
        {"not shown yet: a size report does not end it", std::nullopt, grown,
         {{Event::Resized, {600, 400}}}, 0s, true},
        {"corner kept: the resize reported ends it", old, grown, {{Event::Resized, {600, 400}}}, 0s,
         false},
        {"corner kept: a size other than asked (the window manager's) ends it too", old, grown,
         {{Event::Resized, {598, 400}}}, 0s, false},
        {"corner kept: the user's resize after it ends it", old, grown,
         {{Event::Resized, {600, 400}}, {Event::Resized, {650, 450}}}, 0s, false},
        {"corner kept: a report of the old size is from before the ask", old, grown,
         {{Event::Resized, {400, 300}}}, 0s, true},
        {"corner kept: nothing heard yet", old, grown, {}, 1s, true},
        {"the frame it has: nothing to wait for", old, old, {}, 0s, false},
    };
    for (const Case& c : cases) {
        AskedFrame asked;
        asked.ask(c.asked, c.standing, kStart);
        for (const Event& e : c.events) {
            if (e.kind == Event::Resized)
                asked.resized(e.size);
            else
                asked.placedByWindowManager();
        }
        // Equal to none of the asked frames, so the result shows which of the two was returned.
        const Rect actual{1, 2, 3, 4};
        EXPECT_EQ(asked.frame(actual, kStart + c.later), c.asked_reported ? c.asked : actual) << c.what;
    }
}

TEST(AskedFrame, ANewAskReplacesTheOneBefore)
{
    // The first ask keeps the corner at (100, 800), the kind a size report can end; the second
    // moves it to (700, 800), the kind it cannot.
    const Rect old{100, 500, 400, 300};
    AskedFrame asked;
    asked.ask({100, 400, 600, 400}, old, kStart);
    // Moved before the resize was heard of: that resize no longer ends it.
    asked.ask({700, 500, 400, 300}, Rect{100, 400, 600, 400}, kStart + 1s);
    // Neither the standing size nor the asked one, so it would have ended the first ask.
    asked.resized({500, 300});
    // The 5 s count from the second ask, made at 1 s: 5.5 s is 4.5 s after it and still waiting,
    // while 6 s is exactly 5 s after it and already over. Counted from the first ask, both would
    // be over.
    EXPECT_EQ(asked.frame({}, kStart + 5500ms), (Rect{700, 500, 400, 300}));
    EXPECT_EQ(asked.frame({}, kStart + 6s), Rect{});
}

} // namespace
} // namespace zarvel::platform
