/*
 * Plays both ends of a Unix stream socket with plain system calls. The free functions act as
 * clients or leave a socket file behind, and hand the descriptors they return to the caller to
 * close. StandInInstance acts as the server: its constructor takes the lock and listens, and a
 * thread then serves one connection at a time until the destructor stops it.
 */
#include "tests/support/unix_socket.h"

#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zarvel::test {

namespace {

sockaddr_un addressOf(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    return address;
}

} // namespace

int connectUnix(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(path);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

std::vector<int> connectIdle(const std::string& path, int count, const std::function<void()>& between)
{
    const sockaddr_un address = addressOf(path);
    std::vector<int> idle;
    for (int i = 0; i < count; ++i) {
        // Non-blocking, so that connect() fails at once when the backlog is full instead of
        // waiting for an accept.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            idle.push_back(fd);
        else if (fd >= 0)
            close(fd);
        if (between)
            between();
    }
    return idle;
}

bool leaveStaleSocket(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(path);
    // bind() creates the file and close() does not remove it; as listen() is never called, later
    // connections are refused.
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return bound;
}

StandInInstance::StandInInstance(const std::string& lockPath, const std::string& socketPath, std::string reply)
    : reply_(std::move(reply))
{
    lock_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(socketPath);
    // Evaluated left to right and stopped at the first failure: the socket is bound only once the
    // lock is held.
    ready_ = lock_ >= 0 && flock(lock_, LOCK_EX | LOCK_NB) == 0 && listen_ >= 0
        && bind(listen_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && listen(listen_, 64) == 0;
    // Started even when not ready, so the destructor can join in every case. poll() ignores a
    // negative descriptor, so without a socket the thread just idles.
    thread_ = std::thread([this] { serve(); });
}

StandInInstance::~StandInInstance()
{
    stop_ = true;
    // Joined before the descriptors are closed, as the thread still uses listen_.
    thread_.join();
    if (listen_ >= 0)
        close(listen_);
    if (lock_ >= 0)
        close(lock_);
}

void StandInInstance::serve()
{
    // The byte a running instance sends when it takes a request.
    const std::string answer = "." + reply_;
    while (!stop_) {
        pollfd p{listen_, POLLIN, 0};
        // The 50 ms limit is what lets the loop notice stop_ when nobody connects.
        if (poll(&p, 1, 50) <= 0)
            continue;
        const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++connections_;
        if (!reply_.empty()) {
            char chunk[4096];
            // Reads until the peer shuts down its sending side or closes, so the answer goes out
            // after the whole request.
            while (recv(fd, chunk, sizeof chunk, 0) > 0) {
            }
            // A peer that has already gone gives an error here instead of a SIGPIPE that would end
            // the test process.
            send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
        close(fd);
    }
}

} // namespace zarvel::test
