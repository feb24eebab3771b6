#pragma once

#include <string>

namespace zarvel {

// How fast a window plays against the delays stored in its file: doubled or
// halved a step at a time, from 1/8x to 8x. Powers of two divide a delay
// exactly, so at 1x a frame is held for its delay to the bit, and going back
// and forth never drifts.
class PlaybackSpeed {
public:
    // Each returns whether the speed changed: not past the limits, and
    // not to 1x from 1x.
    bool faster();
    bool slower();
    bool reset();

    // The factor the file's rate is multiplied by.
    double factor() const;
    // How long a frame of `delay` seconds (after the clamp of tiny delays)
    // stays on screen.
    double heldTime(double delay) const;
    // The speed as the note over the picture names it: "2x", "1/8x".
    std::string name() const;

private:
    // Doublings from 1x: negative for halvings.
    int doublings_ = 0;
};

} // namespace zarvel
