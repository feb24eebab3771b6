#include "platform/system/main_queue.h"

#include "platform/system/timer_source.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace zarvel::platform {

void postToMain(std::function<void()> task)
{
    // Queued invocations on the application object are posted events of equal
    // priority, which Qt delivers in posting order.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

void postToMainAt(std::chrono::steady_clock::time_point at, std::function<void()> task, const void* owner)
{
    using namespace std::chrono;
    TimerSource::postAt(duration_cast<nanoseconds>(at.time_since_epoch()).count(), std::move(task), owner);
}

void cancelPostsToMain(const void* owner)
{
    TimerSource::cancel(owner);
}

bool hasPostsToMain(const void* owner)
{
    return TimerSource::hasPosted(owner);
}

} // namespace zarvel::platform
