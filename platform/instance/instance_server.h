#pragma once

#include "platform/instance/instance_channel.h"
#include "platform/instance/launch_request.h"

#include <QObject>

class QSocketNotifier;

#include <functional>
#include <memory>

namespace zarvel::platform {

// The running instance's end of the channel, served by the main thread's
// event loop. Each later launch connects, writes one request and closes its
// side; a request that arrives whole and well formed is confirmed to the
// launch and handed to `onRequest`. Anything else (another user, a message
// over the size limit or malformed, a launch that stalls) is dropped without
// a receipt, and the instance goes on.
class InstanceServer : public QObject {
public:
    using RequestHandler = std::function<void(const LaunchRequest&)>;
    InstanceServer(std::unique_ptr<InstanceClaim> claim, RequestHandler onRequest);
    ~InstanceServer() override;

    // Stops listening and drops launches not yet served (they find the next
    // instance, or become it); hands nothing over afterwards.
    void close();

private:
    class Connection;
    void acceptAll();

    std::unique_ptr<InstanceClaim> claim_;
    RequestHandler onRequest_;
    QSocketNotifier* incoming_ = nullptr;
    int connections_ = 0;
};

} // namespace zarvel::platform
