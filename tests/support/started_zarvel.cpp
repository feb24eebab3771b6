/*
 * Launches the application and turns each way it can fall short into an assertion failure that
 * carries its standard error. startZarvel first polls for windows of the process until there are
 * enough or the process ends, then checks the exact count, then waits for each window in turn to
 * reach the requested readiness. The fixture's start() wraps this and takes over process and
 * windows whatever the result. SetUp() must have connected x before start() or centreColour() is
 * used.
 */
#include "tests/support/started_zarvel.h"

namespace zarvel::xtest {

namespace {

const char* describe(Ready ready)
{
    switch (ready) {
    case Ready::managed:
        return "managed";
    case Ready::framed:
        return "framed";
    case Ready::showingAFrame:
        return "showing a frame";
    }
    // Reached only by a value that is none of the enumerators.
    return "ready";
}

} // namespace

::testing::AssertionResult startZarvel(XSession& x, StartedZarvel& started, const std::vector<std::string>& args,
                                       size_t count, Ready ready, const EnvChanges& env, Duration timeout)
{
    started.windows.clear();
    started.app = launchZarvel(args, env);
    if (!started.app)
        return ::testing::AssertionFailure() << "zarvel did not start";
    // Not waited for past the application's end: a launch that fails says
    // why at once.
    bool ended = false;
    // With a count of 0 the first look already satisfies this, so the check for surplus windows
    // covers that moment only.
    waitUntil([&] {
        started.windows = x.windowsOfPid(started.app->pid());
        ended = !started.app->running();
        return started.windows.size() >= count || ended;
    }, timeout);
    if (started.windows.size() < count) {
        // Joins the pipe readers, so that the message below has what the process wrote just before
        // it ended.
        if (ended)
            started.app->finishOutput();
        return ::testing::AssertionFailure() << started.windows.size() << " of " << count << " windows managed"
                                             << (ended ? ", the application ended" : "") << "; standard error:\n"
                                             << started.app->errorOutput();
    }
    if (started.windows.size() > count)
        return ::testing::AssertionFailure() << started.windows.size() << " windows managed, not " << count
                                             << "; standard error:\n"
                                             << started.app->errorOutput();
    for (const WindowId w : started.windows) {
        // The framed wait has its own 10 seconds for each window; `timeout` covers only the wait
        // for windows to appear.
        const bool done = ready == Ready::managed ? true
                          : ready == Ready::framed
                              ? waitUntil([&] { return x.isViewable(w) && x.frameExtents(w); }, 10s)
                              : x.waitUntilShowingAFrame(w);
        if (!done)
            return ::testing::AssertionFailure() << "window " << w << " not " << describe(ready)
                                                 << "; standard error:\n"
                                                 << started.app->errorOutput();
    }
    return ::testing::AssertionSuccess();
}

void ZarvelTest::SetUp()
{
    x = XSession::connect();
    ASSERT_NE(x, nullptr) << "no X server on $DISPLAY";
}

::testing::AssertionResult ZarvelTest::start(const std::vector<std::string>& args, size_t count, Ready ready,
                                             const EnvChanges& env, Duration timeout)
{
    // A Zarvel the test started before is ended first: a launch while it
    // runs would hand its files over to it.
    app.reset();
    windows.clear();
    StartedZarvel started;
    const ::testing::AssertionResult result = startZarvel(*x, started, args, count, ready, env, timeout);
    // Moved on failure too, so that a process that started but never got ready is still owned, and
    // ended, by the fixture.
    app = std::move(started.app);
    windows = std::move(started.windows);
    return result;
}

uint32_t ZarvelTest::centreColour(WindowId w)
{
    const Screenshot shot = x->captureWindow(w);
    if (shot.empty())
        return 0xdeadbeef;
    // Packed one byte a channel: red 0x12, green 0x34 and blue 0x56 give 0x123456.
    const Rgb c = shot.at(shot.width / 2, shot.height / 2);
    return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

} // namespace zarvel::xtest
