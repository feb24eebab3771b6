#include "platform/instance/instance_server.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <string>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace zarvel::platform {

namespace {

// Launches served at once; more wait in the listen backlog.
constexpr int kMaxConnections = 16;
// A launch writes its request at once; one that stalls is let go.
constexpr int kConnectionTimeoutMs = 10000;

} // namespace

// One launch's connection. Deletes itself (later, off the notifier's own
// signal) when done.
class InstanceServer::Connection : public QObject {
public:
    Connection(InstanceServer& server, int fd) : QObject(&server), server_(server), fd_(fd)
    {
        ++server_.connections_;
        auto* readable = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(readable, &QSocketNotifier::activated, this, [this] { read(); });
        auto* timeout = new QTimer(this);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, this, [this] { finish(); });
        timeout->start(kConnectionTimeoutMs);
    }

    ~Connection() override
    {
        --server_.connections_;
        if (server_.incoming_)
            server_.incoming_->setEnabled(true);
        if (fd_ >= 0)
            ::close(fd_);
    }

private:
    void read()
    {
        char chunk[65536];
        for (;;) {
            const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
                message_.append(chunk, static_cast<size_t>(n));
                if (message_.size() > kMaxLaunchMessage)
                    return finish();
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (n < 0)
                return finish();
            break;
        }
        // The launch has closed its side: the request is complete.
        const auto request = decodeLaunchRequest(message_);
        if (!request)
            return finish();
        const char receipt = '\n';
        send(fd_, &receipt, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        finish();
        // A copy: the handler may close the server, which lets go of its own.
        if (const RequestHandler handler = server_.onRequest_)
            handler(*request);
    }

    void finish()
    {
        if (fd_ < 0)
            return;
        // Closing ends the launch's wait at once; the notifier must not see
        // the descriptor again.
        for (auto* notifier : findChildren<QSocketNotifier*>())
            notifier->setEnabled(false);
        ::close(std::exchange(fd_, -1));
        message_.clear();
        deleteLater();
    }

    InstanceServer& server_;
    int fd_;
    std::string message_;
};

InstanceServer::InstanceServer(std::unique_ptr<InstanceClaim> claim, RequestHandler onRequest)
    : claim_(std::move(claim)), onRequest_(std::move(onRequest))
{
    incoming_ = new QSocketNotifier(claim_->listenFd(), QSocketNotifier::Read, this);
    connect(incoming_, &QSocketNotifier::activated, this, [this] { acceptAll(); });
}

InstanceServer::~InstanceServer()
{
    close();
}

void InstanceServer::acceptAll()
{
    if (!claim_)
        return;
    for (;;) {
        if (connections_ >= kMaxConnections) {
            // Until one ends; the listening socket would wake us for nothing.
            incoming_->setEnabled(false);
            return;
        }
        const int fd = accept4(claim_->listenFd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        if (!peerIsSameUser(fd)) {
            ::close(fd);
            continue;
        }
        new Connection(*this, fd);
    }
}

void InstanceServer::close()
{
    if (!claim_)
        return;
    onRequest_ = nullptr;
    delete std::exchange(incoming_, nullptr);
    for (auto* connection : findChildren<Connection*>(Qt::FindDirectChildrenOnly))
        delete connection;
    claim_.reset();
}

} // namespace zarvel::platform
