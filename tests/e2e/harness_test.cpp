// The end-to-end harness checked against programs whose behaviour is known:
// the shell, xmessage (an X client without toolkit surprises) and xclip. When
// one of these fails, the harness is wrong, not Zarvel.

#include "tests/support/x_session.h"

#include "tests/support/started_zarvel.h"

#include "tests/support/geometry_print.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

namespace zarvel::xtest {
namespace {

TEST(Harness, RunCommandCapturesOutputErrorsAndStatus)
{
    const CommandResult r = runCommand({"sh", "-c", "echo out; echo err >&2; exit 7"});
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(r.status.exited);
    EXPECT_EQ(r.status.code, 7);
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");

    const CommandResult missing = runCommand({"zarvel-no-such-command"});
    EXPECT_FALSE(missing.status.success());
}

TEST(Harness, AZarvelThatCannotStartFailsItsTestWithWhatItSaid)
{
    const auto x = XSession::connect();
    ASSERT_NE(x, nullptr);
    StartedZarvel started;
    const auto started_at = Clock::now();
    const ::testing::AssertionResult result =
        startZarvel(*x, started, {}, 1, Ready::managed, {{"DISPLAY", ":65000"}});
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("cannot open display"), std::string::npos) << result.message();
    EXPECT_TRUE(started.windows.empty());
    // Told as soon as the application has ended, not after the wait for windows.
    EXPECT_LT(Clock::now() - started_at, 10s);
}

TEST(Harness, RunCommandEndsACommandThatOverrunsItsTimeout)
{
    const auto started = Clock::now();
    const CommandResult r = runCommand({"sleep", "30"}, 200ms);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.status.exited);
    EXPECT_EQ(r.status.signal, SIGTERM);
    EXPECT_LT(Clock::now() - started, 10s);
}

TEST(Harness, ChildGetsItsEnvironmentChangesAndCanBeWaitedOnAndEnded)
{
    setenv("ZARVEL_HARNESS_UNSET_ME", "inherited", 1);
    auto child = Child::spawn(
        {"sh", "-c", "echo \"$ZARVEL_HARNESS_SET-${ZARVEL_HARNESS_UNSET_ME-gone}\"; sleep 30; echo late"},
        {{"ZARVEL_HARNESS_SET", "given"}, {"ZARVEL_HARNESS_UNSET_ME", std::nullopt}});
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(child->waitForOutput("\n", 5s)) << child->output();
    EXPECT_EQ(child->output(), "given-gone\n");
    EXPECT_TRUE(child->running());
    EXPECT_FALSE(child->waitForExit(100ms));

    // The shell's own child (sleep) ends with it: the pipe closes at once
    // instead of when sleep would have finished.
    const auto ending = Clock::now();
    const ExitStatus ended = child->terminate();
    EXPECT_EQ(ended.signal, SIGTERM) << ended.describe();
    EXPECT_FALSE(child->running());
    child->finishOutput();
    EXPECT_LT(Clock::now() - ending, 1500ms);
    EXPECT_EQ(child->output(), "given-gone\n");
}

class XHarness : public ::testing::Test {
protected:
    void SetUp() override
    {
        x = XSession::connect();
        ASSERT_NE(x, nullptr) << "no X server on DISPLAY; run the tests with tools/test.sh";
        title = "zarvel-harness-" + std::to_string(getpid());
    }

    // An xmessage window at a requested position, with a solid red
    // background and one default button that exits with status 3.
    std::unique_ptr<Child> startMessage()
    {
        return Child::spawn({"xmessage", "-title", title, "-geometry", "300x200+100+50", "-bg",
                             "#ff0000", "-fg", "#ff0000", "-buttons", "ok:3", "-default", "ok",
                             "harness"});
    }

    WindowId waitForMessageWindow()
    {
        std::vector<WindowId> found;
        waitUntil([&] {
            found = x->windowsTitled(title);
            return found.size() == 1 && x->isViewable(found[0]);
        }, 10s);
        return found.size() == 1 ? found[0] : 0;
    }

    std::unique_ptr<XSession> x;
    std::string title;
};

TEST_F(XHarness, ScreenAndWorkAreaAreTheServersAndTheWindowManagers)
{
    EXPECT_EQ(x->screenWidth(), 1440);
    EXPECT_EQ(x->screenHeight(), 900);
    // openbox without panels: the usable area is the whole screen.
    EXPECT_EQ(x->workArea(), (XRect{0, 0, 1440, 900}));
}

