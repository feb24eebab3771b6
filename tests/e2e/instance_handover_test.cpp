// The one running instance as launches meet it: files that do not open are
// named on the terminal of the launch that named them, whatever the display
// is called there is one instance on it, and no file a launch hands over is
// lost, however the instance is busy or going away.
#include "tests/support/animation_fixtures.h"
#include "tests/support/bell_watch.h"
#include "platform/instance/instance_channel.h"
#include "tests/support/launch_in.h"
#include "tests/support/unix_socket.h"
#include "tests/support/x_session.h"
#include "tests/support/xdnd_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>


namespace zarvel::xtest {
namespace {

namespace fs = std::filesystem;

// The lines of a launch's standard error that name a file.
std::vector<std::string> fileLines(const std::string& err)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < err.size()) {
        const size_t end = err.find('\n', start);
        const std::string line = err.substr(start, end - start);
        if (line.rfind("zarvel: ", 0) == 0)
            lines.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// The state of a process as /proc shows it: 'S' sleeping, 'T' stopped, ...
char processState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto paren = text.rfind(')');
    return paren == std::string::npos || paren + 2 >= text.size() ? '?' : text[paren + 2];
}

class InstanceHandover : public ::testing::Test {
protected:
    void SetUp() override
    {
        x = XSession::connect();
        ASSERT_NE(x, nullptr) << "no X server on $DISPLAY";
        folder = fs::path(test::writeAnimation("first.gif", 2, 20, 200, 150)).parent_path().string();
        test::writeAnimation("good.gif", 2, 20, 160, 120);
        test::writeTempFile("notes.gif", std::vector<uint8_t>(64, 'n'));
        fs::create_directories(folder + "/folder.gif");
        runtime = freshRuntimeDir();
    }

    // An instance started with first.gif, its window on screen.
    std::unique_ptr<Child> startInstance(const EnvChanges& env = {}, const std::vector<std::string>& prefix = {})
    {
        std::vector<std::string> args = prefix;
        args.push_back("first.gif");
        auto instance = prefix.empty() ? launchIn(folder, args, runtime, env)
                                       : Child::spawn(withZarvel(args), [&] {
                                             EnvChanges all = zarvelEnv(runtime);
                                             all.insert(env.begin(), env.end());
                                             return all;
                                         }());
        EXPECT_NE(instance, nullptr);
        if (!instance)
            return nullptr;
        const auto windows = x->waitForWindowsOfPid(instance->pid(), 1);
        EXPECT_EQ(windows.size(), 1u) << instance->errorOutput();
        if (!windows.empty())
            firstWindow = windows[0];
        return instance;
    }

    // "prlimit ... first.gif" becomes "prlimit ... <zarvel> <folder>/first.gif".
    std::vector<std::string> withZarvel(std::vector<std::string> args)
    {
        args.back() = folder + "/" + args.back();
        args.insert(args.end() - 1, ZARVEL_BINARY_DIR "/zarvel");
        return args;
    }

    // Stops `process` (SIGSTOP), every thread of it, until SIGCONT.
    void stop(const Child& process)
    {
        ASSERT_EQ(kill(process.pid(), SIGSTOP), 0);
        ASSERT_TRUE(waitUntil([&] { return processState(process.pid()) == 'T'; }, 5s));
    }

    // An instance as startInstance() makes it, then stopped; nullptr when
    // either failed.
    std::unique_ptr<Child> startStoppedInstance()
    {
        auto instance = startInstance();
        if (instance)
            stop(*instance);
        return HasFatalFailure() ? nullptr : std::move(instance);
    }

    // A later launch from the fixture folder, run to its end.
    struct Ended {
        ExitStatus status;
        std::string err;
    };
    Ended handOver(const std::vector<std::string>& args, const EnvChanges& env = {})
    {
        auto launch = launchIn(folder, args, runtime, env);
        EXPECT_NE(launch, nullptr);
        if (!launch)
            return {};
        const auto status = launch->waitForExit(60s);
        EXPECT_TRUE(status) << "the launch did not end";
        EXPECT_TRUE(x->windowsOfPid(launch->pid()).empty()) << "the launch showed windows of its own";
        launch->finishOutput();
        return {status.value_or(ExitStatus{}), launch->errorOutput()};
    }

