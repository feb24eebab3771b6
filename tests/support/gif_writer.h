#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes GIF fixtures for tests: every field spelled out, so a test can state
// exactly what a file holds, including the damage it is about.
namespace zarvel::test {

struct GifFrameSpec {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indices;     // width * height, top row first
    std::vector<uint32_t> palette;    // local colour table, 0xRRGGBB; empty: none
    bool control = true;              // write a Graphic Control Extension
    int delayCentiseconds = 10;
    int transparentIndex = -1;        // -1: none
    int disposal = 0;                 // 0 to 7, as stored
    bool interlaced = false;
    int minCodeSize = 0;              // 0: from the colour table size
};

struct GifSpec {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> globalPalette; // empty: no global colour table
    std::vector<GifFrameSpec> frames;
    bool trailer = true;
};

// The bytes of spec, LZW-compressed by this helper's own encoder (a full
// dictionary encoder that lets the table fill without a clear, as many
// encoders do). Colour tables are padded to a power of two with black.
std::vector<uint8_t> encodeGif(const GifSpec& spec);

// The same picture data written through giflib's encoder, an independent
// implementation to check the decoder against. Frames need a colour table
// (global or local) and indices below its size.
std::vector<uint8_t> encodeGifWithGiflib(const GifSpec& spec);

// Writes bytes to a fresh file under the test's temporary folder; returns its path.
std::string writeTempFile(const std::string& name, const std::vector<uint8_t>& bytes);

// A one-frame spec of size w x h filled with colour index 0 of a two-colour table.
GifSpec solidGif(int width, int height, uint32_t colour);

} // namespace zarvel::test
