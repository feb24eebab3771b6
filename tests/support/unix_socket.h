#pragma once

#include <string>

// Raw Unix sockets, for tests that talk to the single-instance channel as a
// misbehaving launch would, or leave behind what a crashed instance leaves.
namespace zarvel::test {

// A socket connected to `path`, or -1.
int connectUnix(const std::string& path);

// Leaves a socket file at `path` that nothing listens on; false on failure.
bool leaveStaleSocket(const std::string& path);

} // namespace zarvel::test
