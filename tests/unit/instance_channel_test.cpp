// The single-instance channel with real sockets, locks and the real event
// loop: who becomes the instance, what reaches it, and what it refuses.
#include "platform/instance/instance_channel.h"
#include "platform/instance/instance_server.h"
#include "platform/system/open_failure.h"
#include "tests/support/event_loop.h"
#include "tests/support/unix_socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zarvel::platform {
namespace {

namespace fs = std::filesystem;
using Outcome = ClaimResult::Outcome;
using zarvel::testing::runUntil;

// With no arguments the result equals a default LaunchRequest, which is a launch without files.
// The paths are taken by value so they can be moved into the Urls.
LaunchRequest requestFor(std::vector<std::string> paths, std::string token = {})
{
    LaunchRequest request{std::move(token), {}};
    for (auto& path : paths)
        request.urls.emplace_back(std::move(path));
    return request;
}

class InstanceChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/zarvel-channel.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        paths = channelPaths(directory, ":7");
    }
    void TearDown() override
    {
        // The server's handler uses the members declared after it, which are destroyed before it.
        // Resetting it here ends the server while they still exist.
        server.reset();
        fs::remove_all(directory);
    }

    // Serves `claim` on the main loop, recording what arrives. Each request
    // is answered with `reasons`' first entries (all opened when it has too
    // few), or kept waiting when `answering` is off.
    void serve(std::unique_ptr<InstanceClaim> claim)
    {
        server = std::make_unique<InstanceServer>(std::move(claim), [this](const LaunchRequest& r,
                                                                           InstanceServer::Answer answer) {
            received.push_back(r);
            if (!answering) {
                // Holding on to the answer keeps the launch waiting for its results; the test may
                // call it later.
                unanswered.push_back(std::move(answer));
                return;
            }
            // One result for each file, 0 meaning opened. Four files with reasons {ENOENT, 0,
            // kNotAGif} give {ENOENT, 0, kNotAGif, 0}.
            std::vector<int> results(r.urls.size(), 0);
            for (size_t i = 0; i < results.size() && i < reasons.size(); ++i)
                results[i] = reasons[i];
            answer(results);
        });
    }

    // This test's launch is the instance, and the main loop serves it.
    void serveAsInstance()
    {
        ClaimResult first = claimOrForward(paths, {});
        ASSERT_EQ(first.outcome, Outcome::Instance);
        serve(std::move(first.claim));
    }

    // A later launch, started on a thread of its own.
    std::future<ClaimResult> launchLater(const LaunchRequest& request)
    {
        return std::async(std::launch::async, [this, request] { return claimOrForward(paths, request); });
    }

    // A later launch, on a thread of its own while the main loop serves.
    ClaimResult launch(const LaunchRequest& request)
    {
        // claimOrForward blocks until the server replies, and the server replies from this
        // thread's loop, so calling it here directly would leave both waiting. Capturing by
        // reference works because the future is waited for before this function returns.
        auto done = std::async(std::launch::async, [&] { return claimOrForward(paths, request); });
        // A wait of zero only polls, which lets the loop go on serving between checks.
        EXPECT_TRUE(runUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                             20.0));
        return done.get();
    }

    std::string directory;
    ChannelPaths paths;
    std::unique_ptr<InstanceServer> server;
    // In order of arrival. The handler fills it on the main loop's thread, so tests read it
    // without a lock.
    std::vector<LaunchRequest> received;
    // Read when a request arrives, so a test sets it before the launch it is meant for.
    std::vector<int> reasons;
    bool answering = true;
    std::vector<InstanceServer::Answer> unanswered;
};

