#include "platform/x11/size_hints.h"

#include "platform/x11/display.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace zarvel::platform {

SizeHints mendedSizeHints(SizeHints hints, std::optional<Size> aspect)
{
    // On a scaled screen Qt asks for sizes in steps of a whole point rounded
    // up to device pixels (2 at x1.5), and the window manager would cut a
    // 75-pixel content to 74: a GIF's size in device pixels need not be even.
    hints.flags &= ~SizeHints::incrementFlag;
    const auto width = aspect ? uint32_t(aspect->width) : 0;
    const auto height = aspect ? uint32_t(aspect->height) : 0;
    if (width == 0 || height == 0) {
        hints.flags &= ~SizeHints::aspectFlag;
        return hints;
    }
    hints.flags |= SizeHints::aspectFlag | SizeHints::baseSizeFlag;
    // A window manager that compares in single precision finds 100 x 1.2
    // above 120 and cuts a 120 x 100 window to 120 x 99. Bounds a hair's
    // breadth either side of the ratio keep exact sizes exact.
    const uint32_t scale = std::min<uint32_t>(10000, (INT32_MAX - 1) / std::max(width, height));
    hints.minAspectNumerator = width * scale - 1;
    hints.minAspectDenominator = height * scale;
    hints.maxAspectNumerator = width * scale + 1;
    hints.maxAspectDenominator = height * scale;
    // The whole client area is content, so nothing is set aside from the ratio.
    hints.baseWidth = 0;
    hints.baseHeight = 0;
    return hints;
}

SizeHints readSizeHints(uint32_t window)
{
    SizeHints hints;
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return hints;
    auto cookie = xcb_get_property(connection, 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                                   0, sizeof hints / 4);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        const int length = xcb_get_property_value_length(reply);
        if (reply->format == 32 && length > 0)
            std::memcpy(&hints, xcb_get_property_value(reply), std::min<size_t>(size_t(length), sizeof hints));
        std::free(reply);
    }
    return hints;
}

void writeSizeHints(uint32_t window, const SizeHints& hints)
{
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, sizeof hints / 4, &hints);
    xcb_flush(connection);
}

} // namespace zarvel::platform
