/*
 * Turns the argument vector into one CommandLine and builds the terminal texts. Arguments are read
 * left to right, and the first help, version or unknown option ends the parse with a result that
 * holds no files, even if some came before it. The help text begins with the usage line, so the
 * two stay in step.
 */
#include "platform/instance/command_line.h"

#include <string_view>

#ifndef ZARVEL_VERSION
#define ZARVEL_VERSION "unknown"
#endif

namespace zarvel::platform {

CommandLine parseCommandLine(int argc, const char* const* argv)
{
    CommandLine line;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (options && argument == "--") {
            // Only the first "--" is dropped: "a.gif -- -- -b.gif" gives three files, "a.gif",
            // "--" and "-b.gif".
            options = false;
            continue;
        }
        // A lone "-" is a file name like any other.
        if (options && argument.size() > 1 && argument.front() == '-') {
            if (argument == "--help")
                return CommandLine{CommandLine::Action::Help, {}, {}, {}};
            if (argument == "--version")
                return CommandLine{CommandLine::Action::Version, {}, {}, {}};
            return CommandLine{CommandLine::Action::BadOption, {}, {}, std::string(argument)};
        }
        // An empty argument adds to neither list, so urls[i] and names[i] keep describing the same
        // file.
        if (argument.empty())
            continue;
        line.urls.push_back(Url::fromArgument(argument).absolute());
        line.names.emplace_back(argument);
    }
    return line;
}

std::string usageLine(const std::string& program)
{
    return "Usage: " + program + " [--help | --version] [--] [FILE.gif | file:///FILE.gif ...]\n";
}

std::string helpText(const std::string& program)
{
    return usageLine(program)
        + "Shows each animated GIF in a window of its own, playing at the delays\n"
          "stored in the file; new windows wind edge to edge around the first.\n"
          "When Zarvel already runs on this display, the files open in it.\n"
          "\n"
          "  --help     show this help and exit\n"
          "  --version  show the version and exit\n"
          "  --         every argument after this is a file, even one starting with -\n"
          "\n"
          "ZARVEL_STATS=1 prints each window's frame rate about once a second.\n";
}

std::string versionText()
{
    // ZARVEL_VERSION must be a string literal, as it is joined to its neighbours at compile time.
    return "zarvel " ZARVEL_VERSION "\n";
}

} // namespace zarvel::platform
