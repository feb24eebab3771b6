#pragma once

// Starting the real Zarvel for an end-to-end test and waiting until its
// windows are ready, in one place: every test then reads as what it checks,
// and a launch that fails ends the test with the application's standard
// error instead of running on into a missing process.

#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zarvel::xtest {

// How far the windows of a launch must have come.
enum class Ready {
    // Managed by the window manager.
    managed,
    // Viewable, with the window manager's frame around them.
    framed,
    // Framed and showing a GIF's frame (waitUntilShowingAFrame).
    showingAFrame,
};

// A Zarvel that was started, and its windows in the order the window manager
// lists them.
struct StartedZarvel {
    std::unique_ptr<Child> app;
    std::vector<WindowId> windows;
};

// Starts Zarvel with `args` (and `env`) on the display of `x` and waits, at
// most `timeout` for the windows to be managed, until it has `count` windows,
// no more, all of them `ready`. The failure says what did not come and
// carries the application's standard error; `started` then holds what there
// is.
::testing::AssertionResult startZarvel(XSession& x, StartedZarvel& started, const std::vector<std::string>& args,
                                       size_t count = 1, Ready ready = Ready::showingAFrame,
                                       const EnvChanges& env = {}, Duration timeout = 20s);

// The fixture of end-to-end tests: a connection to the X server of $DISPLAY,
// and the Zarvel the test started, ended with the test.
class ZarvelTest : public ::testing::Test {
protected:
    void SetUp() override;

    // startZarvel into app and windows, ending the Zarvel started before:
    // ASSERT_TRUE(start({gif})).
    ::testing::AssertionResult start(const std::vector<std::string>& args, size_t count = 1,
                                     Ready ready = Ready::showingAFrame, const EnvChanges& env = {},
                                     Duration timeout = 20s);
    // The colour in the middle of the window's content as 0xRRGGBB;
    // 0xdeadbeef when it cannot be read.
    uint32_t centreColour(WindowId w);

    std::unique_ptr<XSession> x;
    std::unique_ptr<Child> app;
    std::vector<WindowId> windows;
};

} // namespace zarvel::xtest
