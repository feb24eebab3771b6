#include "platform/instance/instance_channel.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zarvel::platform {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long a launch keeps trying while an instance holds the lock but does
// not take the request; covers a slow start of the instance, and an instance
// whose main thread is held up for a while. Once the instance has taken the
// request, the launch waits as long as the connection stays open.
constexpr auto kForwardPatience = 15s;
// Between tries: an instance starting up is found soon, one that keeps
// answering what cannot be read is not asked fifty times a second.
constexpr auto kFirstRetryDelay = 20ms;
constexpr auto kLongestRetryDelay = 500ms;
// However late a try starts, the instance has this long to take it: one
// that answers at once is never cut off just as it does.
constexpr auto kLeastTakePatience = 1s;
// A file name the kernel would refuse anyway; nothing so long is sent.
constexpr size_t kLongestPath = 4096;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

std::optional<sockaddr_un> socketAddress(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

std::string displayKey(const std::string& display)
{
    std::string key = display.empty() ? std::string("default") : displayIdentity(display);
    for (char& c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':'
              || c == '.' || c == '-' || c == '_'))
            c = '_';
    return key;
}

// Waits until `fd` is ready for `events`, at most until `deadline`.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        // No deadline: poll's own "wait for ever", not a count cut to an int.
        int timeout = -1;
        if (deadline != Clock::time_point::max()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            timeout = static_cast<int>(std::min<int64_t>(left.count(), INT_MAX));
        }
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, timeout);
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

// What came of one try at handing a request over.
struct Reply {
    enum class Kind {
        // The receipt: what became of each file.
        Answered,
        // Not handed over: nothing listens, the peer is not this user, it
        // closed before taking the request (it was quitting, or the request
        // was not for it) or after taking it without a receipt (it quit), or
        // it answered what cannot be read. The files are still ours.
        Failed,
        // The instance took the request, but only after the launch had given
        // up waiting: it opens the files, and the launch never hears how.
        TakenTooLate,
    };
    Kind kind = Kind::Failed;
    std::vector<int> results;
};

// Takes back a request the instance has not taken by `deadline`: once both
// directions are shut, the instance's first byte (which it sends before it
// opens anything) can no longer reach us, so it drops the request. A byte
// already here means it took the request just before.
Reply withdraw(int fd)
{
    shutdown(fd, SHUT_RDWR);
    char c;
    if (recv(fd, &c, 1, MSG_DONTWAIT) == 1 && c == kReceiptWorking)
        return {Reply::Kind::TakenTooLate, {}};
    return {};
}

// Reads the instance's receipt for a request of `fileCount` files. Until
// its first byte, which says it has taken the request, the launch waits
// until `deadline`; from then on as long as the instance keeps the
// connection open: the files are in its hands.
Reply readReceipt(int fd, size_t fileCount, Clock::time_point deadline)
{
    std::string receipt;
    bool taken = false;
    const auto complete = [&] {
        return receipt == "\n" || (receipt.size() >= 2 && receipt.ends_with("\n\n"));
    };
    while (!complete()) {
        if (!waitFor(fd, POLLIN, taken ? Clock::time_point::max() : deadline))
            return taken ? Reply{} : withdraw(fd);
        char chunk[4096];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return {};
        taken = true;
        for (ssize_t i = 0; i < n; ++i)
            if (chunk[i] != kReceiptWorking)
                receipt += chunk[i];
        if (receipt.size() > maxReceiptSize(fileCount))
            return {};
    }
    auto results = decodeReceipt(receipt, fileCount);
    if (!results)
        return {};
    return {Reply::Kind::Answered, std::move(*results)};
}

