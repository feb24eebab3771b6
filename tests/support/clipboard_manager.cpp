/*
 * Runs a clipboard manager on its own X connection and thread: start claims the manager selection,
 * then run polls for selection requests. A save request copies the owner's data into held, takes
 * the clipboard over and publishes the same data by name in lastSave, which waitForSave waits for.
 * Later clipboard requests are answered by serve from held. Only lastSave crosses threads, so only
 * it needs the mutex.
 */
#include "tests/support/clipboard_manager.h"

#include "tests/support/selection_reader.h"
#include "tests/support/xcb_reply.h"

#include <xcb/xcb.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace zarvel::xtest {

// The reader thread uses this through a raw pointer, which stays valid because the destructor
// joins the thread before any member goes.
struct ClipboardManager::State {
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
    std::atomic<bool> stop{false};
    std::thread reader;
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::map<std::string, std::string>> lastSave; // guarded by mutex
    // What it serves once it owns the clipboard: only its own thread touches it.
    std::map<xcb_atom_t, std::string> held;

    ~State()
    {
        // The order matters: run must see stop and return before the connection it uses is closed.
        // A save in progress is finished first, so the join can take a while. When start gives up
        // early there is no thread, hence the joinable test.
        stop = true;
        if (reader.joinable())
            reader.join();
        xcb_disconnect(connection);
    }

    xcb_atom_t atom(const char* name) { return internAtom(connection, name); }

    void answer(const xcb_selection_request_event_t& request, xcb_atom_t property)
    {
        answerSelectionRequest(connection, request, property);
    }

    // The atoms in a property of `window`, read without deleting it.
    std::vector<xcb_atom_t> atomsIn(xcb_window_t window, xcb_atom_t property)
    {
        // The 4096 counts 32-bit units, so at most 4096 atoms are read.
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 4096), nullptr));
        // A property that does not exist comes back with format 0, and a bad request gives no
        // reply; both become an empty list, which save takes as no list given.
        if (!reply || reply->format != 32)
            return {};
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        // The value length is in bytes: 12 bytes are 3 atoms.
        return std::vector<xcb_atom_t>(atoms, atoms + xcb_get_property_value_length(reply.get()) / 4);
    }

    void save(const xcb_selection_request_event_t& request)
    {
        const xcb_atom_t clipboard = atom("CLIPBOARD");
        std::vector<xcb_atom_t> targets = atomsIn(request.requestor, request.property);
        // Without a list, the current owner is asked what it offers. The answer is raw bytes,
        // accepted only in whole atoms: 20 bytes make 5.
        if (targets.empty()) {
            const auto list = SelectionTransfer(connection, window, clipboard, atom("TARGETS")).receive(std::chrono::seconds(5));
            if (list && list->size() % 4 == 0) {
                targets.resize(list->size() / 4);
                std::memcpy(targets.data(), list->data(), list->size());
            }
        }
        std::map<std::string, std::string> saved;
        held.clear();
        for (xcb_atom_t target : targets) {
            const std::string name = atomName(connection, target);
            // These are protocol operations, not clipboard contents; serve builds its own TARGETS
            // list.
            if (name == "TARGETS" || name == "MULTIPLE" || name == "TIMESTAMP" || name == "SAVE_TARGETS")
                continue;
            // A target that yields nothing is left out and the save goes on. The copy into saved
            // must come before the move into held, which gives the bytes away.
            if (auto bytes = SelectionTransfer(connection, window, clipboard, target).receive(std::chrono::seconds(10))) {
                saved[name] = *bytes;
                held[target] = std::move(*bytes);
            }
        }
        // Ownership changes only after every target was read: from here on requests for the
        // clipboard come to this window, not to the owner that had the data.
        xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
        answer(request, request.property);
        // Locked only now, so that slow transfers never keep waitForSave from the mutex.
        std::lock_guard lock(mutex);
        lastSave = std::move(saved);
        changed.notify_all();
    }

    void serve(const xcb_selection_request_event_t& request)
    {
        // Older clients may name no property; the convention is then to use the target atom as the
        // property.
        const xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
        if (request.target == atom("TARGETS")) {
            std::vector<xcb_atom_t> targets{atom("TARGETS")};
            for (const auto& [target, bytes] : held)
                targets.push_back(target);
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                uint32_t(targets.size()), targets.data());
            answer(request, property);
            return;
        }
        // The maximum request length is in 4-byte units, and 64 bytes are kept back for the
        // request's own fields: 65535 units allow 262076 bytes of data.
        const auto found = held.find(request.target);
        // Larger than one request would need the incremental protocol, which
        // this manager does not speak: refused.
        if (found == held.end() || found->second.size() > (xcb_get_maximum_request_length(connection) * 4 - 64)) {
            // A property of None tells the requestor that the conversion was refused.
            answer(request, XCB_ATOM_NONE);
            return;
        }
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                            uint32_t(found->second.size()), found->second.data());
        answer(request, property);
    }

    void run()
    {
        const xcb_atom_t manager = atom("CLIPBOARD_MANAGER");
        const xcb_atom_t saveTargets = atom("SAVE_TARGETS");
        while (!stop) {
            // Polled rather than waited for, since a blocking wait would not notice stop until
            // another event came.
            Reply<xcb_generic_event_t> event(xcb_poll_for_event(connection));
            if (!event) {
                if (xcb_connection_has_error(connection))
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // The top bit marks events sent by another client; masking it off lets those match
            // too.
            if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
                continue;
            const auto& request = *reinterpret_cast<const xcb_selection_request_event_t*>(event.get());
            if (request.selection == manager && request.target == saveTargets)
                save(request);
            else if (request.selection == manager)
                answer(request, XCB_ATOM_NONE);
            else
                serve(request);
        }
    }
};

std::unique_ptr<ClipboardManager> ClipboardManager::start(const std::string& display)
{
    auto state = std::make_shared<State>();
    state->connection = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    if (xcb_connection_has_error(state->connection))
        return nullptr;
    xcb_connection_t* c = state->connection;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    state->window = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, state->window, screen->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t manager = state->atom("CLIPBOARD_MANAGER");
    xcb_set_selection_owner(c, state->window, manager, XCB_CURRENT_TIME);
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, manager), nullptr));
    if (!owner || owner->owner != state->window)
        return nullptr;
    // Started last, once the window and the selection are in place, so the early returns above
    // leave no thread to join.
    state->reader = std::thread([raw = state.get()] { raw->run(); });
    std::unique_ptr<ClipboardManager> made(new ClipboardManager());
    made->state_ = std::move(state);
    return made;
}

// The state's own destructor ends the thread and the connection, and with
// it the window and the clipboard it held.
ClipboardManager::~ClipboardManager() = default;

std::optional<std::map<std::string, std::string>> ClipboardManager::waitForSave(std::chrono::milliseconds timeout)
{
    // The predicate is tested before sleeping, so a save that ended earlier returns at once.
    // lastSave is not cleared: a second call gives the same map until another save replaces it. An
    // empty map still counts as a save.
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait_for(lock, timeout, [&] { return state_->lastSave.has_value(); }))
        return std::nullopt;
    return state_->lastSave;
}

} // namespace zarvel::xtest
