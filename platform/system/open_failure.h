#pragma once

#include <string>

namespace zarvel::platform {

// Why a file that was asked for did not open: 0 when it did, an errno value
// when the system refused it (ENOENT, EACCES, EMFILE, ENOMEM, ...), or one of
// the negative values below.
inline constexpr int kOpened = 0;
inline constexpr int kNotAGif = -1;
inline constexpr int kNotALocalFile = -2;

// The reason as a terminal shows it: "No such file or directory",
// "not a GIF file".
std::string describeOpenFailure(int reason);

// The line a launch writes to standard error for one file it named:
// "zarvel: missing.gif: No such file or directory\n".
std::string openFailureLine(const std::string& name, int reason);

} // namespace zarvel::platform
