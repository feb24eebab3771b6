/*
 * Runs an Xvfb server with openbox on it and answers questions about its windows, their pixels and
 * their responsiveness. start() must go in order: server, display number read from a pipe,
 * connection, window manager, then a wait until that manager has announced itself. When a step
 * fails, dropping the half-built object lets the destructor end whatever was already started. The
 * queries share connection_ and block for their replies, which xcb allocates and the caller frees;
 * pingSeconds() opens a separate connection instead.
 */
#include "bench/support/x_display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace zarvel::bench {

namespace {

using namespace std::chrono_literals;

// Descriptor number on which Xvfb reports the display it chose.
constexpr int kDisplayFdInChild = 9;
// Xvfb needs well under a second here; a loaded machine gets more.
constexpr auto kStartTimeout = 15s;

// Costs a round trip per call. The 0 makes the server create a name it does not know yet, so
// XCB_ATOM_NONE means the request failed.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return result;
}

// Gives an empty list when the property is absent, has another type, or the window is gone. The
// reply's length is in bytes: 12 bytes divided by 4 are three ids.
std::vector<uint32_t> windowList(xcb_connection_t* c, xcb_window_t window, const char* property)
{
    // Room for many thousands of windows (the length is in 32-bit units).
    auto cookie = xcb_get_property(c, 0, window, atom(c, property), XCB_ATOM_WINDOW, 0, 1 << 20);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    std::vector<uint32_t> ids;
    if (reply && reply->format == 32) {
        const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        ids.assign(values, values + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return ids;
}

// The root of the first screen, taken from the connection's setup data without asking the server.
xcb_window_t rootOf(xcb_connection_t* c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

} // namespace

std::unique_ptr<XDisplay> XDisplay::start(int width, int height, const std::string& logPath)
{
    std::unique_ptr<XDisplay> display(new XDisplay());
    int fds[2];
    // Close-on-exec keeps the originals out of the programs started below; the server gets its
    // write end as the copy passFd asks for.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
    SpawnOptions serverOptions;
    serverOptions.logPath = logPath;
    serverOptions.passFd = fds[1];
    serverOptions.childFd = kDisplayFdInChild;
    // -displayfd lets the server take the first free display itself, so
    // nothing races another X server starting at the same time.
    display->server_ = ChildProcess::start({"Xvfb", "-displayfd", std::to_string(kDisplayFdInChild), "-screen", "0",
                                            std::to_string(width) + "x" + std::to_string(height) + "x24",
                                            "-nolisten", "tcp", "-noreset"},
                                           serverOptions);
    ::close(fds[1]);
    if (!display->server_) {
        ::close(fds[0]);
        return nullptr;
    }
    // The server writes its number and a newline, so "7\n" becomes ":7". Reading byte by byte
    // stops exactly at the newline.
    std::string number;
    // One deadline covers both waits: time the server takes is no longer there for the window
    // manager.
    const auto deadline = Clock::now() + kStartTimeout;
    while (Clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // Waits in slices of 100 ms so that the deadline is checked again; a timeout or an
        // interrupted poll just tries once more.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char ch;
        // End of file also stops the loop: with this process's write end closed, a server that
        // exits early ends the wait at once, and an empty number reports the failure.
        if (::read(fds[0], &ch, 1) != 1 || ch == '\n')
            break;
        number += ch;
    }
    ::close(fds[0]);
    if (number.empty())
        return nullptr;
    display->name_ = ":" + number;

    display->connection_ = xcb_connect(display->name_.c_str(), nullptr);
    // xcb_connect returns an object even on failure, and that too must be disconnected; the
    // destructor does it.
    if (xcb_connection_has_error(display->connection_))
        return nullptr;

    SpawnOptions wmOptions;
    wmOptions.logPath = logPath;
    // Replaces a DISPLAY inherited from the benchmark's own session, which would send the window
    // manager to the wrong server.
    wmOptions.env["DISPLAY"] = display->name_;
    display->windowManager_ = ChildProcess::start({"openbox", "--sm-disable"}, wmOptions);
    if (!display->windowManager_)
        return nullptr;
    while (!display->windowManagerReady()) {
        // A window manager that has exited will not become ready, so its end is noticed here
        // without waiting for the deadline.
        if (Clock::now() > deadline || !display->windowManager_->running())
            return nullptr;
        std::this_thread::sleep_for(50ms);
    }
    return display;
}

bool XDisplay::windowManagerReady()
{
    // An EWMH window manager names its check window on the root once it runs.
    return !windowList(connection_, rootOf(connection_), "_NET_SUPPORTING_WM_CHECK").empty();
}

// A window that closes between the listing and its geometry request yields no reply and is left
// out, so the result can be shorter than clientIds().
std::vector<WindowSize> XDisplay::clientWindows()
{
    std::vector<WindowSize> sizes;
    for (uint32_t id : clientIds()) {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, id), nullptr);
        if (g)
            sizes.push_back({g->width, g->height, id});
        std::free(g);
    }
    return sizes;
}

// The window manager maintains this property, so windows it does not manage, such as
// override-redirect popups, are not in it.
std::vector<uint32_t> XDisplay::clientIds()
{
    return windowList(connection_, rootOf(connection_), "_NET_CLIENT_LIST");
}

