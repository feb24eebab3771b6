#pragma once

#include <cstdint>
#include <string>

// A GIF large enough that opening it scans only its first frames, with its
// data in sub-blocks of one byte, slow to scan: the rest is still being
// scanned well after frame 0 is shown.
namespace zarvel::test {

// Writes `frames` frames of width x height pixels of noise, each with a
// solid block in its middle (and its top-left pixel) of frameColour(i), over
// several slices of the scan (frames at most 15, each its own colour); frame 0 stays `firstDelayCentiseconds`, the
// others `delayCentiseconds`. Returns its path.
std::string writeScannedOnGif(const std::string& name, int frames, int width, int height,
                              int firstDelayCentiseconds, int delayCentiseconds);

} // namespace zarvel::test
