#include "platform/instance/launch.h"

#include "platform/instance/command_line.h"
#include "platform/system/descriptor_limit.h"
#include "platform/system/open_failure.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zarvel::platform {

namespace {

std::string programName(int argc, char** argv)
{
    if (argc < 1 || !argv[0] || !*argv[0])
        return "zarvel";
    const std::string path = argv[0];
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Wayland forbids clients to place their windows, and placement is what this
// application is about: ask for X11 (XWayland) unless the user chose. Before
// the channel's name is worked out, which depends on the display.
void preferX11()
{
    if (environment("QT_QPA_PLATFORM").empty() && !environment("WAYLAND_DISPLAY").empty())
        setenv("QT_QPA_PLATFORM", "xcb", 1);
}

// The desktop's token for this launch: X11 startup notification, else a
// Wayland activation token.
std::string activationToken()
{
    std::string token = environment("DESKTOP_STARTUP_ID");
    return token.empty() ? environment("XDG_ACTIVATION_TOKEN") : token;
}

ClaimResult claimInstance(const LaunchRequest& request)
{
    const auto directory = instanceDirectory();
    if (!directory) {
        ClaimResult alone;
        alone.urls = request.urls;
        alone.results.assign(request.urls.size(), ClaimResult::kLeftToUs);
        return alone;
    }
    return claimOrForward(channelPaths(*directory, environment("DISPLAY")), request);
}

// Windows go to the X display: without one named there is nothing to show
// them on, nor an instance to hand files to. Said before anything is made.
bool lacksDisplay()
{
    const std::string platform = environment("QT_QPA_PLATFORM");
    return (platform.empty() || platform.starts_with("xcb")) && environment("DISPLAY").empty();
}

// The files the running instance reported as not opened, each named as the
// user wrote it; the names of those left to this process go with the claim.
void reportFiles(const CommandLine& line, ClaimResult& claim)
{
    for (size_t i = 0; i < claim.results.size() && i < line.names.size(); ++i) {
        const int result = claim.results[i];
        if (result == ClaimResult::kLeftToUs) {
            claim.names.push_back(line.names[i]);
        } else if (result != kOpened) {
            claim.failedElsewhere = true;
            std::fputs(openFailureLine(line.names[i], result).c_str(), stderr);
        }
    }
}

} // namespace

Launch startLaunch(int argc, char** argv)
{
    const std::string program = programName(argc, argv);
    const CommandLine line = parseCommandLine(argc, argv);
    Launch launch;
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(helpText(program).c_str(), stdout);
        launch.finished = true;
        return launch;
    case CommandLine::Action::Version:
        std::fputs(versionText().c_str(), stdout);
        launch.finished = true;
        return launch;
    case CommandLine::Action::BadOption:
        std::fprintf(stderr, "%s: unknown option '%s'\n%s", program.c_str(), line.badOption.c_str(),
                     usageLine(program).c_str());
        launch.finished = true;
        launch.status = 2;
        return launch;
    case CommandLine::Action::Open:
        break;
    }

    preferX11();
    if (lacksDisplay()) {
        std::fputs("zarvel: cannot open display: DISPLAY is not set\n", stderr);
        launch.finished = true;
        launch.status = 1;
        return launch;
    }
    // Hundreds of windows each keep their GIF file open.
    raiseDescriptorLimit();
    launch.claim = claimInstance(LaunchRequest{activationToken(), line.urls});
    reportFiles(line, launch.claim);
    launch.finished = launch.claim.outcome == ClaimResult::Outcome::Forwarded;
    if (launch.finished && launch.claim.failedElsewhere)
        launch.status = 1;
    return launch;
}

} // namespace zarvel::platform
