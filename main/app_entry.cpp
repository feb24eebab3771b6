// The viewer library's entry point, looked up by name by the zarvel command
// once its launch has become the instance. Nothing of C++ passes in or out
// (see launch_handoff.h): an exception that reached here ends the process in
// this library's runtime rather than unwinding into the command's.
#include "main/app_delegate.h"
#include "platform/x11/application.h"
#include "platform/instance/launch_handoff.h"

#include <memory>

extern "C" __attribute__((visibility("default"))) int zarvelRunInstance(const ZarvelInstanceStart* start) noexcept
{
    // The one delegate lives as long as the event loop.
    const auto delegate = std::make_shared<zarvel::AppDelegate>();
    return zarvel::platform::runInstance(zarvel::platform::claimFromStart(*start), *delegate);
}