// The length limit counts 32-bit units, so up to 4096 bytes are read. The value has no terminating
// zero, hence the explicit length; without a title the text is empty.
std::string XDisplay::title(uint32_t window)
{
    auto cookie = xcb_get_property(connection_, 0, window, atom(connection_, "_NET_WM_NAME"),
                                   atom(connection_, "UTF8_STRING"), 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
    std::string text;
    if (reply)
        text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return text;
}

// Both requests go out before either reply is awaited, which saves a round trip. A 640x480 window
// with its origin at 100,50 gives 420,290; a window that is gone gives 0,0.
std::pair<int, int> XDisplay::centre(uint32_t window)
{
    const auto geometryCookie = xcb_get_geometry(connection_, window);
    // The position in the geometry reply is relative to the parent, which can be the window
    // manager's frame, so the origin is translated to root coordinates.
    const auto originCookie = xcb_translate_coordinates(connection_, window, rootOf(connection_), 0, 0);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection_, geometryCookie, nullptr);
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(connection_, originCookie, nullptr);
    std::pair<int, int> middle{0, 0};
    if (geometry && origin)
        middle = {origin->dst_x + geometry->width / 2, origin->dst_y + geometry->height / 2};
    std::free(geometry);
    std::free(origin);
    return middle;
}

// Reads from the root, so the result is what the screen shows there, including other windows on
// top. Pixels come row by row; the vector is empty when the request fails, as it does for an area
// reaching off the screen.
std::vector<uint32_t> XDisplay::pixels(int x, int y, int width, int height)
{
    auto cookie = xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, rootOf(connection_), int16_t(x), int16_t(y),
                                uint16_t(width), uint16_t(height), ~0u);
    xcb_get_image_reply_t* image = xcb_get_image_reply(connection_, cookie, nullptr);
    std::vector<uint32_t> colours;
    // 24-bit screens come back as 32 bits a pixel.
    if (image && xcb_get_image_data_length(image) >= width * height * 4) {
        colours.resize(size_t(width) * size_t(height));
        std::memcpy(colours.data(), xcb_get_image_data(image), colours.size() * 4);
        // The top byte carries no colour at this depth, so clearing it lets pixels compare by
        // colour alone: 0xff102030 becomes 0x102030.
        for (uint32_t& c : colours)
            c &= 0xffffff;
    }
    std::free(image);
    return colours;
}

// Looks only at what the window declares in WM_PROTOCOLS; no ping is sent.
bool XDisplay::answersPing(uint32_t window)
{
    const xcb_atom_t ping = atom(connection_, "_NET_WM_PING");
    auto cookie = xcb_get_property(connection_, 0, window, atom(connection_, "WM_PROTOCOLS"), XCB_ATOM_ATOM, 0, 64);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
    bool found = false;
    if (reply && reply->format == 32) {
        const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            found = found || values[i] == ping;
    }
    std::free(reply);
    return found;
}

std::optional<double> XDisplay::pingSeconds(uint32_t window, std::chrono::duration<double> timeout)
{
    // A connection of its own, so that only the answer's events arrive on it:
    // clients answer on the root window to whoever listens there.
    xcb_connection_t* c = xcb_connect(name_.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return std::nullopt;
    }
    const xcb_window_t root = rootOf(c);
    // Clients differ in the mask they answer with; listen to both.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Must come before the ping is sent, or a quick answer could pass before this connection
    // listens.
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(c, "_NET_WM_PING");
    // The timestamp field tells this ping's answer from any other.
    static uint32_t serial = 0x5a000000;
    // The counter is shared by all calls, so a late answer to an earlier ping carries a smaller
    // stamp and is not taken for this one's.
    const uint32_t stamp = ++serial;

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = ping;
    message.data.data32[1] = stamp;
    // The client answers by sending the message back with its window field set to the root, so
    // this copy of the id is what still names the window.
    message.data.data32[2] = window;
    const auto sent = Clock::now();
    // With an empty event mask the server delivers to the client that created the window, whatever
    // events it selected.
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(c);

    std::optional<double> seconds;
    const auto deadline = sent + std::chrono::duration_cast<Clock::duration>(timeout);
    while (!seconds && Clock::now() < deadline && !xcb_connection_has_error(c)) {
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        // Events already queued are taken first; the socket is waited on only when none is left,
        // for 1 ms at a time so that the deadline stays in view.
        if (!event) {
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&p, 1, 1);
            continue;
        }
        // The server sets the top bit on events that came through SendEvent, as the answer does:
        // 161 & 0x7f is 33, XCB_CLIENT_MESSAGE.
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (answer->type == protocols && answer->data.data32[0] == ping && answer->data.data32[1] == stamp
                && answer->data.data32[2] == window)
                seconds = std::chrono::duration<double>(Clock::now() - sent).count();
        }
        std::free(event);
    }
    xcb_disconnect(c);
    return seconds;
}

// The window manager is stopped before the server, so it can end while its display still exists.
// After a failed start() any of the three may be unset, hence the checks.
XDisplay::~XDisplay()
{
    if (connection_)
        xcb_disconnect(connection_);
    if (windowManager_)
        windowManager_->stop();
    if (server_)
        server_->stop();
}

} // namespace zarvel::bench
