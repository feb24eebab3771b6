/*
 * Runs child processes and inspects and steers windows on an X server, for tests that watch a real
 * application from outside. Child pairs a spawned process with two threads that collect its
 * output; runCommand, launchZarvel and PrivateDisplay are built on it. XSession reads window state
 * through synchronous requests and asks for changes by sending messages to the root window for the
 * window manager to act on. Such a request returns before it has taken effect, so callers poll
 * with waitUntil. PrivateDisplay combines both: a server of its own, its monitors, then a window
 * manager.
 */
#include "tests/support/x_session.h"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace zarvel::xtest {

// The condition is tried once more after the deadline, so a zero timeout still checks it once and
// a change during the last sleep is not missed.
bool waitUntil(const std::function<bool()>& done, Duration timeout, Duration interval)
{
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(interval);
    }
    return done();
}

std::string ExitStatus::describe() const
{
    if (exited)
        return "exit status " + std::to_string(code);
    return std::string("signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

namespace {

// Drops every inherited variable named in `changes`, then appends those that have a value. A name
// mapped to nullopt is thus unset, and one with a value replaces the old entry instead of standing
// beside it.
std::vector<std::string> environmentWith(const EnvChanges& changes)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (!changes.count(name))
            env.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (value)
            env.push_back(name + "=" + *value);
    return env;
}

// The result points into `strings`, which must stay alive and unchanged while it is used. The
// closing null pointer is how exec finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (std::string& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Covers both ways a child can end; waitpid() reports stopped children only when asked to, and
// waitForExit does not ask.
ExitStatus decode(int waitStatus)
{
    ExitStatus s;
    if (WIFEXITED(waitStatus)) {
        s.exited = true;
        s.code = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        s.signal = WTERMSIG(waitStatus);
    }
    return s;
}

// How long a reader keeps draining a pipe after the child has been reaped: a
// grandchild that inherited the pipe must not keep a test waiting.
constexpr Duration kDrainAfterExit = 2s;

} // namespace

// Returns nullptr when the pipes cannot be made or the process cannot be spawned, with the
// descriptors opened so far closed again. On success each read end belongs to its reader thread,
// which closes it.
std::unique_ptr<Child> Child::spawn(const std::vector<std::string>& argv, const EnvChanges& env)
{
    if (argv.empty())
        return nullptr;
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return nullptr;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return nullptr;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The copies made by dup2 lose the close-on-exec flag while the pipe ends themselves keep it,
    // so the child gets just these two.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

    // The test process may block or ignore signals; the child starts clean.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // A process group of its own, so ending the child also ends whatever it
    // started.
    posix_spawnattr_setpgroup(&attributes, 0);
    // The values set above take effect only when their flags are given here.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> args = argv;
    std::vector<std::string> envStrings = environmentWith(env);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(envStrings);

    pid_t pid = -1;
    // Reports failure through its return value, not errno. The p variant looks the program up in
    // PATH, which lets callers pass names such as "xrandr".
    const int spawned = posix_spawnp(&pid, argp[0], &actions, &attributes, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent's write ends must go, or the readers would never see the end of the output.
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        return nullptr;
    }

    std::unique_ptr<Child> child(new Child);
    child->pid_ = pid;
    // The threads keep a plain pointer to the child, which stays valid because it never moves from
    // its heap address and its destructor joins them.
    child->outReader_ = std::thread([c = child.get(), fd = out[0]] { c->collect(fd, c->out_); });
    child->errReader_ = std::thread([c = child.get(), fd = err[0]] { c->collect(fd, c->err_); });
    return child;
}

// Runs on a reader thread, one for each pipe, and ends at end of file, on an error, or once the
// child has been reaped and the drain time has passed in silence.
void Child::collect(int fd, std::string& into)
{
    std::optional<Clock::time_point> drainDeadline;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The 50 ms limit gives the loop a chance to see that the child has been reaped when
        // nothing is written. A closed pipe also counts as ready; read() then returns 0.
        const int ready = poll(&p, 1, 50);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                break;
            std::lock_guard lock(mutex_);
            into.append(buffer, static_cast<size_t>(n));
            changed_.notify_all();
            continue;
        }
        std::lock_guard lock(mutex_);
        // The drain time starts when this thread first sees the status, not when the child ended.
        if (status_ && !drainDeadline)
            drainDeadline = Clock::now() + kDrainAfterExit;
        if (drainDeadline && Clock::now() > *drainDeadline)
            break;
    }
    close(fd);
}

