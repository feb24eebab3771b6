#include "platform/instance/instance_channel.h"

#include <cerrno>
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
// not take the request; covers a slow start of the instance.
constexpr auto kForwardPatience = 15s;
// The receipt the instance writes once it has the whole request.
constexpr char kReceipt = '\n';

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
    std::string key = display.empty() ? std::string("default") : display;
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
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, static_cast<int>(left.count()));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

// Sends one request over a fresh connection and waits for the receipt.
// False when no instance took it: nothing listens, the peer is not this
// user, or it closed without a receipt (it was quitting).
bool sendRequest(const sockaddr_un& address, const std::string& message, Clock::time_point deadline)
{
    // Non-blocking, so that an instance whose backlog is full (it has stopped
    // accepting) makes connect fail at once instead of holding us past the
    // deadline.
    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return false;
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;
    if (!peerIsSameUser(fd.get()))
        return false;
    size_t sent = 0;
    while (sent < message.size()) {
        const ssize_t n = send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd.get(), POLLOUT, deadline))
            continue;
        return false;
    }
    shutdown(fd.get(), SHUT_WR);
    char receipt = 0;
    for (;;) {
        if (!waitFor(fd.get(), POLLIN, deadline))
            return false;
        const ssize_t n = recv(fd.get(), &receipt, 1, 0);
        if (n == 1)
            return receipt == kReceipt;
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return false;
    }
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

} // namespace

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

ClaimResult claimOrForward(const ChannelPaths& paths, const LaunchRequest& request)
{
    const auto address = socketAddress(paths.socket);
    if (!address)
        return ClaimResult{ClaimResult::Outcome::Alone, nullptr, request.urls};
    Fd lock(open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0)
        return ClaimResult{ClaimResult::Outcome::Alone, nullptr, request.urls};
    const std::vector<LaunchRequest> parts = splitLaunchRequest(request);
    std::vector<std::string> messages;
    for (const LaunchRequest& part : parts)
        messages.push_back(encodeLaunchRequest(part));
    size_t delivered = 0;
    // Parts an instance took before it quit are open there; the rest are ours.
    const auto undelivered = [&] {
        std::vector<Url> urls;
        for (size_t i = delivered; i < parts.size(); ++i)
            urls.insert(urls.end(), parts[i].urls.begin(), parts[i].urls.end());
        return urls;
    };

    const auto deadline = Clock::now() + kForwardPatience;
    for (;;) {
        if (flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            auto claim = listenAt(lock.get(), paths.socket, *address);
            if (!claim)
                return ClaimResult{ClaimResult::Outcome::Alone, nullptr, undelivered()};
            lock.release();
            return ClaimResult{ClaimResult::Outcome::Instance, std::move(claim), undelivered()};
        }
        while (delivered < messages.size() && sendRequest(*address, messages[delivered], deadline))
            ++delivered;
        if (delivered == messages.size())
            return ClaimResult{ClaimResult::Outcome::Forwarded, nullptr, {}};
        if (Clock::now() >= deadline)
            return ClaimResult{ClaimResult::Outcome::Alone, nullptr, undelivered()};
        // The instance is starting (locked, not yet listening) or quitting
        // (no longer listening, not yet unlocked): look again in a moment.
        std::this_thread::sleep_for(20ms);
    }
}

} // namespace zarvel::platform
