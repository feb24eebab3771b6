#pragma once

#include "tests/support/x_event_watch.h"

#include <memory>

namespace zarvel::xtest {

// Counts the alert sounds rung on the X server of $DISPLAY from its start on,
// by any client: the server reports each bell to those who ask (XKB bell
// notifications), whether or not a speaker plays it.
class BellWatch {
public:
    // nullptr when there is no X server or it has no XKB.
    static std::unique_ptr<BellWatch> start();

    // Bells reported so far.
    int count();

private:
    BellWatch() = default;
    XEventWatch events_;
    int firstEvent_ = 0;
    int bells_ = 0;
};

} // namespace zarvel::xtest