// A thread still joinable when destroyed would end the test process, so the child is ended first
// and then both readers are joined.
Child::~Child()
{
    if (!status_)
        terminate();
    finishOutput();
}

// Does nothing while the child has not been reaped, as joining a reader then could block for as
// long as the child runs. Afterwards the joins make output() and errorOutput() complete, up to the
// drain limit.
void Child::finishOutput()
{
    if (!status_)
        return;
    if (outReader_.joinable())
        outReader_.join();
    if (errReader_.joinable())
        errReader_.join();
}

std::string Child::output() const
{
    std::lock_guard lock(mutex_);
    return out_;
}

std::string Child::errorOutput() const
{
    std::lock_guard lock(mutex_);
    return err_;
}

bool Child::waitForOutput(const std::string& needle, Duration timeout) const
{
    std::unique_lock lock(mutex_);
    // Searches all the standard output so far, so text that came before the call counts, and so
    // does a needle split over two reads. collect() wakes it after each append.
    return changed_.wait_for(lock, timeout, [&] { return out_.find(needle) != std::string::npos; });
}

// Reaps the child when it has ended and remembers the status, since a second waitpid() could not
// get it again. Returns nullopt if the child is still running at the deadline; a zero timeout
// makes a single check.
std::optional<ExitStatus> Child::waitForExit(Duration timeout)
{
    if (status_)
        return status_;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int waitStatus = 0;
        const pid_t r = waitpid(pid_, &waitStatus, WNOHANG);
        if (r == pid_) {
            // The reader threads look at status_ under this mutex to start their drain time.
            std::lock_guard lock(mutex_);
            status_ = decode(waitStatus);
            return status_;
        }
        if (r < 0 && errno != EINTR) {
            // Reaped elsewhere: how it ended is lost; report a plain failure.
            std::lock_guard lock(mutex_);
            status_ = ExitStatus{true, 255, 0};
            return status_;
        }
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

bool Child::running()
{
    // This also reaps a child that has ended, so the readers learn of it even when a test only
    // ever asks whether it runs.
    return !waitForExit(0ms);
}

// Asks politely, then kills after `grace`. A child that has already been reaped gets no signal, as
// its process id may belong to another process by then.
ExitStatus Child::terminate(Duration grace)
{
    if (status_)
        return *status_;
    // The negative id addresses the whole process group that spawn() put the child in, and so its
    // descendants there as well.
    kill(-pid_, SIGTERM);
    if (auto s = waitForExit(grace))
        return *s;
    kill(-pid_, SIGKILL);
    return *waitForExit(std::chrono::hours(1));
}

CommandResult runCommand(const std::vector<std::string>& argv, Duration timeout, const EnvChanges& env)
{
    CommandResult result;
    std::unique_ptr<Child> child = Child::spawn(argv, env);
    if (!child) {
        result.status.exited = true;
        result.status.code = 127; // as a shell reports a command it cannot run
        return result;
    }
    if (auto s = child->waitForExit(timeout)) {
        result.status = *s;
    } else {
        result.timedOut = true;
        result.status = child->terminate(1s);
    }
    // Without this the last output could still be in the pipe when it is copied below.
    child->finishOutput();
    result.out = child->output();
    result.err = child->errorOutput();
    return result;
}

const std::string& privateRuntimeDir()
{
    // Made at the first call and shared by every launch from this test process; the static
    // object's destructor removes it with its content when the process exits.
    struct Dir {
        std::string path;
        Dir()
        {
            const char* tmp = std::getenv("TMPDIR");
            // An empty TMPDIR counts as unset, since it would otherwise place the folder in the
            // file system's root.
            std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zarvel-run.XXXXXX";
            if (mkdtemp(pattern.data()))
                path = pattern; // mkdtemp makes it 0700
        }
        ~Dir()
        {
            std::error_code ignored;
            if (!path.empty())
                std::filesystem::remove_all(path, ignored);
        }
    };
    static const Dir dir;
    return dir.path;
}

std::unique_ptr<Child> launchZarvel(const std::vector<std::string>& args, const EnvChanges& env)
{
    std::vector<std::string> argv{ZARVEL_BINARY_DIR "/zarvel"};
    argv.insert(argv.end(), args.begin(), args.end());
    EnvChanges all{{"QT_QPA_PLATFORM", "xcb"}, {"XDG_RUNTIME_DIR", privateRuntimeDir()}};
    // Applied after the defaults, so a caller can replace either of them or, with nullopt, unset
    // it.
    for (const auto& [name, value] : env)
        all[name] = value;
    return Child::spawn(argv, all);
}

// Turns a rectangle measured from the top left into one measured from the bottom left, where y is
// the distance from the screen's bottom to the rectangle's lower edge. With a root height of 1080,
// y 100 and height 200 give 1080 - 100 - 200 = 780.
Rect toBottomLeft(XRect r, int rootHeight)
{
    return Rect{double(r.x), double(rootHeight - r.y - r.height), double(r.width), double(r.height)};
}

// Grows the client area by its frame. A client of 640x480 at (100, 100) with extents of 1 left and
// right, 20 on top and 5 below gives 642x505 at (99, 80).
XRect withExtents(XRect client, FrameExtents e)
{
    return XRect{client.x - e.left, client.y - e.top, client.width + e.left + e.right,
                 client.height + e.top + e.bottom};
}

namespace {

// xcb replies are malloc'ed; this frees them on every path.
template <typename T>
struct Reply {
    T* p = nullptr;
    explicit Reply(T* reply) : p(reply) {}
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Replies for a window that has gone come back as errors; they only mean
// "absent" here.
template <typename T, typename Cookie, typename F>
Reply<T> ask(xcb_connection_t* c, Cookie cookie, F replyFunction)
{
    // Taking the error here keeps it out of the connection's event queue; the caller sees only an
    // empty Reply.
    xcb_generic_error_t* error = nullptr;
    T* reply = replyFunction(c, cookie, &error);
    std::free(error);
    return Reply<T>(reply);
}

// Requests to the window manager from a pager or a tool carry
// source indication 2, which window managers obey without focus-stealing
// checks.
constexpr uint32_t kSourcePager = 2;

} // namespace

std::unique_ptr<XSession> XSession::connect(const std::string& display)
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    // xcb_connect() hands back a connection object even when it fails, and that has to be released
    // too.
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // The screen number comes from the display's name: ":0.1" means the second screen, one step
    // along the list.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return nullptr;
    }
    std::unique_ptr<XSession> session(new XSession);
    session->connection_ = c;
    session->display_ = display;
    session->root_ = it.data->root;
    session->screenWidth_ = it.data->width_in_pixels;
    session->screenHeight_ = it.data->height_in_pixels;
    return session;
}

