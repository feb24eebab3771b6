#pragma once

#include "platform/instance/instance_channel.h"
#include "platform/system/url.h"

#include <vector>

namespace zarvel::platform {

// What the application answers to the platform; every call is on the main thread.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // Before anything is opened; no window exists yet.
    virtual void applicationWillFinishLaunching() {}
    // The files the desktop asks to open, in the order given.
    virtual void openUrls(const std::vector<Url>& urls) = 0;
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
// requests. Returns the exit status when the loop ends: after the last window
// has closed, if the delegate says so, or on quit().
int runInstance(ClaimResult claim, ApplicationDelegate& delegate);

// Brings the application to the front, even when another one is active.
void activateApplication();

// Ends the event loop.
void quit();

// The desktop's alert sound.
void beep();

} // namespace zarvel::platform
