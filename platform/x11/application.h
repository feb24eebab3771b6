#pragma once

#include "platform/instance/instance_channel.h"
#include "platform/system/url.h"

#include <functional>
#include <vector>

namespace zarvel::platform {

// What became of each file of an open request, in order: platform::kOpened
// or the reason it did not open (platform/system/open_failure.h).
using OpenResults = std::vector<int>;
using OpenDone = std::function<void(const OpenResults&)>;

// What the application answers to the platform; every call is on the main thread.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // Before anything is opened; no window exists yet.
    virtual void applicationWillFinishLaunching() {}
    // The files the desktop asks to open, in the order given; `done` hears
    // what became of each once all have been tried (later, when there are
    // many).
    virtual void openUrls(const std::vector<Url>& urls, OpenDone done) = 0;
    // Once the files given at start have been handed over.
    virtual void applicationDidFinishLaunching() {}
    virtual bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    // The event loop has ended; windows must be let go of now, while the
    // toolkit still exists.
    virtual void applicationWillTerminate() {}
};

// Runs this process as the instance a launch claimed (see launch.h), or alone
// without a channel: once the event loop runs, the delegate hears, in order,
// will-finish-launching, the open request for the claim's files and
// did-finish-launching, and later launches' files arrive as further open
// requests. Files that do not open are named on standard error, those of
// this process's own launch here, those of a later launch on that launch's.
// Returns the exit status when the loop ends (after the last window has
// closed, if the delegate says so, or on quit()): 1 when one of the launch's
// own files did not open. Returns 1 at once, with a line on standard error
// and the claim given up, when there is no display to show windows on.
int runInstance(ClaimResult claim, ApplicationDelegate& delegate);

// Brings the application to the front, even when another one is active.
void activateApplication();

// Ends the event loop.
void quit();

// The desktop's alert sound.
void beep();

} // namespace zarvel::platform
