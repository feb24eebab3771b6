#pragma once

#include "platform/url.h"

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

// Runs the application. The command line is read here and never by Qt:
// --help and --version print and return 0, another option prints the usage
// and returns 2, and every other argument is a file (see command_line.h).
// When this user's Zarvel already runs on the display, the files (or, with
// none, a request to show its windows) go to it and this returns 0 at once.
// Otherwise this process is the instance: once the event loop runs, the
// delegate hears, in order, will-finish-launching, the open request for the
// files given at start and did-finish-launching, and later launches' files
// arrive as further open requests. Returns the exit status when the loop
// ends: after the last window has closed, if the delegate says so, or on quit().
int runApplication(int argc, char** argv, ApplicationDelegate& delegate);

// Brings the application to the front, even when another one is active.
void activateApplication();

// Ends the event loop.
void quit();

// The desktop's alert sound.
void beep();

} // namespace zarvel::platform
