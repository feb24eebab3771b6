#pragma once

// Launches of the real zarvel command as a shell or a desktop makes them:
// from a folder of its own, with a runtime folder that decides which running
// instance it finds.
#include "tests/support/x_session.h"

#include <memory>
#include <string>
#include <vector>

namespace zarvel::xtest {

// A runtime folder of its own: a launch with it finds no instance but those
// started with the same folder.
std::string freshRuntimeDir();

// The environment of a launch with `runtimeDir`, on the xcb platform.
EnvChanges zarvelEnv(const std::string& runtimeDir);

// Starts Zarvel from `folder`, as a shell there would, with `args`; `more`
// adds to or overrides the environment.
std::unique_ptr<Child> launchIn(const std::string& folder, const std::vector<std::string>& args,
                                const std::string& runtimeDir = privateRuntimeDir(), const EnvChanges& more = {});

// The titles of the windows of `pid`, oldest first.
std::vector<std::string> titlesOf(XSession& x, pid_t pid);

// The instance's socket in `runtimeDir` for the display of $DISPLAY.
std::string channelSocket(const std::string& runtimeDir);

} // namespace zarvel::xtest
