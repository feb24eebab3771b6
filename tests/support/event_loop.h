#pragma once

#include <functional>

namespace zarvel::testing {

// Runs the main event loop until the condition holds or the timeout passes;
// returns whether it held. Real queues and timers keep running meanwhile.
bool runUntil(const std::function<bool()>& condition, double timeoutSeconds = 5.0);

// Runs the main event loop for a while, for checks that something does not happen.
void runFor(double seconds);

// Runs the tasks already posted to the main queue, and those they post.
void drainMainQueue();

} // namespace zarvel::testing
