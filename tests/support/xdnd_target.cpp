/*
 * Plays the target side of XDND with a real window and a background thread that owns the event
 * loop. start sets up the connection and window before launching the thread; from then on the
 * thread answers positions, and on a drop reads the selection, reports the drop finished and
 * queues the result. waitForDrop takes results from that queue on the caller's thread, with a
 * mutex and condition variable between the two. dragPointer is independent of this and produces
 * the pointer input for a drag by running xdotool.
 */
#include "tests/support/xdnd_target.h"

#include "tests/support/selection_reader.h"
#include "tests/support/xcb_reply.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace zarvel::xtest {

namespace {

constexpr uint32_t kXdndVersion = 5;

} // namespace

// Shared by the reader thread and the XdndTarget. connection, window and wanted are set before the
// thread starts and left alone until it has been joined, so they need no lock; stop is atomic, and
// drops is touched only under the mutex.
struct XdndTarget::State {
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
    std::vector<std::string> wanted;
    std::atomic<bool> stop{false};
    std::thread reader;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<TakenDrop> drops; // guarded by mutex

    std::string atomName(xcb_atom_t atom) { return xtest::atomName(connection, atom); }

    void send(xcb_window_t to, const char* type, const uint32_t (&data)[5])
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = to;
        event.type = internAtom(connection, type);
        std::memcpy(event.data.data32, data, sizeof data);
        xcb_send_event(connection, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
    }

    // The types a drag offers: up to three in the enter message, else the
    // source's XdndTypeList.
    std::vector<std::string> offered(const xcb_client_message_event_t& enter)
    {
        std::vector<xcb_atom_t> atoms;
        const xcb_window_t source = enter.data.data32[0];
        // Bit 0 of the second word says that the source offers more than three types and keeps the
        // full list in a property on its window. Otherwise the last three words hold the types,
        // with 0 in the unused ones.
        if (enter.data.data32[1] & 1) {
            Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
                connection,
                xcb_get_property(connection, 0, source, internAtom(connection, "XdndTypeList"), XCB_ATOM_ATOM, 0, 1024),
                nullptr));
            if (list) {
                const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(list.get()));
                // The length is in bytes and an atom takes four, so 12 bytes give 3 atoms. A
                // property that does not exist has length 0 and gives an empty list.
                atoms.assign(values, values + xcb_get_property_value_length(list.get()) / 4);
            }
        } else {
            for (int i = 2; i < 5; ++i)
                if (enter.data.data32[i])
                    atoms.push_back(enter.data.data32[i]);
        }
        std::vector<std::string> names;
        for (xcb_atom_t atom : atoms)
            names.push_back(atomName(atom));
        return names;
    }

    // Body of the reader thread. It ends when stop is set or the connection breaks; stop is looked
    // at between events, so a drop being read is completed first.
    void run()
    {
        const xcb_atom_t enterAtom = internAtom(connection, "XdndEnter");
        const xcb_atom_t positionAtom = internAtom(connection, "XdndPosition");
        const xcb_atom_t dropAtom = internAtom(connection, "XdndDrop");
        const xcb_atom_t copy = internAtom(connection, "XdndActionCopy");
        const xcb_atom_t selection = internAtom(connection, "XdndSelection");
        TakenDrop current;
        while (!stop) {
            Reply<xcb_generic_event_t> event(xcb_poll_for_event(connection));
            if (!event) {
                if (xcb_connection_has_error(connection))
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            // The top bit marks events sent by another client, as XDND messages are: a client
            // message, type 33, arrives as 161. Without the mask none would be recognised.
            if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
                continue;
            const auto& message = *reinterpret_cast<const xcb_client_message_event_t*>(event.get());
            const xcb_window_t source = message.data.data32[0];
            if (message.type == enterAtom) {
                // A new enter replaces whatever an earlier drag left behind, including the
                // moved-from value after a drop.
                current = TakenDrop{offered(message), {}};
            } else if (message.type == positionAtom) {
                // The 1 accepts the drop, and the empty rectangle in the next two words asks for a
                // message on each further move.
                send(source, "XdndStatus", {window, 1, 0, 0, copy});
            } else if (message.type == dropAtom) {
                const xcb_timestamp_t time = message.data.data32[2];
                // Types are read one at a time, with the time the source sent in its drop message.
                // A wanted type that was not offered gets no entry at all: offered {a, b} and
                // wanted {b, c} leaves only b in data.
                for (const std::string& type : wanted.empty() ? current.offeredTypes : wanted)
                    if (std::find(current.offeredTypes.begin(), current.offeredTypes.end(), type)
                        != current.offeredTypes.end())
                        current.data[type] = SelectionTransfer(connection, window, selection,
                                                               internAtom(connection, type), time)
                                                 .receive(std::chrono::seconds(30));
                // Sent after the last read, since the source may give up the data once it hears
                // this. The drop is queued afterwards, so a caller that gets it knows the finished
                // message has gone out.
                send(source, "XdndFinished", {window, 1, copy, 0, 0});
                std::lock_guard lock(mutex);
                drops.push_back(std::move(current));
                changed.notify_all();
            }
        }
    }
};

