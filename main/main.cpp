#include "main/app_delegate.h"
#include "platform/serial_queue.h"

#include <memory>

int main(int argc, char** argv)
{
    // The one delegate lives as long as the process.
    const auto delegate = std::make_shared<zarvel::AppDelegate>();
    const int status = zarvel::platform::runApplication(argc, argv, *delegate);
    // Let decodes still running for closed windows end before teardown.
    zarvel::platform::SerialQueue::waitForRetiredWorkers(2.0);
    return status;
}
