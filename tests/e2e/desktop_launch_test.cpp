// The real binary launched as a desktop launches it: options, file names that
// are not text, and later launches handing their files to the one running
// instance over its channel.
#include "layout/spiral_frame.h"
#include "platform/instance/instance_channel.h"
#include "platform/instance/launch_request.h"
#include "tests/support/animation_fixtures.h"
#include "tests/support/geometry_print.h"
#include "tests/support/launch_in.h"
#include "tests/support/startup_watch.h"
#include "tests/support/unix_socket.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zarvel::xtest {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string kZarvel = ZARVEL_BINARY_DIR "/zarvel";

// Sends raw bytes to the instance as a misbehaving launch would; true when
// the instance confirmed them.
bool sendRaw(const std::string& socketPath, const std::string& bytes)
{
    const int fd = test::connectUnix(socketPath);
    if (fd < 0)
        return false;
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
    timeval wait{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char c = 0;
    const bool confirmed = recv(fd, &c, 1, 0) == 1;
    close(fd);
    return confirmed;
}

class DesktopLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        x = XSession::connect();
        ASSERT_NE(x, nullptr) << "no X server on $DISPLAY";
        folder = fs::path(test::writeAnimation("a.gif", 2, 20, 200, 150)).parent_path().string();
    }

    std::unique_ptr<XSession> x;
    std::string folder;
};

TEST_F(DesktopLaunch, HelpVersionAndUnknownOptions)
{
    const auto env = zarvelEnv(freshRuntimeDir());
    const auto help = runCommand({kZarvel, "--help", "a.gif"}, 10s, env);
    EXPECT_TRUE(help.status.success()) << help.status.describe();
    EXPECT_EQ(help.out.rfind("Usage: zarvel ", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);

    const auto version = runCommand({kZarvel, "--version"}, 10s, env);
    EXPECT_TRUE(version.status.success());
    EXPECT_EQ(version.out.rfind("zarvel ", 0), 0u) << version.out;
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1);

    // Qt's own options are not Qt's here: an error like any unknown option.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-style", "plain.gif"},
                                                 std::vector<std::string>{"--bogus"},
                                                 std::vector<std::string>{"-reverse"}}) {
        std::vector<std::string> argv{kZarvel};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto bad = runCommand(argv, 10s, env);
        EXPECT_TRUE(bad.status.exited && bad.status.code == 2) << args[0] << ": " << bad.status.describe();
        EXPECT_EQ(bad.out, "");
        EXPECT_NE(bad.err.find("unknown option '" + args[0] + "'"), std::string::npos) << bad.err;
        EXPECT_NE(bad.err.find("Usage: zarvel "), std::string::npos) << bad.err;
    }
}

TEST_F(DesktopLaunch, FileNamesThatAreNotTextOrLookLikeOptionsOpen)
{
    test::writeAnimation("caf\xe9.gif", 2, 20, 120, 90);
    test::writeAnimation("-reverse", 2, 20, 100, 80);
    test::writeAnimation("--", 2, 20, 90, 70);
    // link -> real/sub: link/../x.gif is real/x.gif for the kernel, and no
    // x.gif stands beside the link.
    fs::create_directories(folder + "/real/sub");
    test::writeAnimation("real/x.gif", 2, 20, 110, 60);
    fs::create_directory_symlink("real/sub", folder + "/link");

    auto app = launchIn(folder, {"--", "caf\xe9.gif", "-reverse", "--", "link/../x.gif",
                                 "file://" + folder + "/caf%E9.gif"});
    ASSERT_NE(app, nullptr);
    const auto windows = x->waitForWindowsOfPid(app->pid(), 5);
    ASSERT_EQ(windows.size(), 5u) << app->errorOutput();
    // Names that are not UTF-8 show with a replacement character.
    const std::vector<std::string> expected = {"caf\xef\xbf\xbd.gif", "-reverse", "--", "x.gif",
                                               "caf\xef\xbf\xbd.gif"};
    EXPECT_TRUE(waitUntil([&] { return titlesOf(*x, app->pid()) == expected; }, 10s))
        << ::testing::PrintToString(titlesOf(*x, app->pid()));
    const auto client = x->clientGeometry(windows[3]);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->width, 110);
}