XSession::~XSession()
{
    if (connection_)
        xcb_disconnect(connection_);
}

// Cached for the session's life, because an atom keeps its number as long as the server runs and
// each lookup costs a round trip.
uint32_t XSession::atom(const std::string& name)
{
    if (auto found = atoms_.find(name); found != atoms_.end())
        return found->second;
    auto reply = ask<xcb_intern_atom_reply_t>(
        connection_, xcb_intern_atom(connection_, 0, uint16_t(name.size()), name.c_str()),
        xcb_intern_atom_reply);
    const uint32_t a = reply ? reply->atom : uint32_t(XCB_ATOM_NONE);
    atoms_[name] = a;
    return a;
}

// Reads a property of 32-bit values: cardinals, windows or atoms, as `type` says. nullopt means
// that the window or property is missing or has another type; an empty list is a property that
// exists without values.
std::optional<std::vector<uint32_t>> XSession::cardinals(WindowId w, const std::string& property,
                                                         uint32_t type)
{
    // Enough for the client list of any test session.
    constexpr uint32_t kMaxWords = 4096;
    auto reply = ask<xcb_get_property_reply_t>(
        connection_, xcb_get_property(connection_, 0, w, atom(property), type, 0, kMaxWords),
        xcb_get_property_reply);
    if (!reply || reply->type != type || reply->format != 32)
        return std::nullopt;
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.p));
    // The length is in bytes, four for each value.
    const int count = xcb_get_property_value_length(reply.p) / 4;
    return std::vector<uint32_t>(values, values + count);
}

// Returns the raw bytes of a property of 8-bit units, at most 4096 of them as the limit counts
// 4-byte words. The encoding is whatever the property's type implies; nothing is converted.
std::optional<std::string> XSession::text(WindowId w, const std::string& property, uint32_t type)
{
    constexpr uint32_t kMaxWords = 1024;
    auto reply = ask<xcb_get_property_reply_t>(
        connection_, xcb_get_property(connection_, 0, w, atom(property), type, 0, kMaxWords),
        xcb_get_property_reply);
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8)
        return std::nullopt;
    const auto* value = static_cast<const char*>(xcb_get_property_value(reply.p));
    return std::string(value, size_t(xcb_get_property_value_length(reply.p)));
}

