// The viewer library's entry point, looked up by name by the zarvel command
// once its launch has become the instance.
#include "main/app_delegate.h"
#include "platform/application.h"

#include <memory>
#include <utility>

extern "C" __attribute__((visibility("default"))) int zarvelRunInstance(zarvel::platform::ClaimResult* claim)
{
    // The one delegate lives as long as the event loop.
    const auto delegate = std::make_shared<zarvel::AppDelegate>();
    return zarvel::platform::runInstance(std::move(*claim), *delegate);
}