    std::unique_ptr<XSession> x;
    std::string folder;
    std::string runtime;
    WindowId firstWindow = 0;
};

TEST_F(InstanceHandover, FilesThatDoNotOpenAreNamedOnTheTerminalOfTheLaunchThatNamedThem)
{
    const auto bells = BellWatch::start();
    ASSERT_NE(bells, nullptr);
    // The instance's own launch: its files that fail are named on its own
    // standard error, the others open.
    int before = bells->count();
    auto instance = launchIn(folder, {"missing.gif", "notes.gif", "first.gif"}, runtime);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(x->waitForWindowsOfPid(instance->pid(), 1).size(), 1u) << instance->errorOutput();
    const std::vector<std::string> ownLines = {"zarvel: missing.gif: No such file or directory",
                                               "zarvel: notes.gif: not a GIF file"};
    EXPECT_TRUE(waitUntil([&] { return fileLines(instance->errorOutput()) == ownLines; }, 5s))
        << instance->errorOutput();
    EXPECT_TRUE(waitUntil([&] { return bells->count() == before + 2; }, 5s)) << bells->count() - before;

    // A later launch: one line per file that failed, on its own terminal,
    // status 1; its other files open all the same.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
        int status;
        int bells;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {{"missing.gif", "good.gif"}, {"zarvel: missing.gif: No such file or directory"}, 1, 1, {"good.gif"}},
        {{"notes.gif", "./folder.gif", folder + "/first.gif"},
         {"zarvel: notes.gif: not a GIF file", "zarvel: ./folder.gif: Is a directory"}, 1, 2, {"first.gif"}},
        {{"good.gif"}, {}, 0, 0, {"good.gif"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const size_t windowsBefore = x->windowsOfPid(instance->pid()).size();
        before = bells->count();
        const Ended ended = handOver(c.args);
        EXPECT_TRUE(ended.status.exited && ended.status.code == c.status) << ended.status.describe();
        EXPECT_EQ(fileLines(ended.err), c.lines) << ended.err;
        const auto windows = x->waitForWindowsOfPid(instance->pid(), windowsBefore + c.opened.size());
        ASSERT_EQ(windows.size(), windowsBefore + c.opened.size());
        for (size_t i = 0; i < c.opened.size(); ++i)
            EXPECT_EQ(x->title(windows[windowsBefore + i]), c.opened[i]);
        EXPECT_TRUE(waitUntil([&] { return bells->count() == before + c.bells; }, 5s)) << bells->count() - before;
    }
    // Nothing of the later launches went to the instance's terminal.
    EXPECT_EQ(fileLines(instance->errorOutput()), ownLines);

    // The instance's own launch named a file that did not open: it ends with
    // status 1 when it quits.
    for (WindowId w : x->windowsOfPid(instance->pid()))
        ASSERT_TRUE(x->requestClose(w));
    const auto status = instance->waitForExit(20s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 1) << status->describe();
}

TEST_F(InstanceHandover, AFileUrlNamingAnotherMachineIsNoLocalFile)
{
    auto instance = startInstance();
    ASSERT_NE(instance, nullptr);
    const auto bells = BellWatch::start();
    ASSERT_NE(bells, nullptr);
    const std::string remote = "file://otherhost.invalid" + folder + "/good.gif";

    // On the command line.
    int before = bells->count();
    const Ended ended = handOver({remote, "file://localhost" + folder + "/good.gif"});
    EXPECT_TRUE(ended.status.exited && ended.status.code == 1) << ended.status.describe();
    EXPECT_EQ(fileLines(ended.err), std::vector<std::string>{"zarvel: " + remote + ": not a local file"});
    auto windows = x->waitForWindowsOfPid(instance->pid(), 2);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_TRUE(waitUntil([&] { return bells->count() == before + 1; }, 5s));

    // Dropped.
    waitUntil([] { return false; }, 300ms);
    before = bells->count();
    const auto g = x->clientGeometry(firstWindow);
    ASSERT_TRUE(g);
    dropUris(firstWindow, g->x + g->width / 2, g->y + g->height / 2, {remote});
    EXPECT_TRUE(waitUntil([&] { return bells->count() == before + 1; }, 5s));
    EXPECT_TRUE(waitUntil([&] { return fileLines(instance->errorOutput()).size() == 1; }, 5s));
    EXPECT_EQ(fileLines(instance->errorOutput()), std::vector<std::string>{"zarvel: " + remote + ": not a local file"});
    waitUntil([] { return false; }, 500ms);
    EXPECT_EQ(x->windowsOfPid(instance->pid()).size(), 2u) << "the other machine's file opened from this one";
}

TEST_F(InstanceHandover, OneInstancePerDisplayHoweverItsNameIsWritten)
{
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && display[0] == ':') << "the tests run on a local display";
    const std::string number = std::string(display).substr(1, std::string(display).find('.') - 1);
    auto instance = startInstance({{"DISPLAY", ":" + number}});
    ASSERT_NE(instance, nullptr);
    size_t expected = 1;
    for (const std::string& name : {":" + number + ".0", "unix:" + number, "unix:" + number + ".0"}) {
        SCOPED_TRACE(name);
        const Ended ended = handOver({"good.gif"}, {{"DISPLAY", name}});
        EXPECT_TRUE(ended.status.success()) << ended.status.describe() << ended.err;
        ++expected;
        EXPECT_EQ(x->waitForWindowsOfPid(instance->pid(), expected).size(), expected);
    }
}

TEST_F(InstanceHandover, WithoutADisplayItSaysSoInOneLineAndLeavesNothingBehind)
{
    struct Case {
        std::optional<std::string> display;
        std::string line;
    };
    const Case cases[] = {
        {std::nullopt, "zarvel: cannot open display: DISPLAY is not set\n"},
        {"", "zarvel: cannot open display: DISPLAY is not set\n"},
        {":4093", "zarvel: cannot open display :4093\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display.value_or("(unset)"));
        const std::string dir = freshRuntimeDir();
        EnvChanges env = zarvelEnv(dir);
        env["DISPLAY"] = c.display;
        const CommandResult result = runCommand({ZARVEL_BINARY_DIR "/zarvel", folder + "/first.gif"}, 20s, env);
        EXPECT_TRUE(result.status.exited && result.status.code == 1) << result.status.describe();
        EXPECT_EQ(result.err, c.line);
        EXPECT_TRUE(fs::is_empty(dir)) << "left behind in the runtime folder: "
                                       << (fs::is_empty(dir) ? "" : fs::directory_iterator(dir)->path().string());
    }
}

// Two launches wait while the instance is stopped; it then serves both in one
// turn of its event loop. The first one's file fails (found out before any
// window is made for it), the second one's opens in a window of its own.
TEST_F(InstanceHandover, RequestsServedTogetherNeverUseAWindowClosedForAnotherOne)
{
    auto instance = startStoppedInstance();
    ASSERT_NE(instance, nullptr);
    auto failing = launchIn(folder, {"notes.gif"}, runtime);
    ASSERT_NE(failing, nullptr);
    // Connected and waiting for its receipt before the next one starts.
    std::this_thread::sleep_for(500ms);
    auto good = launchIn(folder, {"good.gif"}, runtime);
    ASSERT_NE(good, nullptr);
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(kill(instance->pid(), SIGCONT), 0);

    const auto failed = failing->waitForExit(20s);
    const auto opened = good->waitForExit(20s);
    ASSERT_TRUE(failed && opened);
    EXPECT_TRUE(failed->exited && failed->code == 1) << failed->describe();
    EXPECT_TRUE(opened->success()) << opened->describe() << good->errorOutput();
    EXPECT_TRUE(waitUntil([&] { return titlesOf(*x, instance->pid()) == std::vector<std::string>{"first.gif", "good.gif"}; },
                          10s))
        << ::testing::PrintToString(titlesOf(*x, instance->pid()));
    waitUntil([] { return false; }, 500ms);
    EXPECT_EQ(titlesOf(*x, instance->pid()), (std::vector<std::string>{"first.gif", "good.gif"}));
    EXPECT_TRUE(instance->running());
}

// Within one request: the window made for a file that fails is closed, and
// the one that ends up key is the last window still open.
TEST_F(InstanceHandover, TheLastWindowStillOpenEndsUpKey)
{
    auto instance = startInstance();
    ASSERT_NE(instance, nullptr);
    const Ended ended = handOver({"good.gif", "notes.gif"});
    EXPECT_TRUE(ended.status.exited && ended.status.code == 1) << ended.status.describe();
    const auto windows = x->waitForWindowsOfPid(instance->pid(), 2);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_TRUE(waitUntil([&] { return x->activeWindow() == windows[1]; }, 5s));
    waitUntil([] { return false; }, 500ms);
    EXPECT_EQ(titlesOf(*x, instance->pid()), (std::vector<std::string>{"first.gif", "good.gif"}));
    EXPECT_EQ(x->activeWindow(), windows[1]);
}

// Ctrl+Q, then a launch with a file, both waiting while the instance is
// stopped, so that it finds them together: the instance quits, and the
// launch, told nothing by it, opens its file itself. Never both gone.
TEST_F(InstanceHandover, AFileHandedOverAsTheInstanceQuitsIsNeverLost)
{
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        runtime = freshRuntimeDir();
        auto instance = startInstance();
        ASSERT_NE(instance, nullptr);
        ASSERT_TRUE(x->waitUntilShowingAFrame(firstWindow));
        ASSERT_TRUE(x->activate(firstWindow));
        ASSERT_NO_FATAL_FAILURE(stop(*instance));
        ASSERT_TRUE(runCommand({"xdotool", "key", "ctrl+q"}).status.success());
        auto launch = launchIn(folder, {"good.gif"}, runtime);
        ASSERT_NE(launch, nullptr);
        // Connected and waiting for its receipt.
        std::this_thread::sleep_for(500ms);
        ASSERT_EQ(kill(instance->pid(), SIGCONT), 0);
        const auto quit = instance->waitForExit(20s);
        ASSERT_TRUE(quit) << "Ctrl+Q did not end the instance";
        // The launch either handed its file to an instance that goes on (there
        // is none here) or shows it itself.
        const auto windows = x->waitForWindowsOfPid(launch->pid(), 1, 20s);
        ASSERT_EQ(windows.size(), 1u) << "good.gif was lost; the launch "
                                      << (launch->running() ? "still runs" : launch->waitForExit(1s)->describe());
        EXPECT_TRUE(waitUntil([&] { return x->title(windows[0]) == "good.gif"; }, 5s));
        launch->terminate();
    }
}

// The instance stopped from before a launch connects until well after the
// launch has given up on it: the launch shows its file itself, and the
// instance, once it runs again, does not show it as well.
TEST_F(InstanceHandover, AFileHandedToAStoppedInstanceOpensExactlyOnce)
{
    auto instance = startStoppedInstance();
    ASSERT_NE(instance, nullptr);
    auto launch = launchIn(folder, {"good.gif"}, runtime);
    ASSERT_NE(launch, nullptr);
    std::this_thread::sleep_for(20s);
    ASSERT_EQ(kill(instance->pid(), SIGCONT), 0);
    const auto own = x->waitForWindowsOfPid(launch->pid(), 1, 10s);
    ASSERT_EQ(own.size(), 1u) << "the launch did not show good.gif; it "
                              << (launch->running() ? "still runs" : launch->waitForExit(1s)->describe());
    EXPECT_TRUE(waitUntil([&] { return x->title(own[0]) == "good.gif"; }, 5s));
    // Time for the instance to serve what was in its backlog.
    waitUntil([] { return false; }, 3s);
    EXPECT_EQ(titlesOf(*x, instance->pid()), std::vector<std::string>{"first.gif"});
    EXPECT_TRUE(instance->running());
    launch->terminate();
}

// Stopped for 20 s once it has taken a request and is opening its files:
// the launch waits, and hears of every file once the instance runs again.
TEST_F(InstanceHandover, ALaunchWaitsForAnInstanceStoppedWhileItOpensTheFiles)
{
    auto instance = startInstance();
    ASSERT_NE(instance, nullptr);
    const auto bells = BellWatch::start();
    ASSERT_NE(bells, nullptr);
    const int before = bells->count();
    constexpr int kMissing = 5000;
    std::vector<std::string> args;
    for (int i = 0; i < kMissing; ++i)
        args.push_back("missing-" + std::to_string(i) + ".gif");
    args.push_back("good.gif");
    auto launch = launchIn(folder, args, runtime);
    ASSERT_NE(launch, nullptr);
    // The first missing file's bell: the request is taken and being opened.
    ASSERT_TRUE(waitUntil([&] { return bells->count() > before; }, 10s, 2ms));
    ASSERT_NO_FATAL_FAILURE(stop(*instance));
    std::this_thread::sleep_for(20s);
    ASSERT_EQ(kill(instance->pid(), SIGCONT), 0);
    const auto status = launch->waitForExit(60s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 1) << status->describe();
    launch->finishOutput();
    EXPECT_EQ(fileLines(launch->errorOutput()).size(), size_t(kMissing));
    EXPECT_TRUE(x->windowsOfPid(launch->pid()).empty());
    EXPECT_TRUE(waitUntil([&] { return titlesOf(*x, instance->pid()).size() == 2; }, 10s));
    waitUntil([] { return false; }, 500ms);
    EXPECT_EQ(titlesOf(*x, instance->pid()), (std::vector<std::string>{"first.gif", "good.gif"}));
}

// More idle connections than the instance serves at once and its backlog
// holds: a launch's file still opens, once, in the instance.
TEST_F(InstanceHandover, IdleConnectionsCannotKeepALaunchOut)
{
    auto instance = startInstance();
    ASSERT_NE(instance, nullptr);
    const std::vector<int> idle = test::connectIdle(channelSocket(runtime), 81);
    EXPECT_GE(idle.size(), 64u);
    const Ended ended = handOver({"good.gif"});
    EXPECT_TRUE(ended.status.success()) << ended.status.describe() << ended.err;
    EXPECT_TRUE(waitUntil([&] { return titlesOf(*x, instance->pid()).size() == 2; }, 10s));
    EXPECT_EQ(titlesOf(*x, instance->pid()), (std::vector<std::string>{"first.gif", "good.gif"}));
    for (int fd : idle)
        close(fd);
}

// A same-user peer holding the channel that answers with a reason no
// instance gives: the launch does not take that for its file opening
// elsewhere. It asks again now and then, gives up, and shows the file itself.
TEST_F(InstanceHandover, AnOddReceiptIsNoHandOver)
{
    const char* display = std::getenv("DISPLAY");
    const auto paths = platform::channelPaths(runtime, display ? display : "");
    test::StandInInstance peer(paths.lock, paths.socket, "0 -1000\n\n");
    ASSERT_TRUE(peer.ready());
    auto launch = launchIn(folder, {"good.gif"}, runtime);
    ASSERT_NE(launch, nullptr);
    const auto own = x->waitForWindowsOfPid(launch->pid(), 1, 40s);
    ASSERT_EQ(own.size(), 1u) << "good.gif did not open; the launch "
                              << (launch->running() ? "still runs" : launch->waitForExit(1s)->describe());
    EXPECT_TRUE(waitUntil([&] { return x->title(own[0]) == "good.gif"; }, 5s));
    // Every 20 ms for its patience would be some 700 tries.
    EXPECT_LE(peer.connections(), 50);
    launch->terminate();
}

// How long the instance takes to answer a key: space pauses or plays the
// window, which the title shows. The key is handled on the main thread, so
// this is how long that thread is held up, plus the key's own way.
std::optional<std::chrono::milliseconds> keyAnswerTime(XSession& x, WindowId w)
{
    const auto before = x.title(w);
    if (!before || !runCommand({"xdotool", "key", "--clearmodifiers", "space"}).status.success())
        return std::nullopt;
    const auto pressed = Clock::now();
    if (!waitUntil([&] { return x.title(w) != before; }, 30s, 2ms))
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pressed);
}

