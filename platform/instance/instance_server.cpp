#include "platform/instance/instance_server.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <string>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace zarvel::platform {

namespace {

// Launches whose requests are read at once, each holding at most one
// message. A further one takes the place of one that has sent nothing for
// longest, so connections left idle cannot keep launches out; only when
// every one of them is sending do more wait in the listen backlog.
constexpr int kMaxConnections = 16;
// A launch writes its request at once and reads its receipt at once; one
// that stalls is let go.
constexpr int kConnectionTimeoutMs = 10000;
// A launch writes its request in one go; one silent for this long in the
// middle of it is idle.
constexpr auto kIdleAfter = std::chrono::milliseconds(200);

} // namespace

// One launch's connection: reading its request, then, while its files open,
// telling it so, then writing its receipt. Deletes itself (later, off the
// notifier's own signal) when done.
class InstanceServer::Connection : public QObject {
public:
    Connection(InstanceServer& server, int fd) : QObject(&server), server_(server), fd_(fd)
    {
        ++server_.connections_;
        // A launch writes its request right after connecting: one whose
        // bytes are already here is not taken for an idle one.
        char c;
        if (recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 1)
            heard();
        readable_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(readable_, &QSocketNotifier::activated, this, [this] { read(); });
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        connect(timer_, &QTimer::timeout, this, [this] { finish(); });
        timer_->start(kConnectionTimeoutMs);
    }

    ~Connection() override
    {
        stopCounting();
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
                heard();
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
        message_.clear();
        if (!request)
            return finish();
        readable_->setEnabled(false);
        // It holds no message any more: launches waiting for their files do
        // not keep others from being read.
        stopCounting();
        // Taken, said before anything opens. A launch that gave up waiting
        // has shut its end, so this fails and nothing opens twice.
        const char taken = kReceiptWorking;
        if (send(fd_, &taken, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1)
            return finish();
        working_ = true;
        // Once taken, the launch waits as long as the connection stays open:
        // nothing more is said until the receipt, however long the files take.
        timer_->stop();
        // A copy: the handler may close the server, which lets go of its own.
        const RequestHandler handler = server_.onRequest_;
        if (!handler)
            return finish();
        handler(*request, [self = QPointer<Connection>(this)](const std::vector<int>& results) {
            if (self)
                self->answer(encodeReceipt(results));
        });
    }

    void answer(std::string receipt)
    {
        if (fd_ < 0 || !working_)
            return;
        working_ = false;
        reply_ = std::move(receipt);
        // The launch reads it at once; one that does not is let go in time.
        timer_->setSingleShot(true);
        timer_->start(kConnectionTimeoutMs);
        auto* writable = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
        connect(writable, &QSocketNotifier::activated, this, [this] { write(); });
        write();
    }

    void write()
    {
        while (written_ < reply_.size()) {
            const ssize_t n = send(fd_, reply_.data() + written_, reply_.size() - written_, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                written_ += size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            break;
        }
        finish();
    }

    void finish()
    {
        if (fd_ < 0)
            return;
        working_ = false;
        // Closing ends the launch's wait at once; the notifiers must not see
        // the descriptor again.
        for (auto* notifier : findChildren<QSocketNotifier*>())
            notifier->setEnabled(false);
        timer_->stop();
        ::close(std::exchange(fd_, -1));
        stopCounting();
        message_.clear();
        reply_.clear();
        deleteLater();
    }

    void stopCounting()
    {
        if (!counted_)
            return;
        counted_ = false;
        --server_.connections_;
        if (server_.incoming_)
            server_.incoming_->setEnabled(true);
    }

public:
    // Whether it holds a slot, and for how long it has been quiet: none of its
    // bytes yet, or the time of its last.
    bool counted() const { return counted_; }
    bool quieterThan(const Connection& other) const
    {
        if (spoke_ != other.spoke_)
            return !spoke_;
        return lastHeard_ < other.lastHeard_;
    }
    // Silent from the start, or for longer than a launch that is writing its
    // request ever pauses.
    bool isIdle() const { return !spoke_ || std::chrono::steady_clock::now() - lastHeard_ > kIdleAfter; }
    // Lets go of an idle connection, for a newer one.
    void evict() { finish(); }

private:
    void heard()
    {
        spoke_ = true;
        lastHeard_ = std::chrono::steady_clock::now();
    }

    InstanceServer& server_;
    int fd_;
    bool spoke_ = false;
    std::chrono::steady_clock::time_point lastHeard_ = std::chrono::steady_clock::now();
    bool counted_ = true;
    QSocketNotifier* readable_ = nullptr;
    QTimer* timer_ = nullptr;
    std::string message_;
    // Between the request and its answer.
    bool working_ = false;
    std::string reply_;
    size_t written_ = 0;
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
        if (connections_ >= kMaxConnections && !evictQuietest()) {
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

bool InstanceServer::evictQuietest()
{
    Connection* quietest = nullptr;
    for (QObject* child : children()) {
        auto* connection = dynamic_cast<Connection*>(child);
        if (connection && connection->counted() && (!quietest || connection->quieterThan(*quietest)))
            quietest = connection;
    }
    // One that is sending its request is let finish.
    if (!quietest || !quietest->isIdle())
        return false;
    quietest->evict();
    return true;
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
