#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The block structure of a GIF file, found by walking block headers and
// sub-block lengths only: no LZW work. This is what makes counting frames
// cheap and lets any frame's data be found without decoding the ones before.
namespace zarvel::platform {

// How a frame leaves its rectangle before the next frame is drawn.
enum class GifDisposal : uint8_t {
    keep,               // 0 (unspecified) and 1: leave the pixels drawn
    restoreBackground,  // 2: clear the rectangle to transparent, as browsers do,
                        //    not to the background colour the header names
    restorePrevious,    // 3, and 4 which some encoders wrote for it from an
                        //    early draft: put back what was there before
};

struct GifFrameInfo {
    size_t dataOffset = 0;       // first sub-block of the frame's LZW data
    uint32_t paletteOffset = 0;  // local colour table, 0 when the global one is used
    uint16_t paletteEntries = 0; // entries of the local table, 0 when none
    uint16_t left = 0, top = 0, width = 0, height = 0;
    int16_t transparentIndex = -1; // -1: no transparency
    uint16_t delayCentiseconds = 0;
    bool hasDelay = false;        // a Graphic Control Extension preceded the frame
    bool interlaced = false;
    GifDisposal disposal = GifDisposal::keep;
    uint8_t minCodeSize = 0;
};

struct GifLayout {
    uint16_t screenWidth = 0;
    uint16_t screenHeight = 0;
    uint32_t globalPaletteOffset = 0; // 0 when there is no global colour table
    uint16_t globalPaletteEntries = 0;
    std::vector<GifFrameInfo> frames;
};

// Largest frame that is decoded, in pixels: 2^24, a 4096 x 4096 square or a
// little over two 4K UHD screens. One buffer this size in RGBA is 64 MiB, and a
// window holds a few of them; larger claims are nearly always damage, and
// honouring them would let a few bytes of header ask for gigabytes.
constexpr uint64_t kMaxFramePixels = uint64_t{1} << 24;

// The layout of data, or absent when it does not start with a GIF header and
// a complete logical screen descriptor (with its global colour table). The
// frame list ends at the trailer, at the first byte that starts no known
// block, at the first frame over kMaxFramePixels, or where the data runs out;
// a frame cut inside its LZW data is kept, since its first rows can be shown.
std::optional<GifLayout> scanGif(std::span<const uint8_t> data);

// Appends the frame's LZW bytes (its sub-blocks without their length bytes) to
// out, stopping at the block terminator or the end of data.
void gatherLzwData(std::span<const uint8_t> data, size_t dataOffset, std::vector<uint8_t>& out);

} // namespace zarvel::platform