// A request naming thousands of files that do not open, then one that does:
// the instance answers keys throughout, and the launch hears of each file.
TEST_F(InstanceHandover, AHugeRequestNeverHoldsTheMainThreadLong)
{
    auto instance = startInstance();
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(x->waitUntilShowingAFrame(firstWindow));
    ASSERT_TRUE(x->activate(firstWindow));
    ASSERT_TRUE(keyAnswerTime(*x, firstWindow)) << "keys are not answered at all";

    constexpr int kMissing = 3000;
    std::vector<std::string> args;
    for (int i = 0; i < kMissing; ++i)
        args.push_back("missing-" + std::to_string(i) + ".gif");
    args.push_back("good.gif");
    auto launch = launchIn(folder, args, runtime);
    ASSERT_NE(launch, nullptr);
    std::chrono::milliseconds longest{0};
    int presses = 0;
    // Until good.gif's window opens and takes the keys.
    const auto onlyTheFirst = [&] { return x->windowsOfPid(instance->pid()).size() == 1; };
    while (launch->running() && onlyTheFirst()) {
        const auto answered = keyAnswerTime(*x, firstWindow);
        if (!answered && !onlyTheFirst())
            break;
        ASSERT_TRUE(answered) << "key " << presses << " was not answered";
        longest = std::max(longest, *answered);
        ++presses;
    }
    const auto status = launch->waitForExit(60s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 1) << status->describe();
    launch->finishOutput();
    EXPECT_EQ(fileLines(launch->errorOutput()).size(), size_t(kMissing));
    const auto windows = x->waitForWindowsOfPid(instance->pid(), 2);
    ASSERT_EQ(windows.size(), 2u);
    // The last key may have reached it and paused it.
    EXPECT_EQ(x->title(windows[1]).value_or("").rfind("good.gif", 0), 0u) << x->title(windows[1]).value_or("");
    // A generous bound: the goal is some tens of milliseconds, and a loaded
    // machine with sanitizers takes several times that; held for the whole
    // request it would be seconds.
    EXPECT_GE(presses, 2) << "the request was over too soon to tell";
    EXPECT_LT(longest, 1000ms) << presses << " keys pressed meanwhile";
}

