#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The block structure of a GIF file, found by walking block headers and
// sub-block lengths only: no LZW work. This is what makes counting frames
// cheap and lets any frame's data be found without decoding the ones before.
namespace zarvel::platform {

// The bytes of a GIF: an open file read at offsets, or bytes in memory.
// Reading the file where it lies, rather than holding all of it, keeps a
// source's memory to the frame at hand, and a file that shrinks underneath
// reads as one cut short.
class GifBytes {
public:
    // Absent when path cannot be opened as a regular file.
    static std::optional<GifBytes> openFile(const std::string& path);
    static GifBytes inMemory(std::vector<uint8_t> bytes);

    GifBytes(GifBytes&& other) noexcept;
    GifBytes& operator=(GifBytes&& other) noexcept;
    GifBytes(const GifBytes&) = delete;
    GifBytes& operator=(const GifBytes&) = delete;
    ~GifBytes();

    // Up to count bytes from offset into out; fewer at the end of the data.
    size_t read(uint64_t offset, uint8_t* out, size_t count) const;

private:
    GifBytes() = default;
    int fd_ = -1;
    std::vector<uint8_t> memory_;
};

// How a frame leaves its rectangle before the next frame is drawn.
enum class GifDisposal : uint8_t {
    keep,               // 0 (unspecified) and 1: leave the pixels drawn
    restoreBackground,  // 2: clear the rectangle to transparent, as browsers do,
                        //    not to the background colour the header names
    restorePrevious,    // 3, and 4 which some encoders wrote for it from an
                        //    early draft: put back what was there before
};

struct GifFrameInfo {
    uint64_t paletteOffset = 0;  // local colour table, when paletteEntries > 0
    uint64_t dataOffset = 0;     // first sub-block of the frame's LZW data
    uint64_t dataEnd = 0;        // past the block terminator, or the end of the data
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
    std::vector<uint8_t> globalPalette; // RGB triples; empty when there is none
    std::vector<GifFrameInfo> frames;
};

// Largest logical screen or frame that is decoded, in pixels: 2^26, an
// 8192 x 8192 square, which other decoders open too. One picture this size
// is 256 MiB, and a window holds at most three; larger claims are nearly
// always damage, and honouring them would let a few bytes of header ask for
// gigabytes.
constexpr uint64_t kMaxFramePixels = uint64_t{1} << 26;

// The layout of the GIF in bytes, or absent when it does not start with "GIF8"
// and a complete logical screen descriptor (with its global colour table).
// The frame list ends at the trailer, at the first byte that starts no known
// block, at the first frame over kMaxFramePixels, or where the data runs out;
// a frame cut inside its LZW data is kept, since its first rows can be shown.
std::optional<GifLayout> scanGif(const GifBytes& bytes);

// The frame's LZW bytes (its sub-blocks without their length bytes) into out,
// which is resized to them, reading no more than maxBytes of the file.
void readLzwData(const GifBytes& bytes, const GifFrameInfo& frame, uint64_t maxBytes, std::vector<uint8_t>& out);

} // namespace zarvel::platform