// Sends one request over a fresh connection and waits for the receipt.
Reply sendRequest(const sockaddr_un& address, const std::string& message, size_t fileCount,
                  Clock::time_point deadline)
{
    // Non-blocking, so that an instance whose backlog is full (it has stopped
    // accepting) makes connect fail at once instead of holding us past the
    // deadline.
    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return {};
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {};
    if (!peerIsSameUser(fd.get()))
        return {};
    size_t sent = 0;
    while (sent < message.size()) {
        const ssize_t n = send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitFor(fd.get(), POLLOUT, deadline))
                continue;
            // Part of it may be in the instance's buffer: a prefix that
            // reads as a request of fewer files must not open them.
            return withdraw(fd.get());
        }
        return {};
    }
    shutdown(fd.get(), SHUT_WR);
    return readReceipt(fd.get(), fileCount, deadline);
}

std::unique_ptr<InstanceClaim> listenAt(int lockFd, const std::string& path, const sockaddr_un& address)
{
    // We hold the lock, so whatever stands at the path was left by an
    // instance that is gone.
    unlink(path.c_str());
    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return nullptr;
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return nullptr;
    chmod(path.c_str(), 0600);
    if (listen(fd.get(), 64) != 0) {
        unlink(path.c_str());
        return nullptr;
    }
    return std::make_unique<InstanceClaim>(lockFd, fd.release(), path);
}

// "123" followed by nothing or by "." and digits: the display number, and
// the screen after it.
std::optional<std::string> displayNumber(std::string_view text)
{
    const auto digits = [](std::string_view t) {
        return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const auto dot = text.find('.');
    const std::string_view number = text.substr(0, dot);
    if (!digits(number) || (dot != std::string_view::npos && !digits(text.substr(dot + 1))))
        return std::nullopt;
    return std::string(number);
}

} // namespace

std::string displayIdentity(const std::string& display)
{
    const auto colon = display.rfind(':');
    if (colon == std::string::npos)
        return display;
    const auto number = displayNumber(std::string_view(display).substr(colon + 1));
    if (!number)
        return display;
    std::string host = display.substr(0, colon);
    // "protocol/host", as Xlib and xcb read it.
    std::string protocol;
    if (const auto slash = host.find('/'); slash != std::string::npos) {
        protocol = host.substr(0, slash);
        host = host.substr(slash + 1);
    }
    // "unix" as a host, or the unix protocol, is the local socket, as is no
    // host at all. "localhost:1" is not: it goes over TCP, where ssh forwards
    // its displays.
    if (host == "unix" || protocol == "unix")
        host.clear();
    if (!host.empty() && !protocol.empty() && protocol != "tcp" && protocol != "inet" && protocol != "inet6")
        return display;
    return host + ":" + *number;
}

bool isPrivateDirectory(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()
        && (st.st_mode & 077) == 0;
}

std::optional<std::string> instanceDirectory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && isPrivateDirectory(runtime))
        return std::string(runtime);
    // Without a runtime folder: one of our own in /tmp. Someone else may have
    // made it first; then it fails the check and there is no channel.
    const std::string fallback = "/tmp/zarvel-" + std::to_string(geteuid());
    mkdir(fallback.c_str(), 0700);
    if (isPrivateDirectory(fallback))
        return fallback;
    return std::nullopt;
}

ChannelPaths channelPaths(const std::string& directory, const std::string& display)
{
    const std::string base = directory + "/zarvel-" + displayKey(display);
    return ChannelPaths{base + ".lock", base + ".socket"};
}

bool peerIsSameUser(int socket)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer
        && peer.uid == geteuid();
}

InstanceClaim::InstanceClaim(int lockFd, int listenFd, std::string socketPath)
    : lockFd_(lockFd), listenFd_(listenFd), socketPath_(std::move(socketPath))
{
}

InstanceClaim::~InstanceClaim()
{
    close();
}

void InstanceClaim::close()
{
    if (listenFd_ < 0)
        return;
    // The socket file goes first, while the lock still keeps the next launch
    // from binding its own there.
    unlink(socketPath_.c_str());
    ::close(std::exchange(listenFd_, -1));
    ::close(std::exchange(lockFd_, -1));
}

