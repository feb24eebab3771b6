#pragma once

// A clipboard manager of our own for end-to-end tests and benchmarks, as a
// desktop runs one: it owns CLIPBOARD_MANAGER, and when an application that
// quits asks it to save the clipboard (SAVE_TARGETS), it reads the targets
// asked for (or all the clipboard offers), takes the clipboard over and
// serves them from then on.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zarvel::xtest {

class ClipboardManager {
public:
    // On $DISPLAY, or `display`; nullptr when no X server answers or another
    // manager runs.
    static std::unique_ptr<ClipboardManager> start(const std::string& display = {});
    ~ClipboardManager();
    ClipboardManager(const ClipboardManager&) = delete;
    ClipboardManager& operator=(const ClipboardManager&) = delete;

    // What the last save took, target by name; nullopt until a save has
    // ended within `timeout`.
    std::optional<std::map<std::string, std::string>> waitForSave(std::chrono::milliseconds timeout);

    struct State;

private:
    ClipboardManager() = default;
    std::shared_ptr<State> state_;
};

} // namespace zarvel::xtest
