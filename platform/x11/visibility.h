#pragma once

#include <cstdint>
#include <functional>

namespace zarvel::platform {

// Whether anything an X window shows can be seen: not while the X server
// reports it fully obscured by other windows, nor while it or its top-level
// window is unmapped (minimised, on another desktop). Pixels put into it
// meanwhile never reach the screen; the server says when it is seen again.
// Main thread. Where the display is not X11 a window always counts as seen.
class VisibilityWatch {
public:
    // `changed` hears every change of seen().
    explicit VisibilityWatch(std::function<void(bool seen)> changed);
    ~VisibilityWatch();
    VisibilityWatch(const VisibilityWatch&) = delete;
    VisibilityWatch& operator=(const VisibilityWatch&) = delete;

    // Follows X window `window` inside top-level window `topLevel` (the same
    // for a top-level window); seen until the server says otherwise. Call it
    // before `window` is mapped: the server reports a window's visibility
    // only when it changes, so a report missed leaves it counted as seen.
    void follow(uint32_t window, uint32_t topLevel);
    bool seen() const { return !obscured_ && !unmapped_; }

private:
    friend class VisibilityFilter;
    void update(bool obscured, bool unmapped);

    std::function<void(bool)> changed_;
    uint32_t window_ = 0;
    uint32_t topLevel_ = 0;
    bool obscured_ = false;
    bool unmapped_ = false;
};

} // namespace zarvel::platform
