#pragma once

// Helpers for end-to-end tests: start real processes, find their windows on
// the X server named by $DISPLAY (with a window manager running), read their
// geometry, titles and pixels back, and drive them with real key presses and
// window-manager requests.
//
// X state is read through xcb rather than by parsing the output of xwininfo
// or xprop: values arrive exact, and polling does not fork a process every
// few milliseconds. Input goes through xdotool (XTEST, as a keyboard would),
// the clipboard through xclip (a real selection transfer).
//
// Nothing here depends on GoogleTest; failures are returned as empty results,
// and the tests decide what they mean.

#include "platform/x11/geometry.h"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

struct xcb_connection_t;

namespace zarvel::xtest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Duration = std::chrono::milliseconds;

// Polls `done` every `interval` until it returns true or `timeout` has passed;
// true when it succeeded. The predicate is always tried once more at the
// deadline, so a slow machine does not fail a check that has just come true.
bool waitUntil(const std::function<bool()>& done, Duration timeout, Duration interval = 20ms);

// Environment changes for a child: a value sets the variable, nullopt unsets it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// How a child process ended.
struct ExitStatus {
    bool exited = false;  // ended by exit(); `code` is its status
    int code = 0;
    int signal = 0;       // otherwise, the signal that ended it

    bool success() const { return exited && code == 0; }
    std::string describe() const;
};

// A child process started with posix_spawn. Its standard output and error
// are collected by threads of their own, so the child never blocks on a full
// pipe. The destructor ends a child that is still running (SIGTERM, then
// SIGKILL) and reaps it.
class Child {
public:
    // argv[0] is looked up in PATH. Returns nullptr when the spawn fails.
    static std::unique_ptr<Child> spawn(const std::vector<std::string>& argv,
                                        const EnvChanges& env = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    std::string output() const;        // standard output so far
    std::string errorOutput() const;   // standard error so far
    // Waits until standard output contains `needle`.
    bool waitForOutput(const std::string& needle, Duration timeout) const;
    // Once the child has ended: waits until its pipes are drained (at most a
    // moment, should a grandchild still hold them), so the output is complete.
    void finishOutput();

    // Waits for the child to end; nullopt on timeout (the child keeps running).
    std::optional<ExitStatus> waitForExit(Duration timeout);
    bool running();
    // SIGTERM to the child and everything it started (it runs in a process
    // group of its own), and SIGKILL if it has not ended after `grace`.
    // Returns how it ended.
    ExitStatus terminate(Duration grace = 3s);

private:
    Child() = default;
    void collect(int fd, std::string& into);

    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string out_;
    std::string err_;
    std::thread outReader_;
    std::thread errReader_;
};

// Runs a command to completion, stdin from /dev/null; its output and how it
// ended. A command that outlives `timeout` is killed and reported as such.
struct CommandResult {
    ExitStatus status;
    std::string out;
    std::string err;
    bool timedOut = false;
};
CommandResult runCommand(const std::vector<std::string>& argv, Duration timeout = 10s,
                         const EnvChanges& env = {});

// Starts build/zarvel with `args`. The child gets the xcb platform (the test
// process itself runs offscreen) and the private runtime directory below, so
// it finds only Zarvels that this test started; `env` may override both.
std::unique_ptr<Child> launchZarvel(const std::vector<std::string>& args = {},
                                    const EnvChanges& env = {});

// A runtime directory (mode 0700) private to this test process, made on first
// use and removed at exit. Launches of one test share it, so a second launch
// finds the first.
const std::string& privateRuntimeDir();

using WindowId = uint32_t;

// A rectangle in X's coordinates: origin at the top-left of the root window,
// y downward, whole pixels.
struct XRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const XRect&, const XRect&) = default;
};

// The window manager's decorations around a client window, from
// _NET_FRAME_EXTENTS. A twin of the application's FrameMargins on purpose:
// the tests read X themselves rather than through the code they check.
struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};

