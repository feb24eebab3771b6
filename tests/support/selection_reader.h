#pragma once

// Reading an X selection as a requesting client does, for the clients of our
// own that the tests and benchmarks play: a paste from the clipboard, the
// data of a drop. Large contents arrive incrementally (INCR), as owners send
// anything that does not fit in one request.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zarvel::xtest {

// One request for a selection's content, into a property of `window` (which
// must select property-change events). Events of other kinds that arrive
// on the connection meanwhile are dropped.
class SelectionTransfer {
public:
    // Asks the owner of `selection` for its content as `target`.
    SelectionTransfer(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t selection,
                      xcb_atom_t target, xcb_timestamp_t time = XCB_CURRENT_TIME);

    // Whether the owner has answered yet (with the content or a refusal);
    // does not wait.
    bool answered();
    // The content; nullopt when the owner refuses, the connection fails or
    // `timeout` passes.
    std::optional<std::string> receive(std::chrono::milliseconds timeout);

private:
    void take(const xcb_generic_event_t& event);
    std::optional<std::string> takeProperty(xcb_atom_t* type);

    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_atom_t target_;
    xcb_atom_t property_;
    xcb_atom_t incr_;
    bool answered_ = false;
    bool refused_ = false;
    bool incremental_ = false;
    bool done_ = false;
    std::string content_;
};

// A client of its own that pastes: one connection to $DISPLAY (or `display`)
// and a window to receive into. nullptr when no X server answers.
class PasteClient {
public:
    static std::unique_ptr<PasteClient> connect(const std::string& display = {});
    ~PasteClient();
    PasteClient(const PasteClient&) = delete;
    PasteClient& operator=(const PasteClient&) = delete;

    // Asks the clipboard's owner for `target`; receive() on the result.
    SelectionTransfer request(const std::string& target);
    // The clipboard's content as `target`, or nullopt.
    std::optional<std::string> paste(const std::string& target, std::chrono::milliseconds timeout);

private:
    PasteClient() = default;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t clipboard_ = XCB_ATOM_NONE;
};

// An atom by name; XCB_ATOM_NONE when the server does not answer.
xcb_atom_t internAtom(xcb_connection_t* connection, const std::string& name);
// An atom's name; empty when the server does not answer.
std::string atomName(xcb_connection_t* connection, xcb_atom_t atom);

// Tells the client of `request` that its content is in `property` of its
// window, or, with XCB_ATOM_NONE, that it is refused.
void answerSelectionRequest(xcb_connection_t* connection, const xcb_selection_request_event_t& request,
                            xcb_atom_t property);

} // namespace zarvel::xtest