TEST_F(XHarness, ReadsGeometryTitleAndPixelsOfARealWindow)
{
    auto message = startMessage();
    ASSERT_NE(message, nullptr);
    const WindowId w = waitForMessageWindow();
    ASSERT_NE(w, 0u) << message->errorOutput();

    EXPECT_EQ(x->title(w), title);

    // A position given by the user places the outer frame's top-left corner;
    // the client sits inside the decorations.
    std::optional<FrameExtents> extents;
    ASSERT_TRUE(waitUntil([&] { return (extents = x->frameExtents(w)).has_value(); }, 5s));
    EXPECT_GT(extents->top, 0);
    const std::optional<XRect> client = x->clientGeometry(w);
    ASSERT_TRUE(client);
    EXPECT_EQ(*client, (XRect{100 + extents->left, 50 + extents->top, 300, 200}));
    EXPECT_EQ(x->frameGeometry(w), (XRect{100, 50, 300 + extents->left + extents->right,
                                          200 + extents->top + extents->bottom}));

    // In bottom-left coordinates the client's bottom edge is measured from
    // the bottom of the screen.
    EXPECT_EQ(toBottomLeft(*client, x->screenHeight()),
              (Rect{double(client->x), double(900 - client->y - 200), 300, 200}));

    // The background shows on screen where the window is, and not beside it.
    Screenshot shot;
    ASSERT_TRUE(waitUntil([&] {
        shot = x->captureWindow(w);
        return !shot.empty() && shot.at(2, 2) == Rgb{255, 0, 0};
    }, 5s)) << "corner pixel " << int(shot.empty() ? -1 : shot.at(2, 2).r);
    EXPECT_EQ(shot.width, 300);
    EXPECT_EQ(shot.height, 200);
    const Screenshot outside = x->capture({client->x + 300 + extents->right + 5, client->y, 1, 1});
    ASSERT_FALSE(outside.empty());
    EXPECT_NE(outside.at(0, 0), (Rgb{255, 0, 0}));
}

TEST_F(XHarness, KeyPressesReachTheActivatedWindow)
{
    auto message = startMessage();
    ASSERT_NE(message, nullptr);
    const WindowId w = waitForMessageWindow();
    ASSERT_NE(w, 0u) << message->errorOutput();

    ASSERT_TRUE(x->sendKeys(w, {"Return"}));
    EXPECT_EQ(x->activeWindow(), w);
    const std::optional<ExitStatus> status = message->waitForExit(10s);
    ASSERT_TRUE(status) << "xmessage did not take the key";
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 3);
}

TEST_F(XHarness, CloseRequestGoesThroughTheWindowManager)
{
    auto message = startMessage();
    ASSERT_NE(message, nullptr);
    const WindowId w = waitForMessageWindow();
    ASSERT_NE(w, 0u) << message->errorOutput();

    ASSERT_TRUE(x->requestClose(w));
    const std::optional<ExitStatus> status = message->waitForExit(10s);
    ASSERT_TRUE(status) << "xmessage did not close";
    EXPECT_TRUE(status->exited) << status->describe();
    EXPECT_TRUE(waitUntil([&] { return x->windowsTitled(title).empty(); }, 5s));
}

TEST_F(XHarness, ReadsTheClipboardByTarget)
{
    const std::string path = privateRuntimeDir() + "/clip.txt";
    const std::string content = "zarvel harness \xC3\xA9 " + std::to_string(getpid());
    std::ofstream(path) << content;
    // -quiet keeps xclip in the foreground, serving the selection until ended.
    auto owner = Child::spawn({"xclip", "-quiet", "-selection", "clipboard", "-i", path});
    ASSERT_NE(owner, nullptr);

    std::optional<std::string> text;
    ASSERT_TRUE(waitUntil([&] {
        text = readClipboard("UTF8_STRING", 1s);
        return text == content;
    }, 10s)) << (text ? *text : "(none)");
    const std::optional<std::string> targets = readClipboard("TARGETS");
    ASSERT_TRUE(targets);
    EXPECT_NE(targets->find("UTF8_STRING"), std::string::npos) << *targets;
}

} // namespace
} // namespace zarvel::xtest
