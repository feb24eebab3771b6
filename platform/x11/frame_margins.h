#pragma once

namespace zarvel::platform {

// What the window manager adds around a window's content: border and title
// bar, in device pixels, as the window manager states them (_NET_FRAME_EXTENTS).
struct FrameMargins {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    friend bool operator==(const FrameMargins&, const FrameMargins&) = default;
};

// The best margins known for a new window. Before any window has been shown
// they are asked of the window manager for an unmapped window; once a window
// has been shown, the margins it really got.
FrameMargins knownFrameMargins();

// Records the margins a shown window really got.
void noteFrameMargins(const FrameMargins& margins);

} // namespace zarvel::platform
