/*
 * Turns argv into a CommandLine value and builds the texts for the terminal. The parser prints
 * nothing and ends nothing: it reports what was asked through the action and leaves the rest to
 * its caller. helpText begins with usageLine, so the synopsis is written in one place.
 */
#include "platform/instance/command_line.h"

#include <string_view>

#ifndef ZARVEL_VERSION
// Has to be a string literal, quotes included: versionText joins it to its neighbours by literal
// concatenation.
#define ZARVEL_VERSION "unknown"
#endif

namespace zarvel::platform {

// The first option met decides: "a.gif --help --version" gives Help, and the file already
// collected is dropped. With no arguments the result is Open with empty lists.
CommandLine parseCommandLine(int argc, const char* const* argv)
{
    CommandLine line;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (options && argument == "--") {
            // Only the first "--" is swallowed: in "-- -- --help" the second one and "--help" are
            // both files.
            options = false;
            continue;
        }
        // A lone "-" is a file name like any other.
        if (options && argument.size() > 1 && argument.front() == '-') {
            if (argument == "--help")
                return CommandLine{CommandLine::Action::Help, {}, {}, {}};
            if (argument == "--version")
                return CommandLine{CommandLine::Action::Version, {}, {}, {}};
            // The matches above are exact, so "-h" and "--help=x" end up here too.
            return CommandLine{CommandLine::Action::BadOption, {}, {}, std::string(argument)};
        }
        // Skipped before either list grows, so an empty argument leaves no gap between them.
        if (argument.empty())
            continue;
        // urls and names grow together: the same index means the same file in both.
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
    // usageLine returns a std::string, which is what lets + append the literals, already joined
    // into one.
    return usageLine(program)
        + "Shows each animated GIF in a window of its own, playing at the delays\n"
          "stored in the file; new windows wind edge to edge around the first.\n"
          "When Zarvel already runs on this display, the files open in it.\n"
          "\n"
          "  --help     show this help and exit\n"
          "  --version  show the version and exit\n"
          "  --         every argument after this is a file, even one starting with -\n"
          "\n"
          "Keys, acting on the active window; its right-click menu has them all:\n"
          "  Ctrl+O               open GIF files\n"
          "  Ctrl+W               close the window\n"
          "  Ctrl+Q               quit\n"
          "  Space                play or pause\n"
          "  Right, Left          next or previous GIF of the folder, or frame if paused\n"
          "  Home, End            paused: the first or the last frame\n"
          "  Ctrl+C               copy the GIF; paused: the frame on screen\n"
          "  Ctrl+G               rebuild the spiral\n"
          "  Ctrl+=, Ctrl++, +    zoom in, to the next whole multiple (+: keypad too)\n"
          "  Ctrl+-, -            zoom out (-: keypad too)\n"
          "  Ctrl+wheel           zoom in or out\n"
          "  Ctrl+0               back to the size the spiral fits the GIF to\n"
          "  F11, double-click    full screen, or back\n"
          "  Esc                  leave full screen\n"
          "  Ctrl+T               keep the window above others, or no longer\n"
          "  ], [                 play twice or half as fast (1/8x to 8x)\n"
          "  Backspace            play at the GIF's own speed\n"
          "\n"
          "ZARVEL_STATS=1 prints each window's frame rate about once a second.\n";
}

std::string versionText()
{
    return "zarvel " ZARVEL_VERSION "\n";
}

} // namespace zarvel::platform