// The same rectangle in Zarvel's screen coordinates: origin at the bottom-left
// of the screen, y upward.
Rect toBottomLeft(XRect r, int rootHeight);

// The outer frame of a client rectangle with its decorations.
XRect withExtents(XRect client, FrameExtents e);

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Pixels read back from the screen, row by row from the top.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;

    Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool empty() const { return pixels.empty(); }
};

// Readable values in test failure messages.
inline void PrintTo(const XRect& r, std::ostream* os)
{
    *os << "X(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
}
inline void PrintTo(const FrameExtents& e, std::ostream* os)
{
    *os << "extents(left " << e.left << ", right " << e.right << ", top " << e.top
        << ", bottom " << e.bottom << ")";
}
inline void PrintTo(const Rgb& c, std::ostream* os)
{
    *os << "rgb(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}

// A connection to an X server.
class XSession {
public:
    // To `display` (e.g. ":5"), or to $DISPLAY when empty; nullptr when no X
    // server answers.
    static std::unique_ptr<XSession> connect(const std::string& display = {});
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    WindowId root() const { return root_; }
    int screenWidth() const { return screenWidth_; }
    int screenHeight() const { return screenHeight_; }

    // The usable area the window manager announces (_NET_WORKAREA of the
    // current desktop), or the whole screen when it announces none.
    XRect workArea();

    // Windows the window manager manages (_NET_CLIENT_LIST), oldest first.
    std::vector<WindowId> managedWindows();
    // Managed windows whose _NET_WM_PID is `pid`, oldest first.
    std::vector<WindowId> windowsOfPid(pid_t pid);
    // Managed windows titled exactly `title`.
    std::vector<WindowId> windowsTitled(const std::string& title);
    // Waits until `pid` has at least `count` managed windows, and returns them.
    // Top-level windows of the process that are not on screen: made, with the
    // process's id set (_NET_WM_PID), but never mapped, so no window manager
    // manages them.
    std::vector<WindowId> unmappedWindowsOfPid(pid_t pid);
    // Top-level windows of the process that are on screen without the window
    // manager (override-redirect: tooltips, menus), newest last.
    std::vector<WindowId> popupsOfPid(pid_t pid);
    std::vector<WindowId> waitForWindowsOfPid(pid_t pid, size_t count = 1, Duration timeout = 20s);

    // _NET_WM_NAME, else WM_NAME; nullopt when the window is gone.
    std::optional<std::string> title(WindowId w);
    // The title the client itself set (WM_NAME): empty for an untitled window,
    // where title() may give a name the toolkit fills in.
    std::optional<std::string> ownTitle(WindowId w);
    // Whether a window manager has announced itself (_NET_SUPPORTING_WM_CHECK).
    bool windowManagerRunning();
    // Whether the window is mapped and viewable.
    bool isViewable(WindowId w);
    // The client area in root coordinates; nullopt when the window is gone.
    std::optional<XRect> clientGeometry(WindowId w);
    std::optional<FrameExtents> frameExtents(WindowId w);
    // Client geometry grown by the frame extents.
    std::optional<XRect> frameGeometry(WindowId w);
    // _NET_ACTIVE_WINDOW, or 0.
    WindowId activeWindow();

    // Reads the pixels of `area` (root coordinates, clipped to the screen)
    // as shown on screen: windows in front of it show too.
    Screenshot capture(XRect area);
    Screenshot captureWindow(WindowId w);
    // Has the X server fill the window and every window inside it with its
    // background, as it does where a window is first mapped or uncovered
    // before its client has drawn: what a window shows until then. A window
    // with no background keeps what is on screen.
    bool clearToBackground(WindowId w);

    // Asks the window manager to close the window, as its close button does
    // (_NET_CLOSE_WINDOW; the client gets WM_DELETE_WINDOW).
    bool requestClose(WindowId w);
    // Asks the window manager to activate the window, as a click or a pager would.
    bool requestActivate(WindowId w);
    // Waits until the window is shown, decorated, and shows something other
    // than black in the middle of its content: a GIF's frame has arrived, so
    // commands that need one (play, pause, copy) take effect.
    bool waitUntilShowingAFrame(WindowId w, Duration timeout = 10s);
    // Asks the window manager to add (true) or remove (false) window states,
    // as its buttons and menus do (_NET_WM_STATE; e.g. "_NET_WM_STATE_FULLSCREEN").
    bool requestState(WindowId w, bool add, const std::string& state,
                      const std::string& second = {});
    // Maximised or restored in both directions.
    bool requestMaximized(WindowId w, bool maximized);
    // Asks the window manager to minimise the window, as its button does
    // (WM_CHANGE_STATE to IconicState); requestActivate() restores it.
    bool requestMinimize(WindowId w);
    // The window's states (_NET_WM_STATE) by name.
    std::vector<std::string> states(WindowId w);
    // Asks the window manager to move the window's client area to (x, y) in
    // root coordinates, as a user dragging the title bar would end up.
    bool requestMove(WindowId w, int x, int y);
    // Asks the window manager to give the client area this size, as a user's
    // resize does, its top-left corner kept.
    bool requestResize(WindowId w, int width, int height);
    // Activates the window and waits until it is active.
    bool activate(WindowId w, Duration timeout = 5s);
    // Activates the window, then types the keys (xdotool key syntax, e.g.
    // "ctrl+o", "space", "Right") as real key presses.
    bool sendKeys(WindowId w, const std::vector<std::string>& keys);

private:
    XSession() = default;
    uint32_t atom(const std::string& name);
    std::optional<std::vector<uint32_t>> cardinals(WindowId w, const std::string& property,
                                                   uint32_t type);
    std::optional<std::string> text(WindowId w, const std::string& property, uint32_t type);
    bool sendRootMessage(WindowId w, const std::string& type, const uint32_t (&data)[5]);
    // Top-level windows whose _NET_WM_PID is pid in the map state given, of
    // any kind or only override-redirect ones.
    std::vector<WindowId> topLevelsOfPid(pid_t pid, bool overrideRedirect, uint8_t mapState);

    xcb_connection_t* connection_ = nullptr;
    WindowId root_ = 0;
    int screenWidth_ = 0;
    int screenHeight_ = 0;
    // The display connected to; empty for $DISPLAY.
    std::string display_;
    std::map<std::string, uint32_t> atoms_;
};

// An X server of the test's own, for a screen arrangement the shared one
// does not have: Xvfb on a display number it picks itself, one screen of
// `width` x `height` divided into the given RandR monitors (as a graphics
// card with several outputs shows them to clients and to the window
// manager), and openbox. The destructor stops both. (Xvfb's +xinerama puts
// every screen at the same origin, so side-by-side monitors come from RandR;
// the server shows them to the window manager through Xinerama as well.)
struct Monitor {
    std::string name;
    XRect area;
};
class PrivateDisplay {
public:
    // The first monitor is the primary one; serverArguments go to Xvfb as
    // they are. nullptr when something does not start; `error` then says
    // what.
    static std::unique_ptr<PrivateDisplay> start(int width, int height, const std::vector<Monitor>& monitors,
                                                 std::string& error,
                                                 const std::vector<std::string>& serverArguments = {});
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    const std::string& name() const { return name_; } // e.g. ":5"
    // For a child that should use this display.
    EnvChanges environment() const { return {{"DISPLAY", name_}}; }

private:
    PrivateDisplay() = default;
    std::string name_;
    std::unique_ptr<Child> server_;
    std::unique_ptr<Child> windowManager_;
};

// The clipboard's content for `target` (a MIME type or an X target such as
// "TARGETS" or "UTF8_STRING"), read with xclip; nullopt when no owner offers it.
std::optional<std::string> readClipboard(const std::string& target, Duration timeout = 5s);

} // namespace zarvel::xtest
