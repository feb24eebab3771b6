#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/gif_writer.h"

namespace zarvel::test {

// The colour of frame i of an animation made by writeAnimation, 0xRRGGBB.
uint32_t frameColour(int index);

// Writes a GIF of `frames` full frames of width x height, frame i filled with
// frameColour(i), each with the given delay; returns its path.
std::string writeAnimation(const std::string& name, int frames, int delayCentiseconds,
                           int width = 8, int height = 6);

// One frame of width x height pixels in random colours far apart, so any
// smoothing or shift of a pixel shows; the same seed gives the same picture.
GifSpec randomColours(int width, int height, unsigned seed);

// `frames` such pictures (seeds 1, 2, ...), each shown for the delay given:
// a file that compresses badly, larger than one read of it.
GifSpec randomAnimation(int width, int height, int frames, int delayCentiseconds);

} // namespace zarvel::test