// With few descriptors to spare, the windows the process cannot afford fail
// like files that do not open; the others open, and the instance goes on.
TEST_F(InstanceHandover, WindowsTheProcessCannotAffordFailAndTheOthersOpen)
{
    // Over 64 KiB (a comment fills it out), so each window keeps its file open.
    std::ifstream in(folder + "/good.gif", std::ios::binary);
    std::vector<uint8_t> large((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(large.empty());
    large.pop_back(); // the trailer
    large.insert(large.end(), {0x21, 0xFE});
    for (int block = 0; block < 300; ++block) {
        large.push_back(255);
        large.insert(large.end(), 255, 'c');
    }
    large.insert(large.end(), {0x00, 0x3B});
    test::writeTempFile("large.gif", large);
    auto instance = startInstance({}, {"prlimit", "--nofile=150:150", "--"});
    ASSERT_NE(instance, nullptr);
    std::vector<std::string> args(200, "large.gif");
    const Ended ended = handOver(args);
    EXPECT_TRUE(ended.status.exited && ended.status.code == 1) << ended.status.describe();
    const auto lines = fileLines(ended.err);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines)
        EXPECT_EQ(line, "zarvel: large.gif: Too many open files");
    const size_t opened = 200 - lines.size();
    EXPECT_GT(opened, 10u);
    const auto windows = x->waitForWindowsOfPid(instance->pid(), opened + 1);
    EXPECT_EQ(windows.size(), opened + 1);
    // The instance makes its newest window key once the files are open, as
    // soon as the window manager has mapped it, which may be after the launch
    // ended: waited for, so that it does not take the keys meant for the first.
    waitUntil(
        [&] {
            const WindowId active = x->activeWindow();
            return active != firstWindow && std::find(windows.begin(), windows.end(), active) != windows.end();
        },
        10s, 10ms);
    // Still answering, with room for the X connection.
    ASSERT_TRUE(x->activate(firstWindow));
    EXPECT_TRUE(keyAnswerTime(*x, firstWindow));
    EXPECT_TRUE(instance->running());
}

} // namespace
} // namespace zarvel::xtest