// Outer frames in screen coordinates (origin bottom-left, y up).
Rect frameOf(XSession& x, WindowId w)
{
    const auto frame = x.frameGeometry(w);
    EXPECT_TRUE(frame.has_value());
    return frame ? toBottomLeft(*frame, x.screenHeight()) : Rect{};
}

// The second window, its client area `width` x `height`, stands where the
// spiral puts it next to the first alone on the screen.
void expectWoundAroundTheFirst(XSession& x, WindowId first, WindowId second, double width, double height)
{
    const Rect screen = toBottomLeft(x.workArea(), x.screenHeight());
    const auto extents = x.frameExtents(second);
    ASSERT_TRUE(extents);
    int64_t step = 0;
    const Rect firstFrame = spiralFrame(frameOf(x, first).size(), {}, screen, step);
    const Rect expected = spiralFrame(Size{width + extents->left + extents->right,
                                           height + extents->top + extents->bottom},
                                      {firstFrame}, screen, step);
    const Rect actual = frameOf(x, second);
    EXPECT_NEAR(actual.x, expected.x, 0.5);
    EXPECT_NEAR(actual.y, expected.y, 0.5);
    EXPECT_EQ(actual.size(), expected.size());
}

TEST_F(DesktopLaunch, LaterLaunchesHandTheirFilesToTheRunningInstance)
{
    auto first = launchZarvel({folder + "/a.gif"});
    ASSERT_NE(first, nullptr);
    auto windows = x->waitForWindowsOfPid(first->pid(), 1);
    ASSERT_EQ(windows.size(), 1u) << first->errorOutput();

    // A relative path, resolved in the launch's own folder, with the desktop's
    // startup notification, which the instance adopts for the new window.
    test::writeAnimation("b.gif", 2, 20, 160, 120);
    const std::string startupId = "zarvel-e2e-second-launch";
    // The dynamic loader lists the libraries the launch loads.
    auto second = launchIn(folder, {"b.gif"}, privateRuntimeDir(),
                           {{"DESKTOP_STARTUP_ID", startupId}, {"LD_DEBUG", "libs"}});
    ASSERT_NE(second, nullptr);
    const auto status = second->waitForExit(10s);
    ASSERT_TRUE(status) << "the second launch did not return";
    EXPECT_TRUE(status->success()) << status->describe() << second->errorOutput();
    EXPECT_TRUE(x->windowsOfPid(second->pid()).empty());
    // It handed its file over without loading the toolkit, which would cost
    // it several times the hand-over itself.
    second->finishOutput();
    const std::string loaded = second->errorOutput();
    EXPECT_NE(loaded.find("libc.so"), std::string::npos) << "no list of loaded libraries:\n" << loaded;
    EXPECT_EQ(loaded.find("libQt6"), std::string::npos) << "the handing launch loaded Qt";

    windows = x->waitForWindowsOfPid(first->pid(), 2);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(x->title(windows[1]), "b.gif");
    EXPECT_TRUE(waitUntil([&] { return x->activeWindow() == windows[1]; }, 5s));

    // Wound around the first, as if both had been given at once.
    expectWoundAroundTheFirst(*x, windows[0], windows[1], 160, 120);

    // A launch without files brings the running instance's newest window to
    // the front and opens nothing.
    ASSERT_TRUE(x->activate(windows[0]));
    auto third = launchZarvel({});
    ASSERT_NE(third, nullptr);
    const auto thirdStatus = third->waitForExit(10s);
    ASSERT_TRUE(thirdStatus);
    EXPECT_TRUE(thirdStatus->success()) << thirdStatus->describe();
    EXPECT_TRUE(waitUntil([&] { return x->activeWindow() == windows[1]; }, 5s));
    EXPECT_EQ(x->windowsOfPid(first->pid()).size(), 2u);
    EXPECT_TRUE(first->running());
}

