#include "platform/x11/black_until_drawn.h"

#include "platform/x11/display.h"

#include <QWidget>

#include <xcb/xcb.h>

namespace zarvel::platform {

void fillBlackUntilDrawn(QWidget& widget)
{
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return;
    // Qt makes its windows with no background at all, so that the server
    // leaves whatever was on screen until the first paint arrives.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return;
    const uint32_t black = screen->black_pixel;
    xcb_change_window_attributes(connection, static_cast<xcb_window_t>(widget.winId()), XCB_CW_BACK_PIXEL, &black);
    xcb_flush(connection);
}

} // namespace zarvel::platform
