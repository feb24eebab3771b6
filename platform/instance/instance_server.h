#pragma once

#include "platform/instance/instance_channel.h"
#include "platform/instance/launch_request.h"

#include <QObject>

class QSocketNotifier;

#include <functional>
#include <memory>
#include <vector>

namespace zarvel::platform {

// The running instance's end of the channel, served by the main thread's
// event loop. Each later launch connects, writes one request and closes its
// side; a request that arrives whole and well formed is handed to
// `onRequest`, together with the answer to call once its files have been
// opened: what became of each (see encodeReceipt), which is the launch's
// receipt. The launch hears at once that its request was taken (one "."),
// and waits for the receipt as long as the connection stays open; a launch
// that has given up before that point has withdrawn it, and nothing opens.
// Anything else (another user, a message over the size limit or malformed, a
// launch that stalls, connections left idle while others come) is dropped
// without a receipt, and the instance goes on.
class InstanceServer : public QObject {
public:
    using Answer = std::function<void(const std::vector<int>& results)>;
    using RequestHandler = std::function<void(const LaunchRequest&, Answer)>;
    InstanceServer(std::unique_ptr<InstanceClaim> claim, RequestHandler onRequest);
    ~InstanceServer() override;

    // Stops listening and drops launches not yet answered (they find the
    // next instance, or become it); answers nothing afterwards.
    void close();

private:
    class Connection;
    void acceptAll();
    // Closes the quietest connection still reading its request, when it is
    // idle; false when every one is busy sending.
    bool evictQuietest();

    std::unique_ptr<InstanceClaim> claim_;
    RequestHandler onRequest_;
    QSocketNotifier* incoming_ = nullptr;
    int connections_ = 0;
};

} // namespace zarvel::platform
