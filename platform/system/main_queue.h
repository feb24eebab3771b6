#pragma once

#include <chrono>
#include <functional>

namespace zarvel::platform {

// Runs the task later on the main thread, after the work running there now.
// Safe to call from any thread; tasks run in the order they were posted.
void postToMain(std::function<void()> task);

// Runs the task on the main thread at `at`, or up to a millisecond sooner so
// that tasks due together share one wake-up: work done ahead on another
// thread then wakes the main thread once, when it is due, not also when it
// is done. A time past runs it as soon as the main thread can. Safe to call
// from any thread; tasks run in the order of their times. `owner` names the
// task for cancelPostsToMain; it is never used otherwise.
void postToMainAt(std::chrono::steady_clock::time_point at, std::function<void()> task,
                  const void* owner = nullptr);
// Drops the tasks posted with postToMainAt for `owner` that have not run yet.
// Main thread.
void cancelPostsToMain(const void* owner);
// Whether a task posted with postToMainAt for `owner` waits to run. Main thread.
bool hasPostsToMain(const void* owner);

} // namespace zarvel::platform