TEST_F(DesktopLaunch, ALaterLaunchsTokenGoesWithTheWindowItOpens)
{
    const auto watch = StartupWatch::start();
    ASSERT_NE(watch, nullptr);
    const std::string runtime = freshRuntimeDir();
    const EnvChanges noToken{{"DESKTOP_STARTUP_ID", std::nullopt}, {"XDG_ACTIVATION_TOKEN", std::nullopt}};
    auto instance = launchIn(folder, {"a.gif"}, runtime, noToken);
    ASSERT_NE(instance, nullptr);
    auto windows = x->waitForWindowsOfPid(instance->pid(), 1);
    ASSERT_EQ(windows.size(), 1u) << instance->errorOutput();

    // A file manager's launch carries an X startup notification; a Wayland
    // desktop's an activation token, which goes the same way.
    struct Case { const char* variable; const char* token; const char* file; };
    const Case cases[] = {{"DESKTOP_STARTUP_ID", "zarvel-e2e-startup-1", "b.gif"},
                          {"XDG_ACTIVATION_TOKEN", "zarvel-e2e-activation-2", "c.gif"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        test::writeAnimation(c.file, 2, 20, 90, 60);
        ASSERT_TRUE(x->activate(windows[0]));
        EnvChanges env = noToken;
        env[c.variable] = c.token;
        auto launch = launchIn(folder, {c.file}, runtime, env);
        ASSERT_NE(launch, nullptr);
        const auto status = launch->waitForExit(10s);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->success()) << status->describe();
        windows = x->waitForWindowsOfPid(instance->pid(), windows.size() + 1);
        const WindowId opened = windows.back();
        EXPECT_EQ(x->title(opened), c.file);
        EXPECT_TRUE(waitUntil([&] { return x->activeWindow() == opened; }, 5s));
        // The instance ends the launch's startup sequence once the window shows.
        const std::string removal = std::string("remove: ID=") + c.token;
        EXPECT_TRUE(waitUntil([&] {
            const auto seen = watch->messages();
            return std::find(seen.begin(), seen.end(), removal) != seen.end();
        }, 5s)) << ::testing::PrintToString(watch->messages());
    }
}