bool XSession::windowManagerRunning()
{
    const auto check = cardinals(root_, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
    // The window manager announces itself with a window of its own in this property; no property
    // or window 0 means that none has done so.
    return check && !check->empty() && (*check)[0] != 0;
}

XRect XSession::workArea()
{
    uint32_t desktop = 0;
    if (auto current = cardinals(root_, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL); current && !current->empty())
        desktop = (*current)[0];
    auto areas = cardinals(root_, "_NET_WORKAREA", XCB_ATOM_CARDINAL);
    // The property holds x, y, width and height for each desktop in turn. For desktop 1 it must
    // have at least 8 values, and the area starts at the fifth. Without them the whole screen is
    // the answer.
    if (!areas || areas->size() < 4 * (desktop + 1))
        return XRect{0, 0, screenWidth_, screenHeight_};
    const uint32_t* a = areas->data() + 4 * desktop;
    return XRect{int(a[0]), int(a[1]), int(a[2]), int(a[3])};
}

std::vector<WindowId> XSession::managedWindows()
{
    auto list = cardinals(root_, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
    return list ? *list : std::vector<WindowId>{};
}

// Relies on the process id that the client itself sets on its windows; a window without one is
// left out. The order is that of the window manager's list.
std::vector<WindowId> XSession::windowsOfPid(pid_t pid)
{
    std::vector<WindowId> result;
    for (WindowId w : managedWindows()) {
        auto owner = cardinals(w, "_NET_WM_PID", XCB_ATOM_CARDINAL);
        if (owner && !owner->empty() && pid_t((*owner)[0]) == pid)
            result.push_back(w);
    }
    return result;
}

// Looks at the root's direct children instead of the window manager's list, and so finds windows
// that list leaves out: popups and windows not shown. A client inside a window manager's frame is
// not a direct child and is not found. `overrideRedirect` set to true demands that attribute;
// false accepts windows with or without it.
std::vector<WindowId> XSession::topLevelsOfPid(pid_t pid, bool overrideRedirect, uint8_t mapState)
{
    std::vector<WindowId> result;
    auto tree = ask<xcb_query_tree_reply_t>(connection_, xcb_query_tree(connection_, root_), xcb_query_tree_reply);
    if (!tree)
        return result;
    const xcb_window_t* children = xcb_query_tree_children(tree.p);
    const int count = xcb_query_tree_children_length(tree.p);
    for (int i = 0; i < count; ++i) {
        const WindowId w = children[i];
        auto owner = cardinals(w, "_NET_WM_PID", XCB_ATOM_CARDINAL);
        if (!owner || owner->empty() || pid_t((*owner)[0]) != pid)
            continue;
        auto attributes = ask<xcb_get_window_attributes_reply_t>(
            connection_, xcb_get_window_attributes(connection_, w), xcb_get_window_attributes_reply);
        if (attributes && attributes->map_state == mapState
            && (!overrideRedirect || attributes->override_redirect))
            result.push_back(w);
    }
    return result;
}

std::vector<WindowId> XSession::unmappedWindowsOfPid(pid_t pid)
{
    return topLevelsOfPid(pid, false, XCB_MAP_STATE_UNMAPPED);
}

std::vector<WindowId> XSession::popupsOfPid(pid_t pid)
{
    // Menus, tooltips and the like bypass the window manager by means of override-redirect, which
    // tells them from other windows.
    return topLevelsOfPid(pid, true, XCB_MAP_STATE_VIEWABLE);
}

std::vector<WindowId> XSession::windowsTitled(const std::string& wanted)
{
    std::vector<WindowId> result;
    for (WindowId w : managedWindows())
        if (title(w) == wanted)
            result.push_back(w);
    return result;
}

// Returns what was found last even when the time ran out, so the caller has to check the size; it
// may also exceed `count`.
std::vector<WindowId> XSession::waitForWindowsOfPid(pid_t pid, size_t count, Duration timeout)
{
    std::vector<WindowId> found;
    waitUntil([&] {
        found = windowsOfPid(pid);
        return found.size() >= count;
    }, timeout);
    return found;
}

std::optional<std::string> XSession::title(WindowId w)
{
    // The UTF-8 name is preferred; WM_NAME serves clients that set only the older property, whose
    // text may be in another encoding.
    if (auto name = text(w, "_NET_WM_NAME", atom("UTF8_STRING")))
        return name;
    return text(w, "WM_NAME", XCB_GET_PROPERTY_TYPE_ANY);
}

std::optional<std::string> XSession::ownTitle(WindowId w)
{
    return text(w, "WM_NAME", XCB_GET_PROPERTY_TYPE_ANY);
}

bool XSession::isViewable(WindowId w)
{
    auto reply = ask<xcb_get_window_attributes_reply_t>(
        connection_, xcb_get_window_attributes(connection_, w), xcb_get_window_attributes_reply);
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::optional<XRect> XSession::clientGeometry(WindowId w)
{
    auto geometry = ask<xcb_get_geometry_reply_t>(connection_, xcb_get_geometry(connection_, w),
                                                  xcb_get_geometry_reply);
    if (!geometry)
        return std::nullopt;
    // The window's own origin, inside its border, in root coordinates: the
    // window manager reparents clients into its frames, so the position the
    // geometry reply gives is relative to the frame.
    auto origin = ask<xcb_translate_coordinates_reply_t>(
        connection_, xcb_translate_coordinates(connection_, w, root_, 0, 0),
        xcb_translate_coordinates_reply);
    if (!origin)
        return std::nullopt;
    return XRect{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

std::optional<FrameExtents> XSession::frameExtents(WindowId w)
{
    auto e = cardinals(w, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
    if (!e || e->size() < 4)
        return std::nullopt;
    // The property lists the widths in the order left, right, top, bottom.
    return FrameExtents{int((*e)[0]), int((*e)[1]), int((*e)[2]), int((*e)[3])};
}

std::optional<XRect> XSession::frameGeometry(WindowId w)
{
    // Two separate round trips, so a window moved or reframed between them gives a mix of both
    // states; wait for it to settle first.
    auto client = clientGeometry(w);
    auto extents = frameExtents(w);
    if (!client || !extents)
        return std::nullopt;
    return withExtents(*client, *extents);
}

WindowId XSession::activeWindow()
{
    auto active = cardinals(root_, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    // 0 stands both for no active window and for a window manager that does not publish one.
    return active && !active->empty() ? (*active)[0] : 0;
}

// Copies an area of the root window, so it gets what the screen shows there, including other
// windows on top. The picture is empty when the area lies off the screen or the pixel format is
// not handled; otherwise it may be smaller than asked, as it is clipped first.
Screenshot XSession::capture(XRect area)
{
    // The server rejects an image request that reaches beyond the screen, hence the clipping. An
    // area from x -10 with width 100 becomes 0 to 90, and pixel 0 of the result is then no longer
    // the area's own left edge.
    const int x0 = std::max(area.x, 0);
    const int y0 = std::max(area.y, 0);
    const int x1 = std::min(area.x + area.width, screenWidth_);
    const int y1 = std::min(area.y + area.height, screenHeight_);
    if (x1 <= x0 || y1 <= y0)
        return {};
    const int width = x1 - x0;
    const int height = y1 - y0;

    auto image = ask<xcb_get_image_reply_t>(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(x0), int16_t(y0),
                      uint16_t(width), uint16_t(height), ~0u),
        xcb_get_image_reply);
    if (!image)
        return {};

    const xcb_setup_t* setup = xcb_get_setup(connection_);
    // The size of a pixel in memory depends on the depth and is announced by the server; depth 24
    // commonly takes 32 bits.
    int bitsPerPixel = 0;
    int scanlinePad = 0;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == image->depth) {
            bitsPerPixel = it.data->bits_per_pixel;
            scanlinePad = it.data->scanline_pad;
        }
    }
    // The root visual's masks say where red, green and blue sit in a pixel.
    const xcb_visualtype_t* visual = nullptr;
    for (auto s = xcb_setup_roots_iterator(setup); s.rem && !visual; xcb_screen_next(&s))
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem && !visual; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == image->visual) {
                    visual = v.data;
                    break;
                }
    if (!visual || (bitsPerPixel != 24 && bitsPerPixel != 32) || scanlinePad == 0)
        return {};

    const int bytesPerPixel = bitsPerPixel / 8;
    // Rows are padded to a multiple of scanlinePad bits. Five pixels of 24 bits make 120 bits;
    // with a pad of 32 that rounds up to 128, or 16 bytes a row instead of 15.
    const int stride = ((width * bitsPerPixel + scanlinePad - 1) / scanlinePad) * scanlinePad / 8;
    const uint8_t* data = xcb_get_image_data(image.p);
    // Checked before the loops, which read stride * height bytes without looking again.
    if (xcb_get_image_data_length(image.p) < stride * height)
        return {};
    const bool lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    // Extracts one colour and scales it to 0 to 255. For a 10-bit mask 0x3ff00000 the shift is 20
    // and max is 1023, so a raw 512 becomes 512 * 255 / 1023 = 127. An empty mask returns early,
    // as the search for its lowest bit would never end.
    auto channel = [](uint32_t pixel, uint32_t mask) {
        if (!mask)
            return uint8_t(0);
        int shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        const uint32_t max = mask >> shift;
        return uint8_t(((pixel & mask) >> shift) * 255 / max);
    };

    Screenshot shot;
    shot.width = width;
    shot.height = height;
    shot.pixels.reserve(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = data + size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = row + x * bytesPerPixel;
            uint32_t pixel = 0;
            for (int i = 0; i < bytesPerPixel; ++i) {
                // Assembles the pixel by the server's byte order, not this machine's. Bytes 56 34
                // 12 00 sent low byte first and 00 12 34 56 sent high byte first both give
                // 0x00123456.
                const int shift = lsbFirst ? 8 * i : 8 * (bytesPerPixel - 1 - i);
                pixel |= uint32_t(p[i]) << shift;
            }
            shot.pixels.push_back({channel(pixel, visual->red_mask), channel(pixel, visual->green_mask),
                                   channel(pixel, visual->blue_mask)});
        }
    }
    return shot;
}

// Covers the client area without its frame. Whatever lies over the window is in the picture, so
// raise the window first if its own content matters.
Screenshot XSession::captureWindow(WindowId w)
{
    auto g = clientGeometry(w);
    return g ? capture(*g) : Screenshot{};
}

// Clears the window and then, recursively, every window inside it, since clearing a parent leaves
// its children's pixels alone. A window that vanishes on the way makes the result false, with the
// ones before it already cleared.
bool XSession::clearToBackground(WindowId w)
{
    // Without exposures: nobody is asked to draw again.
    const xcb_void_cookie_t cookie = xcb_clear_area_checked(connection_, 0, w, 0, 0, 0, 0);
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    std::free(error);
    if (error)
        return false;
    auto tree = ask<xcb_query_tree_reply_t>(connection_, xcb_query_tree(connection_, w), xcb_query_tree_reply);
    if (!tree)
        return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.p);
    const int count = xcb_query_tree_children_length(tree.p);
    for (int i = 0; i < count; ++i)
        if (!clearToBackground(children[i]))
            return false;
    return true;
}

// Sends a client message about `w` to the root window, where the window manager listens. True
// means that the server accepted the event, not that the window manager obeyed or even exists.
bool XSession::sendRootMessage(WindowId w, const std::string& type, const uint32_t (&data)[5])
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = atom(type);
    std::memcpy(event.data.data32, data, sizeof data);
    // A window manager selects both of these event masks on the root window; the event reaches
    // just the clients that selected one of them.
    const xcb_void_cookie_t cookie = xcb_send_event_checked(
        connection_, 0, root_,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&event));
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    std::free(error);
    return error == nullptr;
}

