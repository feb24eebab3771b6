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

// Whether the file at path can be shown, told before a window commits to it:
// the header as readGifSize reads it, then the blocks up to the first image's
// descriptor (extensions are passed over, no image data is read), which must
// exist, fit the pixel budget and have a colour table, its own or the
// file's.
struct GifProbe {
    std::optional<Size> size;  // the logical screen; present exactly when problem is 0
    // 0, or why not as an open-failure reason (platform/system/open_failure.h):
    // the system's error when the file cannot be opened, kNotARegularFile,
    // kNotAGif, kDamagedGif, kTooLarge, kNoPicture or kNoColourTable.
    int problem = 0;
};
GifProbe probeGif(const std::string& path);

} // namespace zarvel
