#pragma once

#include "platform/x11/geometry.h"

#include <optional>
#include <string>

namespace zarvel {

// The logical screen size of the GIF at path, from its first ten bytes: the
// bytes "GIF8", then width and height as little-endian 16-bit numbers at
// offsets 6 and 8, neither 0, with no more pixels than a frame may have
// (platform::kMaxFramePixels). Absent for anything else, including a file that
// is not a regular file (refused without opening it for a blocking read). It
// never reads past byte 10 and leaves no descriptor open.
std::optional<Size> readGifSize(const std::string& path);

// Why readGifSize gave nothing for path, as an open-failure reason
// (platform/system/open_failure.h): the system's error when the file cannot
// be opened, else platform::kNotAGif.
int gifProbeFailure(const std::string& path);

} // namespace zarvel
