#pragma once

#include "layout/placement.h"
#include "platform/application.h"
#include "platform/menus.h"
#include "platform/url.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zarvel {

class GifWindow;

// The one application delegate: the launch sequence, the registry of viewer
// windows, opening files and the commands that act on windows.
class AppDelegate : public platform::ApplicationDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
public:
    AppDelegate() = default;

    // Every viewer window, oldest first; membership keeps a window alive.
    const WindowRegistry& gifWindows() const { return gifWindows_; }
    // Gap spiral placement leaves between neighbours.
    static constexpr double windowGap = 0.0;
    int64_t spiralStep() const { return spiralStep_; }

    // --- launch
    void applicationWillFinishLaunching() override;
    void openUrls(const std::vector<Url>& urls) override { open(urls); }
    void applicationDidFinishLaunching() override;
    bool applicationShouldTerminateAfterLastWindowClosed() override { return true; }
    void applicationWillTerminate() override { gifWindows_.clear(); }

    // --- opening files
    // Loads each file into the first empty window or a new one, places it, and
    // makes the last window key. A file that does not open plays the alert sound.
    void open(const std::vector<Url>& urls);
    // The file chooser, GIF files only, several at once.
    void openPanel();

    // --- the registry
    // A new empty viewer window with its callbacks, appended to the registry;
    // not on screen yet.
    std::shared_ptr<GifWindow> makeWindow();
    // Sizes, positions and orders to the front one window.
    void place(GifWindow& window);

    // --- menus and commands
    // Builds the four menus once; every window made afterwards offers them.
    void buildMenu();
    const std::vector<platform::Menu>& menus() const { return menus_; }
    // The first window of the registry that is key, if any.
    std::shared_ptr<GifWindow> activeWindow() const;
    // Commands on the active window; without one they do nothing.
    void copyGif();
    void togglePlay();
    void nextGif();
    void previousGif();
    void performClose();
    // Re-places every visible window from scratch; needs no active window.
    void arrangeGrid();

private:
    WindowRegistry gifWindows_;
    std::vector<platform::Menu> menus_;
    int64_t spiralStep_ = 0;
};

} // namespace zarvel
