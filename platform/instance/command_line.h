#pragma once

#include "platform/system/url.h"

#include <string>
#include <vector>

namespace zarvel::platform {

// What a command line asks for. Only --help and --version are options; every
// other argument is a file to open, a path or a file:// URI, and "--" ends the
// options so that files named like options can be given too.
struct CommandLine {
    enum class Action { Open, Help, Version, BadOption };
    Action action = Action::Open;
    // For Open: the files in the order given, relative paths made absolute
    // against the current directory, bytes kept as they are; a location that
    // is no local file stays in the list (Url::elsewhere) and fails to open.
    std::vector<Url> urls;
    // Each file as the user wrote it, for messages about it.
    std::vector<std::string> names;
    // For BadOption: the argument that is not an option we know.
    std::string badOption;
};

CommandLine parseCommandLine(int argc, const char* const* argv);

// Texts for the terminal, each ending in a newline.
std::string helpText(const std::string& program);
std::string versionText();
std::string usageLine(const std::string& program);

} // namespace zarvel::platform