TEST_F(InstanceChannel, FirstLaunchIsTheInstanceAndLaterOnesHandItTheirFiles)
{
    // No instance exists yet, so there is no reply to wait for and the call can be made on the
    // main thread.
    ClaimResult first = claimOrForward(paths, requestFor({"/first.gif"}));
    ASSERT_EQ(first.outcome, Outcome::Instance);
    // The instance gets its own files back to open itself, while a forwarded launch is left with
    // none.
    EXPECT_EQ(first.urls, requestFor({"/first.gif"}).urls);
    serve(std::move(first.claim));

    // The byte E9 followed by a dot is not valid UTF-8. The name must arrive unchanged, as file
    // names are bytes and not text.
    const LaunchRequest second = requestFor({"/b.gif", "/caf\xe9.gif"}, "id_TIME42");
    const ClaimResult forwarded = launch(second);
    EXPECT_EQ(forwarded.outcome, Outcome::Forwarded);
    EXPECT_TRUE(forwarded.urls.empty());
    const ClaimResult withoutFiles = launch({});
    EXPECT_EQ(withoutFiles.outcome, Outcome::Forwarded);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], second);
    EXPECT_EQ(received[1], LaunchRequest{});

    // Only this user may use the socket.
    struct stat st;
    // The mask below removes the file type bits, leaving just the permissions to compare.
    ASSERT_EQ(stat(paths.socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(InstanceChannel, AStaleSocketIsTakenOver)
{
    // What a crashed instance leaves: a socket file nobody listens on.
    ASSERT_TRUE(test::leaveStaleSocket(paths.socket));

    ClaimResult claim = claimOrForward(paths, requestFor({"/a.gif"}));
    ASSERT_EQ(claim.outcome, Outcome::Instance);
    serve(std::move(claim.claim));
    // Becoming the instance is not enough: a later launch must reach the new socket at the same
    // path.
    EXPECT_EQ(launch(requestFor({"/b.gif"})).outcome, Outcome::Forwarded);
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(InstanceChannel, LaunchesAtTheSameMomentMakeOneInstanceAndLoseNoFile)
{
    constexpr int kLaunches = 6;
    std::mutex mutex;
    std::vector<ClaimResult> results;
    // Holds the threads back until all are created, so their claims overlap as much as possible.
    std::atomic<bool> go = false;
    std::vector<std::thread> launches;
    for (int i = 0; i < kLaunches; ++i)
        launches.emplace_back([&, i] {
            while (!go)
                std::this_thread::yield();
            ClaimResult result = claimOrForward(paths, requestFor({"/" + std::to_string(i) + ".gif"}));
            std::lock_guard lock(mutex);
            results.push_back(std::move(result));
        });
    go = true;
    // The main loop serves as soon as one launch has become the instance.
    const bool allDone = runUntil([&] {
        // The launches add to results while this thread looks through it. Serving has to start
        // inside the loop, because the launches that lost the race cannot finish until somebody
        // answers them. Moving the claim out empties it, so later passes do not serve it twice.
        std::lock_guard lock(mutex);
        for (ClaimResult& r : results)
            if (r.claim)
                serve(std::move(r.claim));
        return results.size() == kLaunches;
    }, 30.0);
    for (auto& t : launches)
        t.join();
    ASSERT_TRUE(allDone);

    // A file ends up either with the instance's own launch or in a request it received. Gathering
    // both and comparing the whole list catches a file that was lost as well as one delivered
    // twice.
    std::vector<std::string> opened;
    int instances = 0;
    for (const ClaimResult& r : results) {
        if (r.outcome == Outcome::Instance) {
            ++instances;
            for (const Url& url : r.urls)
                opened.push_back(url.path());
        } else {
            EXPECT_EQ(r.outcome, Outcome::Forwarded);
        }
    }
    for (const LaunchRequest& request : received)
        for (const Url& url : request.urls)
            opened.push_back(url.path());
    EXPECT_EQ(instances, 1);
    // The order depends on which thread won and on arrival, so it is removed before comparing.
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{"/0.gif", "/1.gif", "/2.gif", "/3.gif", "/4.gif", "/5.gif"}));
}

TEST_F(InstanceChannel, ALaunchWaitingOnAnInstanceThatQuitsBecomesTheNextOne)
{
    ClaimResult first = claimOrForward(paths, {});
    ASSERT_EQ(first.outcome, Outcome::Instance);
    // Nobody serves: the launch connects and waits for its receipt.
    auto second = std::async(std::launch::async, [&] { return claimOrForward(paths, requestFor({"/b.gif"})); });
    // The timeout is the expected result: the launch must neither give up nor claim the channel
    // while the instance holds it.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // Closing the claim without a receipt is what a quitting instance looks like to the launch,
    // which then has to claim the channel with its files intact.
    first.claim->close();
    ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const ClaimResult result = second.get();
    EXPECT_EQ(result.outcome, Outcome::Instance);
    EXPECT_EQ(result.urls, requestFor({"/b.gif"}).urls);
}

TEST_F(InstanceChannel, MalformedOversizedAndStalledMessagesAreDroppedAndTheServerGoesOn)
{
    ClaimResult first = claimOrForward(paths, {});
    ASSERT_EQ(first.outcome, Outcome::Instance);
    serve(std::move(first.claim));

    using namespace std::string_literals;
    // The s suffix keeps the embedded NULs, where a plain literal would end at the first. The x's
    // alone fill kMaxLaunchMessage, so the prefix and the final NUL take the message over the
    // limit.
    const std::string oversized = "zarvel-open/1\0F/"s + std::string(kMaxLaunchMessage, 'x') + "\0"s;
    for (const std::string& message : {"garbage"s, "zarvel-open/1\0Frelative\0"s, oversized}) {
        const int fd = test::connectUnix(paths.socket);
        ASSERT_GE(fd, 0);
        // Sending happens on another thread because a large message can fill the socket's buffer
        // and block until the main loop reads. MSG_NOSIGNAL turns a connection dropped halfway
        // into an error instead of a SIGPIPE that would end the test program. Shutting down the
        // write side marks the end of the message and still allows a reply to be read.
        auto writer = std::async(std::launch::async, [&] {
            send(fd, message.data(), message.size(), MSG_NOSIGNAL);
            shutdown(fd, SHUT_WR);
            char c;
            return recv(fd, &c, 1, 0);
        });
        ASSERT_TRUE(runUntil([&] { return writer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                             10.0));
        // recv gives 0 when the server closes the connection and -1 when it is reset; 1 would mean
        // a byte of receipt.
        EXPECT_LE(writer.get(), 0) << "a receipt for a message that was dropped";
        close(fd);
    }
    // A launch that connects and sends nothing holds no one up.
    const int silent = test::connectUnix(paths.socket);
    ASSERT_GE(silent, 0);

    // The silent connection is still open here, so this launch succeeds only if the server does
    // not wait for one client before turning to the next.
    EXPECT_EQ(launch(requestFor({"/after.gif"})).outcome, Outcome::Forwarded);
    // Exactly one request also shows that none of the three bad messages reached the handler.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], requestFor({"/after.gif"}));
    close(silent);
}

TEST_F(InstanceChannel, AnotherUsersLaunchIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    ClaimResult first = claimOrForward(paths, {});
    ASSERT_EQ(first.outcome, Outcome::Instance);
    serve(std::move(first.claim));
    // Open the folder and socket to everyone, so only the peer check stands
    // between another user and the instance.
    ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
    ASSERT_EQ(chmod(paths.socket.c_str(), 0666), 0);

    // Encoded before the fork because it allocates memory. In the child, a lock held by another
    // thread at the moment of the fork would never be released.
    const std::string message = encodeLaunchRequest(requestFor({"/intruder.gif"}));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child drops its group before its user, since it would no longer have the right to change
    // group once it is not root.
    if (child == 0) {
        // Only system calls from here on: this process was forked from a threaded one.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed above, so the copied path is followed by a NUL.
        memcpy(address.sun_path, paths.socket.c_str(), paths.socket.size());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            _exit(4);
        send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        shutdown(fd, SHUT_WR);
        char c;
        _exit(recv(fd, &c, 1, 0) == 1 ? 1 : 0);
    }
    int status = -1;
    // WNOHANG keeps this from blocking, as the child is itself waiting for the server that runs on
    // this loop.
    ASSERT_TRUE(runUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 10.0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the other user got a receipt; 3, 4: the test could not connect";
    // Leaves time for a request that was wrongly accepted to show up before the check that nothing
    // arrived.
    testing::runFor(0.2);
    EXPECT_TRUE(received.empty());
}

TEST(InstanceDirectory, OnlyAFolderOfThisUserThatNoOneElseMayEnter)
{
    char pattern[] = "/tmp/zarvel-dirs.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    fs::create_directory(root + "/private");
    chmod((root + "/private").c_str(), 0700);
    fs::create_directory(root + "/shared");
    chmod((root + "/shared").c_str(), 0755);
    // The target passes the check on its own, so refusing the link shows that links are not
    // followed.
    fs::create_directory_symlink(root + "/private", root + "/link");
    std::ofstream(root + "/file");
    EXPECT_TRUE(isPrivateDirectory(root + "/private"));
    EXPECT_FALSE(isPrivateDirectory(root + "/shared"));
    EXPECT_FALSE(isPrivateDirectory(root + "/link"));
    EXPECT_FALSE(isPrivateDirectory(root + "/file"));
    EXPECT_FALSE(isPrivateDirectory(root + "/missing"));
    // Giving a folder to another user takes root. Its mode is 0700, so the owner is the only thing
    // wrong with it.
    if (geteuid() == 0) {
        fs::create_directory(root + "/theirs");
        chmod((root + "/theirs").c_str(), 0700);
        ASSERT_EQ(chown((root + "/theirs").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(isPrivateDirectory(root + "/theirs"));
    }

    // A runtime folder that fails the check is passed over for one of our own.
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied because the setenv calls below may invalidate the pointer getenv returned.
    const std::string before = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", (root + "/private").c_str(), 1);
    EXPECT_EQ(instanceDirectory(), root + "/private");
    setenv("XDG_RUNTIME_DIR", (root + "/shared").c_str(), 1);
    const std::string fallback = "/tmp/zarvel-" + std::to_string(geteuid());
    // The fallback is a real path outside the test's root and may already be in use, so it is
    // removed only when this test caused it to be made.
    const bool existed = fs::exists(fallback);
    EXPECT_EQ(instanceDirectory(), fallback);
    EXPECT_TRUE(isPrivateDirectory(fallback));
    if (!existed)
        fs::remove(fallback);
    // The environment is shared by the whole process, so later tests need the old value back, or
    // its absence.
    if (saved)
        setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(root);
}

TEST_F(InstanceChannel, TheLaunchLearnsWhatBecameOfEachOfItsFiles)
{
    ClaimResult first = claimOrForward(paths, {});
    ASSERT_EQ(first.outcome, Outcome::Instance);
    serve(std::move(first.claim));
    // Shorter than the list of files on purpose: the fourth falls back to 0. Results are matched
    // to files by position.
    reasons = {ENOENT, 0, kNotAGif};
    const ClaimResult result = launch(requestFor({"/missing.gif", "/a.gif", "/notes.gif", "/b.gif"}));
    EXPECT_EQ(result.outcome, Outcome::Forwarded);
    EXPECT_EQ(result.results, (std::vector<int>{ENOENT, 0, kNotAGif, 0}));
    EXPECT_TRUE(result.urls.empty());

    // A name no file can have is not sent at all.
    reasons = {};
    // The second path has 5001 characters, over Linux's limit of 4096. It keeps its place in the
    // results although the instance receives just the first file.
    const ClaimResult tooLong = launch(requestFor({"/a.gif", "/" + std::string(5000, 'x')}));
    EXPECT_EQ(tooLong.results, (std::vector<int>{0, ENAMETOOLONG}));
    EXPECT_EQ(received.back(), requestFor({"/a.gif"}));
}

TEST_F(InstanceChannel, FilesAnInstanceTookButDidNotAnswerForBeforeItQuitAreTheLaunchs)
{
    ASSERT_NO_FATAL_FAILURE(serveAsInstance());
    answering = false;
    auto later = launchLater(requestFor({"/b.gif"}));
    // Taken, being opened: the launch waits.
    ASSERT_TRUE(runUntil([&] { return received.size() == 1; }, 10.0));
    testing::runFor(0.3);
    EXPECT_EQ(later.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // The instance quits without answering: the launch becomes the next one
    // and opens the file itself.
    server.reset();
    ASSERT_EQ(later.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ClaimResult result = later.get();
    EXPECT_EQ(result.outcome, Outcome::Instance);
    EXPECT_EQ(result.urls, requestFor({"/b.gif"}).urls);
    EXPECT_EQ(result.results, std::vector<int>{ClaimResult::kLeftToUs});
    // An answer that comes after the server has gone reaches no one.
    unanswered[0]({0});
}

// A launch that gives up on an instance whose main thread is held up takes
// its request back: once the instance runs again, nothing of it opens there.
TEST_F(InstanceChannel, ALaunchThatGivesUpOnAStalledInstanceWithdrawsItsRequest)
{
    ASSERT_NO_FATAL_FAILURE(serveAsInstance());
    // The main loop does not run while the launch waits: the instance is
    // stalled from before the launch connects until after it has given up.
    auto later = launchLater(requestFor({"/b.gif"}));
    ASSERT_EQ(later.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const ClaimResult result = later.get();
    EXPECT_EQ(result.outcome, Outcome::Alone);
    EXPECT_EQ(result.urls, requestFor({"/b.gif"}).urls);
    // The instance runs again and finds the withdrawn request in its backlog.
    testing::runFor(1.0);
    EXPECT_TRUE(received.empty()) << "b.gif would open in both processes";
    // And goes on serving.
    EXPECT_EQ(launch(requestFor({"/c.gif"})).outcome, Outcome::Forwarded);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], requestFor({"/c.gif"}));
}

// Once the instance has taken a request, the launch waits for its receipt
// however long the instance is held up: giving up then would open the files
// in two processes.
TEST_F(InstanceChannel, ALaunchWhoseRequestWasTakenWaitsThroughAStall)
{
    ASSERT_NO_FATAL_FAILURE(serveAsInstance());
    answering = false;
    auto later = launchLater(requestFor({"/b.gif"}));
    ASSERT_TRUE(runUntil([&] { return received.size() == 1; }, 10.0));
    // Stalled for longer than a launch waits for an instance to take its
    // request: no working bytes meanwhile.
    EXPECT_EQ(later.wait_for(std::chrono::seconds(20)), std::future_status::timeout);
    unanswered[0]({ENOENT});
    ASSERT_TRUE(runUntil([&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10.0));
    const ClaimResult result = later.get();
    EXPECT_EQ(result.outcome, Outcome::Forwarded);
    EXPECT_EQ(result.results, std::vector<int>{ENOENT});
    EXPECT_TRUE(result.urls.empty());
}

// Connections that send nothing, more than the instance serves at once and
// its backlog holds, do not keep a launch out.
TEST_F(InstanceChannel, IdleConnectionsCannotLockALaunchOut)
{
    ASSERT_NO_FATAL_FAILURE(serveAsInstance());
    // The loop runs between them, as the instance would.
    const std::vector<int> idle = test::connectIdle(paths.socket, 81, [] { testing::runFor(0.002); });
    EXPECT_GE(idle.size(), 64u);
    const ClaimResult result = launch(requestFor({"/b.gif"}));
    EXPECT_EQ(result.outcome, Outcome::Forwarded);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], requestFor({"/b.gif"}));
    for (int fd : idle)
        close(fd);
}

// Receipts no instance of ours sends: the launch believes none of them. Its
// files are its own to open (it never ends as if they had opened elsewhere),
// and it asks again less and less often, not fifty times a second, until it
// gives up on the peer.
TEST(OddReceipts, AreAFailedHandOverAndTheLaunchBacksOff)
{
    struct Case {
        std::string name;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"the launch's own marker as a reason", "0 -1000\n\n"},
        {"a reason beyond any errno", "0 5000\n\n"},
        {"garbage", "garbage\n\n"},
        {"an index out of range", "7 2\n\n"},
        {"an oversized line", std::string(100000, '1') + " 2\n\n"},
        {"a connection closed at once", ""},
    };
    char pattern[] = "/tmp/zarvel-odd.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    // All at once, each against its own peer: the launches wait out their
    // patience side by side.
    std::vector<std::unique_ptr<test::StandInInstance>> peers;
    std::vector<std::future<ClaimResult>> launches;
    for (size_t i = 0; i < cases.size(); ++i) {
        const ChannelPaths paths = channelPaths(root, ":" + std::to_string(i));
        peers.push_back(std::make_unique<test::StandInInstance>(paths.lock, paths.socket, cases[i].reply));
        ASSERT_TRUE(peers.back()->ready());
        launches.push_back(std::async(std::launch::async, [paths] {
            return claimOrForward(paths, requestFor({"/a.gif", "/b.gif"}));
        }));
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_EQ(launches[i].wait_for(std::chrono::seconds(40)), std::future_status::ready);
        const ClaimResult result = launches[i].get();
        EXPECT_EQ(result.outcome, Outcome::Alone);
        EXPECT_EQ(result.urls, requestFor({"/a.gif", "/b.gif"}).urls);
        EXPECT_EQ(result.results, (std::vector<int>(2, ClaimResult::kLeftToUs)));
        // Every 20 ms for its 15 s would be some 700 tries.
        EXPECT_GE(peers[i]->connections(), 5);
        EXPECT_LE(peers[i]->connections(), 50);
    }
    peers.clear();
    fs::remove_all(root);
}

TEST(DisplayIdentity, OneDisplayHoweverItsNameIsWritten)
{
    // The screen number after the dot, a transport such as "tcp/" and the host "unix" do not
    // change which display is meant, so they are dropped. ":1." has no digits after its dot and
    // therefore stays whole.
    struct Case { std::string display; std::string identity; };
    const Case cases[] = {
        {":1", ":1"},
        {":1.0", ":1"},
        {":1.2", ":1"},
        {"unix:1", ":1"},
        {"unix:1.0", ":1"},
        {"unix/:1", ":1"},
        {":10", ":10"},
        {"host:1.0", "host:1"},
        {"tcp/host:1", "host:1"},
        {"localhost:10.0", "localhost:10"},
        // Not in the form: kept as it is.
        {"weird", "weird"},
        {":x", ":x"},
        {":1.", ":1."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displayIdentity(c.display), c.identity) << c.display;
    // Launches that spell the display differently must meet at one socket, while :3 and :30 must
    // not be confused through their common beginning.
    EXPECT_EQ(channelPaths("/run", "unix:3.0").socket, channelPaths("/run", ":3").socket);
    EXPECT_NE(channelPaths("/run", ":3").socket, channelPaths("/run", ":30").socket);
}

} // namespace
} // namespace zarvel::platform