bool XSession::requestClose(WindowId w)
{
    // The time comes before the source here, while _NET_ACTIVE_WINDOW below has the two the other
    // way round.
    return sendRootMessage(w, "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, kSourcePager, 0, 0, 0});
}

bool XSession::requestActivate(WindowId w)
{
    return sendRootMessage(w, "_NET_ACTIVE_WINDOW", {kSourcePager, XCB_CURRENT_TIME, 0, 0, 0});
}

// Takes a centre pixel that differs from a default Rgb as proof of a drawn frame. Content whose
// middle has exactly that colour would wait until the timeout.
bool XSession::waitUntilShowingAFrame(WindowId w, Duration timeout)
{
    return waitUntil([&] {
        if (!isViewable(w) || !frameExtents(w))
            return false;
        const Screenshot shot = captureWindow(w);
        return !shot.empty() && shot.at(shot.width / 2, shot.height / 2) != Rgb{};
    }, timeout);
}

bool XSession::requestState(WindowId w, bool add, const std::string& state,
                            const std::string& second)
{
    constexpr uint32_t kRemove = 0;
    constexpr uint32_t kAdd = 1;
    // One message can change two states together, which avoids a moment with only one of them set;
    // 0 in the third field means there is no second.
    return sendRootMessage(w, "_NET_WM_STATE",
                           {add ? kAdd : kRemove, atom(state), second.empty() ? 0 : atom(second),
                            kSourcePager, 0});
}

bool XSession::requestMaximized(WindowId w, bool maximized)
{
    // A window is maximized only when both directions are, so both travel in one message.
    return requestState(w, maximized, "_NET_WM_STATE_MAXIMIZED_VERT",
                        "_NET_WM_STATE_MAXIMIZED_HORZ");
}

bool XSession::requestMinimize(WindowId w)
{
    constexpr uint32_t kIconicState = 3;
    return sendRootMessage(w, "WM_CHANGE_STATE", {kIconicState, 0, 0, 0, 0});
}

// Gives the states by name, as they are easier to compare in a test than atoms. An empty list
// means no states or no such property.
std::vector<std::string> XSession::states(WindowId w)
{
    std::vector<std::string> names;
    const auto atoms = cardinals(w, "_NET_WM_STATE", XCB_ATOM_ATOM);
    if (!atoms)
        return names;
    for (const uint32_t a : *atoms) {
        auto reply = ask<xcb_get_atom_name_reply_t>(connection_, xcb_get_atom_name(connection_, a),
                                                    xcb_get_atom_name_reply);
        if (reply)
            names.emplace_back(xcb_get_atom_name_name(reply.p),
                               size_t(xcb_get_atom_name_name_length(reply.p)));
    }
    return names;
}

bool XSession::requestMove(WindowId w, int x, int y)
{
    // Static gravity: (x, y) is where the client area's corner goes, as Qt
    // itself asks for its windows.
    constexpr uint32_t kStatic = 10;
    constexpr uint32_t kMoveXY = (1u << 8) | (1u << 9);
    constexpr uint32_t kFromPager = kSourcePager << 12;
    // The first field packs gravity, the fields in use and the source: 10, bits 8 and 9 for x and
    // y, and 2 << 12 make 0x230a. Width and height are ignored without their bits. A negative
    // coordinate keeps its bit pattern in the conversion.
    return sendRootMessage(w, "_NET_MOVERESIZE_WINDOW",
                           {kStatic | kMoveXY | kFromPager, uint32_t(x), uint32_t(y), 0, 0});
}

bool XSession::requestResize(WindowId w, int width, int height)
{
    // As a pager asks it (a user's resize), the top-left corner kept.
    constexpr uint32_t kNorthWest = 1;
    constexpr uint32_t kResize = (1u << 10) | (1u << 11);
    constexpr uint32_t kFromPager = kSourcePager << 12;
    // Here bits 10 and 11 mark width and height as used, which makes 0x2c01; the zeros for x and y
    // are not a position.
    return sendRootMessage(w, "_NET_MOVERESIZE_WINDOW",
                           {kNorthWest | kResize | kFromPager, 0, 0, uint32_t(width), uint32_t(height)});
}

bool XSession::activate(WindowId w, Duration timeout)
{
    // The window manager may announce the window active before the client
    // has taken the keyboard focus; keys typed in between go elsewhere.
    const auto hasFocus = [&] {
        auto focus = ask<xcb_get_input_focus_reply_t>(
            connection_, xcb_get_input_focus(connection_), xcb_get_input_focus_reply);
        return activeWindow() == w && focus && focus->focus == w;
    };
    if (hasFocus())
        return true;
    // No second request when the window is already active and only the focus lags behind; the wait
    // below covers that case.
    if (activeWindow() != w && !requestActivate(w))
        return false;
    return waitUntil(hasFocus, timeout);
}

// The keys go to whichever window has the focus, which is why the window is activated first and
// nothing is typed if that fails. True means that xdotool succeeded, not that the application has
// handled the keys.
bool XSession::sendKeys(WindowId w, const std::vector<std::string>& keys)
{
    if (!activate(w))
        return false;
    std::vector<std::string> argv{"xdotool", "key", "--clearmodifiers"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    EnvChanges env;
    // Points xdotool at this session's server; with no name given both use the inherited $DISPLAY.
    if (!display_.empty())
        env["DISPLAY"] = display_;
    return runCommand(argv, 10s, env).status.success();
}

// Brings up the server, the monitors and the window manager in that order, as each needs the one
// before. A failing step fills `error` and returns nullptr, and the destructor then ends whatever
// had been started.
std::unique_ptr<PrivateDisplay> PrivateDisplay::start(int width, int height, const std::vector<Monitor>& monitors,
                                                      std::string& error,
                                                      const std::vector<std::string>& serverArguments)
{
    std::unique_ptr<PrivateDisplay> d(new PrivateDisplay);
    // -displayfd picks a free display number and writes it once the server
    // accepts connections. -noreset keeps the monitors below when the last
    // client disconnects.
    std::vector<std::string> argv{"Xvfb", "-displayfd", "1", "-screen", "0",
                                  std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
                                  "-noreset"};
    argv.insert(argv.end(), serverArguments.begin(), serverArguments.end());
    d->server_ = Child::spawn(argv);
    // The server writes its number to descriptor 1, the pipe that Child collects. Waiting for the
    // line break ensures that the number is complete.
    if (!d->server_ || !d->server_->waitForOutput("\n", 30s)) {
        error = "Xvfb did not start: " + (d->server_ ? d->server_->errorOutput() : std::string("no Xvfb"));
        return nullptr;
    }
    const std::string number = d->server_->output();
    // An output of "99" and a line break gives the display name ":99".
    d->name_ = ":" + number.substr(0, number.find('\n'));

    for (size_t i = 0; i < monitors.size(); ++i) {
        const Monitor& m = monitors[i];
        // Sizes in millimetres as at 96 dots per inch. Xvfb's one output is
        // called "screen"; the first monitor takes it, so that the server's
        // own monitor for that output (the whole screen) is not listed too.
        const auto mm = [](int pixels) { return std::to_string(pixels * 254 / 960); };
        // For a 1920x1080 monitor to the right of another of the same size this gives
        // "1920/508x1080/285+1920+0", the millimetres rounded down.
        const std::string geometry = std::to_string(m.area.width) + "/" + mm(m.area.width) + "x"
                                     + std::to_string(m.area.height) + "/" + mm(m.area.height) + "+"
                                     + std::to_string(m.area.x) + "+" + std::to_string(m.area.y);
        const CommandResult set = runCommand(
            {"xrandr", "--setmonitor", (i == 0 ? "*" : "") + m.name, geometry, i == 0 ? "screen" : "none"}, 10s,
            d->environment());
        if (!set.status.success()) {
            error = "xrandr --setmonitor " + m.name + ": " + set.status.describe() + " " + set.err;
            return nullptr;
        }
    }
    if (!monitors.empty()) {
        const CommandResult list = runCommand({"xrandr", "--listmonitors"}, 10s, d->environment());
        // rfind with position 0 matches only at the very start, and the line break keeps a count
        // of 1 from matching 10.
        if (list.out.rfind("Monitors: " + std::to_string(monitors.size()) + "\n", 0) != 0) {
            error = "the server lists other monitors than asked for:\n" + list.out + list.err;
            return nullptr;
        }
    }

    d->windowManager_ = Child::spawn({"openbox", "--sm-disable"}, d->environment());
    auto x = XSession::connect(d->name_);
    // A running process is not enough: requests sent before the window manager has announced
    // itself would go unanswered.
    if (!d->windowManager_ || !x || !waitUntil([&] { return x->windowManagerRunning(); }, 30s)) {
        error = "openbox did not start: " + (d->windowManager_ ? d->windowManager_->errorOutput() : std::string());
        return nullptr;
    }
    return d;
}

PrivateDisplay::~PrivateDisplay()
{
    // The window manager first: it is a client of the server.
    if (windowManager_)
        windowManager_->terminate();
    if (server_)
        server_->terminate();
}

// Asks the clipboard of $DISPLAY through a separate process, so the owner is asked by another
// client even when it lives in this one. The bytes come back as xclip printed them.
std::optional<std::string> readClipboard(const std::string& target, Duration timeout)
{
    CommandResult r = runCommand({"xclip", "-o", "-selection", "clipboard", "-t", target}, timeout);
    if (!r.status.success())
        return std::nullopt;
    return r.out;
}

} // namespace zarvel::xtest