// Soon after each launch the instance makes the next file's window ahead: an
// X window that nothing shows until a later launch hands a file over, which
// then only sizes, titles and maps it.
TEST_F(DesktopLaunch, AWindowMadeAheadStaysHiddenUntilALaterLaunchUsesIt)
{
    const std::string runtime = freshRuntimeDir();
    auto instance = launchIn(folder, {"a.gif"}, runtime);
    ASSERT_NE(instance, nullptr);
    auto windows = x->waitForWindowsOfPid(instance->pid(), 1);
    ASSERT_EQ(windows.size(), 1u) << instance->errorOutput();

    // An empty viewer window, titled as one: the process has an untitled
    // unmapped window besides.
    const auto madeAhead = [&] {
        std::vector<WindowId> found;
        for (WindowId w : x->unmappedWindowsOfPid(instance->pid()))
            if (x->ownTitle(w) == "Zarvel")
                found.push_back(w);
        return found;
    };
    std::vector<WindowId> ahead;
    ASSERT_TRUE(waitUntil([&] { return (ahead = madeAhead()).size() == 1; }, 10s))
        << "no window made ahead: " << ahead.size();
    const WindowId spare = ahead[0];
    // Made, and nowhere to be seen: not mapped, not managed, not listed.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(x->isViewable(spare));
    EXPECT_EQ(x->windowsOfPid(instance->pid()), windows);
    const auto managed = x->managedWindows();
    EXPECT_EQ(std::find(managed.begin(), managed.end(), spare), managed.end());

    test::writeAnimation("b.gif", 2, 20, 160, 120);
    auto launch = launchIn(folder, {"b.gif"}, runtime);
    ASSERT_NE(launch, nullptr);
    const auto status = launch->waitForExit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->success()) << status->describe();
    windows = x->waitForWindowsOfPid(instance->pid(), 2);
    ASSERT_EQ(windows.size(), 2u);
    // The window made ahead is the one the file opened in, with the file's
    // title and size, wound around the first and in front.
    EXPECT_EQ(windows[1], spare);
    EXPECT_EQ(x->title(windows[1]), "b.gif");
    EXPECT_TRUE(waitUntil([&] { return x->activeWindow() == windows[1]; }, 5s));
    const auto client = x->clientGeometry(windows[1]);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->width, 160);
    EXPECT_EQ(client->height, 120);
    expectWoundAroundTheFirst(*x, windows[0], windows[1], 160, 120);

    // The next one is made ahead in its turn.
    ASSERT_TRUE(waitUntil([&] {
        ahead = madeAhead();
        return ahead.size() == 1 && ahead[0] != spare;
    }, 10s)) << ahead.size();

    // A window held ready is no window of the user's: closing the two on
    // screen ends the process, cleanly.
    for (WindowId w : windows)
        ASSERT_TRUE(x->requestClose(w));
    const auto ended = instance->waitForExit(10s);
    ASSERT_TRUE(ended) << "the instance kept running with only its window made ahead";
    EXPECT_TRUE(ended->success()) << ended->describe() << instance->errorOutput();
}

// Each window opened leaves no hidden X window of its own behind: an instance
// holding three windows has as many unmapped ones (its window made ahead and
// the toolkit's own) as one holding a single window.
TEST_F(DesktopLaunch, WindowsOpenedLeaveNoHiddenWindowsBehind)
{
    test::writeAnimation("b.gif", 2, 20, 160, 120);
    test::writeAnimation("c.gif", 2, 20, 120, 160);
    std::vector<size_t> hidden;
    for (const std::vector<std::string>& files :
         {std::vector<std::string>{"a.gif"}, std::vector<std::string>{"a.gif", "b.gif", "c.gif"}}) {
        SCOPED_TRACE(files.size());
        auto instance = launchIn(folder, files, freshRuntimeDir());
        ASSERT_NE(instance, nullptr);
        const auto windows = x->waitForWindowsOfPid(instance->pid(), files.size());
        ASSERT_EQ(windows.size(), files.size()) << instance->errorOutput();
        // Counted once the window made ahead exists.
        ASSERT_TRUE(waitUntil([&] {
            for (WindowId w : x->unmappedWindowsOfPid(instance->pid()))
                if (x->ownTitle(w) == "Zarvel")
                    return true;
            return false;
        }, 10s));
        std::this_thread::sleep_for(300ms);
        hidden.push_back(x->unmappedWindowsOfPid(instance->pid()).size());
        for (WindowId w : windows)
            ASSERT_TRUE(x->requestClose(w));
        const auto ended = instance->waitForExit(10s);
        ASSERT_TRUE(ended);
        EXPECT_TRUE(ended->success()) << ended->describe();
    }
    EXPECT_EQ(hidden[1], hidden[0]);
}