void InstanceClaim::release()
{
    lockFd_ = -1;
    listenFd_ = -1;
}

void InstanceClaim::abandon()
{
    // The lock's file stands beside the socket (channelPaths).
    const std::string suffix = ".socket";
    std::string lock = socketPath_;
    if (lock.ends_with(suffix))
        lock.replace(lock.size() - suffix.size(), suffix.size(), ".lock");
    else
        lock.clear();
    if (listenFd_ >= 0 && !lock.empty())
        unlink(lock.c_str());
    close();
}

ClaimResult claimOrForward(const ChannelPaths& paths, const LaunchRequest& request)
{
    ClaimResult result;
    result.results.assign(request.urls.size(), ClaimResult::kLeftToUs);
    const auto alone = [&] {
        result.outcome = ClaimResult::Outcome::Alone;
        result.urls = request.urls;
        return std::move(result);
    };
    const auto address = socketAddress(paths.socket);
    if (!address)
        return alone();
    Fd lock(open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0)
        return alone();

    // Which of the request's files each part carries.
    LaunchRequest sendable{request.activationToken, {}};
    std::vector<size_t> sentIndex;
    for (size_t i = 0; i < request.urls.size(); ++i) {
        if (request.urls[i].name().size() > kLongestPath) {
            result.results[i] = ENAMETOOLONG;
            continue;
        }
        sendable.urls.push_back(request.urls[i]);
        sentIndex.push_back(i);
    }
    const std::vector<LaunchRequest> parts = splitLaunchRequest(sendable);
    std::vector<std::string> messages;
    for (const LaunchRequest& part : parts)
        messages.push_back(encodeLaunchRequest(part));
    size_t delivered = 0;
    size_t deliveredFiles = 0;
    // Parts an instance answered for are settled there; the rest are ours.
    const auto finish = [&](ClaimResult::Outcome outcome, std::unique_ptr<InstanceClaim> claim) {
        result.outcome = outcome;
        result.claim = std::move(claim);
        for (size_t k = deliveredFiles; k < sentIndex.size(); ++k)
            result.urls.push_back(request.urls[sentIndex[k]]);
        return std::move(result);
    };

    auto deadline = Clock::now() + kForwardPatience;
    auto retryDelay = kFirstRetryDelay;
    for (;;) {
        if (flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            auto claim = listenAt(lock.get(), paths.socket, *address);
            if (!claim)
                return finish(ClaimResult::Outcome::Alone, nullptr);
            lock.release();
            return finish(ClaimResult::Outcome::Instance, std::move(claim));
        }
        while (delivered < messages.size()) {
            const size_t count = parts[delivered].urls.size();
            const Reply reply =
                sendRequest(*address, messages[delivered], count, std::max(deadline, Clock::now() + kLeastTakePatience));
            if (reply.kind == Reply::Kind::Failed)
                break;
            for (size_t k = 0; k < count; ++k)
                result.results[sentIndex[deliveredFiles + k]] =
                    reply.kind == Reply::Kind::Answered ? reply.results[k] : ETIMEDOUT;
            deliveredFiles += count;
            ++delivered;
            // Each part answered is progress: the next has its own time.
            deadline = Clock::now() + kForwardPatience;
        }
        if (delivered == messages.size())
            return finish(ClaimResult::Outcome::Forwarded, nullptr);
        if (Clock::now() >= deadline)
            break;
        // The instance is starting (locked, not yet listening), quitting (no
        // longer listening, not yet unlocked) or answered what cannot be
        // read: look again in a while, longer each time.
        std::this_thread::sleep_until(std::min(Clock::now() + retryDelay, deadline));
        retryDelay = std::min(retryDelay * 2, kLongestRetryDelay);
    }
    return finish(ClaimResult::Outcome::Alone, nullptr);
}

} // namespace zarvel::platform
