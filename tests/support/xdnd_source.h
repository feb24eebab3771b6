#pragma once

// A drag source of our own for end-to-end tests: another X client that drops
// a list of URIs on a window with the XDND protocol (version 5), as a file
// manager does, and serves the list when the target asks for it.

#include "tests/support/x_session.h"

#include <string>
#include <vector>

namespace zarvel::xtest {

struct DropOutcome {
    bool statusSeen = false;       // the target answered a position
    bool statusAccepts = false;    // ...and would accept a drop there
    std::string statusAction;      // the action it offered (atom name)
    bool finished = false;         // the target said the drop is done
    bool finishedAccepted = false; // ...and that it took it
    std::string finishedAction;
    std::string servedType;        // what the target asked the data as
};

// Drags `uris` (each as it goes into text/uri-list) over `target` at the root
// position (rootX, rootY) and drops them there, asking for the copy action.
// Runs its own X connection; returns what the target answered.
DropOutcome dropUris(WindowId target, int rootX, int rootY, const std::vector<std::string>& uris,
                     Duration timeout = 10s);

} // namespace zarvel::xtest