TEST_F(DesktopLaunch, TwoLaunchesAtOnceEndAsOneProcessWithBothFiles)
{
    test::writeAnimation("b.gif", 2, 20, 160, 120);
    for (int round = 0; round < 3; ++round) {
        const std::string runtime = freshRuntimeDir();
        auto a = launchIn(folder, {"a.gif"}, runtime);
        auto b = launchIn(folder, {"b.gif"}, runtime);
        ASSERT_TRUE(a && b);
        Child* instance = nullptr;
        Child* forwarder = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            if (!a->running())
                instance = b.get(), forwarder = a.get();
            else if (!b->running())
                instance = a.get(), forwarder = b.get();
            return instance != nullptr;
        }, 20s)) << "round " << round << ": neither launch handed over and ended";
        const auto status = forwarder->waitForExit(1s);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->success()) << status->describe() << forwarder->errorOutput();
        const auto windows = x->waitForWindowsOfPid(instance->pid(), 2);
        ASSERT_EQ(windows.size(), 2u) << "round " << round << instance->errorOutput();
        std::vector<std::string> titles = titlesOf(*x, instance->pid());
        std::sort(titles.begin(), titles.end());
        EXPECT_EQ(titles, (std::vector<std::string>{"a.gif", "b.gif"})) << "round " << round;
        EXPECT_TRUE(instance->running());
        instance->terminate();
    }
}

TEST_F(DesktopLaunch, TheInstanceTakesOverAStaleSocketAndShrugsOffBadMessages)
{
    const std::string runtime = freshRuntimeDir();
    const std::string socketPath = channelSocket(runtime);
    // What a crashed instance leaves behind.
    ASSERT_TRUE(test::leaveStaleSocket(socketPath));
    auto instance = launchIn(folder, {"a.gif"}, runtime);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(x->waitForWindowsOfPid(instance->pid(), 1).size(), 1u) << instance->errorOutput();

    EXPECT_FALSE(sendRaw(socketPath, "not a request"));
    EXPECT_FALSE(sendRaw(socketPath, "zarvel-open/1\0F/"s + std::string(5 << 20, 'x') + ".gif\0"s));
    EXPECT_FALSE(sendRaw(socketPath, "zarvel-open/1\0Frelative.gif\0"s));
    ASSERT_TRUE(instance->running());

    test::writeAnimation("b.gif", 2, 20, 160, 120);
    auto next = launchIn(folder, {"b.gif"}, runtime);
    ASSERT_NE(next, nullptr);
    const auto status = next->waitForExit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->success()) << status->describe();
    const auto windows = x->waitForWindowsOfPid(instance->pid(), 2);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(x->title(windows[1]), "b.gif");
    // Only the launch's file: nothing from the messages that were dropped.
    EXPECT_EQ(x->windowsOfPid(instance->pid()).size(), 2u);
}

TEST_F(DesktopLaunch, ALaunchAfterTheInstanceQuitBecomesTheNextOne)
{
    const std::string runtime = freshRuntimeDir();
    auto first = launchIn(folder, {"a.gif"}, runtime);
    ASSERT_NE(first, nullptr);
    const auto windows = x->waitForWindowsOfPid(first->pid(), 1);
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_TRUE(x->requestClose(windows[0]));
    const auto status = first->waitForExit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->success()) << status->describe();
    EXPECT_FALSE(fs::exists(channelSocket(runtime)));

    auto second = launchIn(folder, {"a.gif"}, runtime);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(x->waitForWindowsOfPid(second->pid(), 1).size(), 1u) << second->errorOutput();
}

TEST_F(DesktopLaunch, UnderAWaylandSessionItStillPlacesItsWindowsThroughX)
{
    auto app = Child::spawn({kZarvel, folder + "/a.gif"},
                            {{"QT_QPA_PLATFORM", std::nullopt},
                             {"WAYLAND_DISPLAY", "wayland-zarvel-test"},
                             {"XDG_SESSION_TYPE", "wayland"},
                             {"XDG_RUNTIME_DIR", freshRuntimeDir()}});
    ASSERT_NE(app, nullptr);
    const auto windows = x->waitForWindowsOfPid(app->pid(), 1);
    ASSERT_EQ(windows.size(), 1u) << app->errorOutput();
    EXPECT_EQ(x->title(windows[0]), "a.gif");
}

} // namespace
} // namespace zarvel::xtest
