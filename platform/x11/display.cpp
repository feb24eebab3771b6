#include "platform/x11/display.h"

#include "platform/system/main_queue.h"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace zarvel::platform {

xcb_connection_t* displayConnection()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

std::optional<std::string> displayProblem()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0)
        return std::nullopt;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return std::string("cannot open display: DISPLAY is not set");
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed)
        return "cannot open display " + std::string(display);
    return std::nullopt;
}

void afterPendingInput(std::function<void()> task)
{
    // A round trip: once its reply is in, every event the server sent
    // before it is in our queue too.
    if (xcb_connection_t* connection = displayConnection())
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    // The toolkit handles X events after the main queue's tasks of the same
    // turn of the event loop: one turn lets it reach them, the second task
    // runs after.
    postToMain([task = std::move(task)]() mutable { postToMain(std::move(task)); });
}

} // namespace zarvel::platform
