#include "platform/system/main_queue.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace zarvel::platform {

void postToMain(std::function<void()> task)
{
    // Queued invocations on the application object are posted events of equal
    // priority, which Qt delivers in posting order.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

} // namespace zarvel::platform
