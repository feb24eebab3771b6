#pragma once

#include <string>

namespace zarvel::platform {

// Why a file that was asked for did not open: 0 when it did, an errno value
// when the system refused it (ENOENT, EACCES, EMFILE, ENOMEM, ...), or one of
// the negative values below.
inline constexpr int kOpened = 0;
inline constexpr int kNotAGif = -1;
inline constexpr int kNotALocalFile = -2;
// A GIF by its signature that cannot be shown: a header cut short or with a
// side of 0, or a screen descriptor or colour table cut short.
inline constexpr int kDamagedGif = -3;
inline constexpr int kNotARegularFile = -4;  // a FIFO, socket or device
inline constexpr int kTooLarge = -5;         // a screen over the pixel budget
// No image to show: none at all, or a first one over the pixel budget or cut short.
inline constexpr int kNoPicture = -6;
inline constexpr int kNoColourTable = -7;    // none for the first image

// The reason as a terminal shows it: "No such file or directory",
// "not a GIF file", "damaged GIF file: no picture in it".
std::string describeOpenFailure(int reason);

// The line a launch writes to standard error for one file it named:
// "zarvel: missing.gif: No such file or directory\n".
std::string openFailureLine(const std::string& name, int reason);

} // namespace zarvel::platform
