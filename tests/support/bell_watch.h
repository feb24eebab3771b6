#pragma once

#include <memory>

struct xcb_connection_t;

namespace zarvel::xtest {

// Counts the alert sounds rung on the X server of $DISPLAY from its start on,
// by any client: the server reports each bell to those who ask (XKB bell
// notifications), whether or not a speaker plays it.
class BellWatch {
public:
    // nullptr when there is no X server or it has no XKB.
    static std::unique_ptr<BellWatch> start();
    ~BellWatch();
    BellWatch(const BellWatch&) = delete;
    BellWatch& operator=(const BellWatch&) = delete;

    // Bells reported so far.
    int count();

private:
    BellWatch() = default;
    xcb_connection_t* connection_ = nullptr;
    int firstEvent_ = 0;
    int bells_ = 0;
};

} // namespace zarvel::xtest