std::unique_ptr<XdndTarget> XdndTarget::start(XRect area, std::vector<std::string> wanted)
{
    auto state = std::make_shared<State>();
    state->connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(state->connection)) {
        xcb_disconnect(state->connection);
        return nullptr;
    }
    xcb_connection_t* c = state->connection;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    state->window = xcb_generate_id(c);
    // The values must follow the order of the mask bits: background pixel, override redirect,
    // event mask. The 1 is override redirect, which makes the server map the window without asking
    // the window manager.
    const uint32_t values[] = {screen->white_pixel, 1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, state->window, screen->root, int16_t(area.x), int16_t(area.y),
                      uint16_t(area.width), uint16_t(area.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                      values);
    const uint32_t version = kXdndVersion;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, state->window, internAtom(c, "XdndAware"), XCB_ATOM_ATOM, 32, 1,
                        &version);
    xcb_map_window(c, state->window);
    xcb_flush(c);
    // Mapped and known to the server before anyone drags over it.
    Reply<xcb_get_window_attributes_reply_t>(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, state->window), nullptr));
    state->wanted = std::move(wanted);
    // The thread borrows a raw pointer; the state outlives it because the destructor joins before
    // releasing state_.
    state->reader = std::thread([raw = state.get()] { raw->run(); });
    std::unique_ptr<XdndTarget> target(new XdndTarget());
    target->state_ = std::move(state);
    return target;
}

XdndTarget::~XdndTarget()
{
    // The order matters: the thread uses the connection until it is joined, so the window and
    // connection can go only after that.
    state_->stop = true;
    state_->reader.join();
    xcb_destroy_window(state_->connection, state_->window);
    xcb_disconnect(state_->connection);
}

std::optional<TakenDrop> XdndTarget::waitForDrop(Duration timeout)
{
    std::unique_lock lock(state_->mutex);
    // The predicate is checked before waiting, so a drop that was queued before this call is
    // returned at once. Drops come out oldest first, one per call.
    if (!state_->changed.wait_for(lock, timeout, [&] { return !state_->drops.empty(); }))
        return std::nullopt;
    TakenDrop drop = std::move(state_->drops.front());
    state_->drops.erase(state_->drops.begin());
    return drop;
}

// Builds the entire drag as one xdotool command line, so the button is pressed and released within
// a single run. Returns whether that command succeeded; its pauses alone add up to 1.3 seconds.
bool dragPointer(int fromX, int fromY, int toX, int toY)
{
    const auto at = [](int x, int y) { return std::vector<std::string>{"mousemove", std::to_string(x), std::to_string(y)}; };
    std::vector<std::string> argv{"xdotool"};
    const auto add = [&argv](const std::vector<std::string>& more) { argv.insert(argv.end(), more.begin(), more.end()); };
    add(at(fromX, fromY));
    add({"sleep", "0.1", "mousedown", "1", "sleep", "0.1"});
    // Past the drag distance first, then over to the target in a few steps,
    // resting at the end so the target answers the last position.
    for (int i = 1; i <= 5; ++i) {
        // From (100, 100) to (600, 300) the first step goes to (212, 152): a fifth of the way plus
        // 12 on both axes, so that even a short drag moves noticeably. The fifth step lands
        // exactly on (600, 300).
        add(at(fromX + (toX - fromX) * i / 5 + (i == 1 ? 12 : 0), fromY + (toY - fromY) * i / 5 + (i == 1 ? 12 : 0)));
        add({"sleep", "0.1"});
    }
    // One pixel off and back again: moving to where the pointer already is would cause no motion
    // event.
    add(at(toX + 1, toY + 1));
    add({"sleep", "0.3"});
    add(at(toX, toY));
    add({"sleep", "0.3", "mouseup", "1"});
    return runCommand(argv, 20s).status.success();
}

} // namespace zarvel::xtest
