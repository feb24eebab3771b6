#pragma once

#include "layout/placement.h"
#include "platform/x11/application.h"
#include "platform/x11/menus.h"
#include "platform/system/one_shot_timer.h"
#include "platform/system/resource_room.h"
#include "platform/system/url.h"

#include <cstdint>
#include <deque>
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
    // Files from the launch or a later one; a window is made ready for the
    // next launch soon after.
    void openUrls(const std::vector<Url>& urls, platform::OpenDone done) override;
    void applicationDidFinishLaunching() override;
    bool applicationShouldTerminateAfterLastWindowClosed() override { return true; }
    void applicationWillTerminate() override;

    // --- opening files
    // Loads each file into the first empty window or a new one, places it, and
    // makes the last window key. A file that does not open plays the alert
    // sound; so does one that would need a window the process cannot afford
    // (descriptors, memory). `done` then hears what became of each file;
    // without it, those that did not open are named on standard error.
    // Many files are opened a slice at a time, between which the event loop
    // runs; requests made meanwhile wait their turn, so this may return
    // before the files are open.
    void open(const std::vector<Url>& urls, platform::OpenDone done = {});
    // Whether files are waiting to be opened.
    bool isOpening() const { return !openJobs_.empty(); }
    // The file chooser, GIF files only, several at once.
    void openPanel();

    // --- the registry
    // A new empty viewer window with its callbacks and menus, appended to the
    // registry; not on screen yet. The window made ready ahead, if any.
    std::shared_ptr<GifWindow> makeWindow();
    // The window made ready ahead for the next file a launch hands over: its
    // X window exists but is not mapped, and it is in no registry and has no
    // menus until makeWindow() takes it. Null when there is none.
    const std::shared_ptr<GifWindow>& spareWindow() const { return spareWindow_; }
    // Makes that window now, if there is none.
    void prepareSpareWindow();
    // Sizes, positions and orders to the front one window.
    void place(GifWindow& window);

    // --- menus and commands
    // Builds the four menus, and the viewing controls that only the context
    // menu and keys offer, once; every window made afterwards offers them.
    void buildMenu();
    const std::vector<platform::Menu>& menus() const { return menus_; }
    const std::vector<platform::Menu>& controls() const { return controls_; }
    // The first window of the registry that is key, if any.
    std::shared_ptr<GifWindow> activeWindow() const;
    // Commands on the active window; without one they do nothing.
    void copyGif();
    void togglePlay();
    void nextGif();
    void previousGif();
    void performClose();
    // Zoom of the active window: a step larger or smaller, or back to its
    // fitted size.
    void zoomIn();
    void zoomOut();
    void zoomToFit();
    // The viewing controls: an operation of the active window.
    void onActiveWindow(void (GifWindow::*operation)());
    // Re-places every visible window from scratch; needs no active window.
    void arrangeGrid();

private:
    // One call of open() and how far it has come.
    struct OpenJob {
        std::vector<Url> urls;
        size_t next = 0;
        platform::OpenResults results;
        platform::OpenDone done;
    };
    // Opens waiting files, at least `atOnce`, until a slice of the main
    // thread's time is used or a playing window's next frame is near.
    void continueOpening(size_t atOnce);
    // The earliest time after `after` that a playing window's next frame
    // is due to be shown.
    std::optional<double> nextFrameDue(double after) const;
    // Opens one file; why it did not open, or kOpened. `room` is what is left
    // for new windows, and shrinks by what the new window takes.
    int openOne(const Url& url, platform::ResourceRoom& room);
    // Open's last step: the newest window still open becomes key.
    void makeNewestWindowKey();

    // An empty window with the delegate's callbacks, outside the registry.
    std::shared_ptr<GifWindow> newWindow();
    // Fits the window to the GIF it shows, once the window manager no longer
    // sizes it.
    static void fitToGif(const std::weak_ptr<AppDelegate>& weakSelf, const std::weak_ptr<GifWindow>& weakWindow);
    // Makes the spare window a little later, once the window just shown has
    // had its first frame drawn.
    void scheduleSpareWindow(double seconds);

    WindowRegistry gifWindows_;
    std::shared_ptr<GifWindow> spareWindow_;
    platform::OneShotTimer spareTimer_;
    std::vector<platform::Menu> menus_;
    std::vector<platform::Menu> controls_;
    // Their actions, made with the first window that gets them.
    std::unique_ptr<platform::MenuActions> menuActions_;
    int64_t spiralStep_ = 0;
    std::deque<OpenJob> openJobs_;
    bool opening_ = false;
    // Seconds one file has taken to open lately, its dearest weighed most.
    double openCost_ = 0.002;
    platform::OneShotTimer openTimer_;
};

} // namespace zarvel
