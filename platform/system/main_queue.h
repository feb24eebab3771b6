#pragma once

#include <functional>

namespace zarvel::platform {

// Runs the task later on the main thread, after the work running there now.
// Safe to call from any thread; tasks run in the order they were posted.
void postToMain(std::function<void()> task);

} // namespace zarvel::platform
