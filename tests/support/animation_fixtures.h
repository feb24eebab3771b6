#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarvel::test {

// The colour of frame i of an animation made by writeAnimation, 0xRRGGBB.
uint32_t frameColour(int index);

// Writes a GIF of `frames` full frames of width x height, frame i filled with
// frameColour(i), each with the given delay; returns its path.
std::string writeAnimation(const std::string& name, int frames, int delayCentiseconds,
                           int width = 8, int height = 6);

} // namespace zarvel::test
