#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QImage;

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
    int minCodeSize = -1;             // -1: from the colour table size
    // When set, written as the frame's LZW data instead of encoding indices:
    // for damaged data (invalid codes, missing or extra pixels).
    std::optional<std::vector<uint8_t>> rawData;
};

struct GifSpec {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> globalPalette; // empty: no global colour table
    std::vector<GifFrameSpec> frames;
    bool trailer = true;
    // Longest sub-block of image data: 255, as encoders write; shorter ones
    // make a file whose block scan takes longer.
    int subBlockBytes = 255;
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

// The LZW data encodeGif writes for these indices (its sub-blocks not yet
// split): for feeding the LZW stage directly.
std::vector<uint8_t> encodeLzw(const std::vector<uint8_t>& indices, int minCodeSize);

// Packs LZW codes of the given widths, least significant bit first, as GIF
// stores them: for writing exact damaged data by hand.
std::vector<uint8_t> packCodes(const std::vector<std::pair<int, int>>& codesAndWidths);

// Fixtures drawn in letters: R G B W K Y C are colour indices 0 to 6 of
// kLetterPalette, '.' is index 7, made transparent when a frame uses it.
// Pictures read back the same way, '.' for a fully transparent pixel and '?'
// for anything else; rows are joined with '|'.
extern const std::vector<uint32_t> kLetterPalette;
GifFrameSpec letterFrame(int left, int top, int width, const std::string& rows, int disposal = 0);
// A GIF of these frames over a screen of width x height, in kLetterPalette.
GifSpec letterGif(int width, int height, std::vector<GifFrameSpec> frames);
std::string letters(const QImage& picture);

// A one-frame spec of size w x h filled with colour index 0 of a two-colour table.
GifSpec solidGif(int width, int height, uint32_t colour);

} // namespace zarvel::test
