#pragma once

#include "platform/x11/geometry.h"

#include <chrono>
#include <optional>

namespace zarvel::platform {

// The frame a window was last asked to take, for as long as the toolkit's own
// geometry may still read as where it stood before: until the window manager
// has said where it put the window, or the X server has reported the resize a
// request that kept the corner made (no word from the window manager follows
// that), or long enough has passed. Times are passed in, so that this can be
// followed without an X server.
class AskedFrame {
public:
    using Clock = std::chrono::steady_clock;

    // Past this a window manager that never said where it put a window is
    // taken to have put it where asked.
    static constexpr Clock::duration kAnswerWithin = std::chrono::seconds(5);

    // `asked` was asked for at `now` while the window stood at `standing`
    // (none before it was first shown). Asking for the frame it already has
    // leaves nothing to wait for.
    void ask(const Rect& asked, std::optional<Rect> standing, Clock::time_point now);
    // The window manager said where the window stands (a ConfigureNotify it
    // sent itself).
    void placedByWindowManager();
    // The X server reported the window's frame size as `size` (a real
    // ConfigureNotify, as after any resize, by the program or by the user).
    void resized(Size size);

    // What the window's frame is taken to be: the asked frame while an answer
    // is due, else `actual`, the frame the toolkit reads.
    Rect frame(const Rect& actual, Clock::time_point now) const;
    bool isPending(Clock::time_point now) const;

private:
    std::optional<Rect> asked_;
    Clock::time_point askedAt_;
    // For a request that kept the corner: the size the window had, whose
    // change shows the request done.
    std::optional<Size> resizedFrom_;
};

} // namespace zarvel::platform
