#pragma once

#include "platform/gif/gif_lzw.h"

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
// Reading a large file where it lies, rather than holding all of it, keeps a
// source's memory to the frame at hand, and a file that shrinks underneath
// reads as one cut short.
class GifBytes {
public:
    // Absent when path cannot be opened as a regular file. Files of at most
    // kWholeFileBytes are read whole and closed; larger ones are read where
    // they lie.
    static std::optional<GifBytes> openFile(const std::string& path);
    static constexpr size_t kWholeFileBytes = size_t{64} << 10;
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

// What the block scan keeps of each frame: where its image descriptor lies
// and what comes from outside it (the Graphic Control Extension) or is needed
// for every frame at once (whether it draws anything, whether it covers the
// screen). The rest is read again from the descriptor when the frame is drawn.
struct GifFrameEntry {
    uint64_t descriptorOffset = 0;
    uint16_t delayCentiseconds = 0;
    bool hasDelay = false;         // a Graphic Control Extension preceded the frame
    int16_t transparentIndex = -1; // -1: no transparency
    GifDisposal disposal = GifDisposal::keep;
    bool drawsNothing = false;     // its rectangle misses the logical screen
    bool coversScreen = false;     // its rectangle covers the whole logical screen

    bool operator==(const GifFrameEntry&) const = default;
};

// The frames of a GIF, 9 bytes each, in blocks that are never moved once
// full: a file of millions of tiny frames costs less than the file, without
// the copies of a growing array. Files past 2^40 bytes are not described.
class GifFrameTable {
public:
    static constexpr uint64_t kMaxOffset = (uint64_t{1} << 40) - 1;
    static constexpr size_t kEntryBytes = 9;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    GifFrameEntry operator[](size_t index) const;
    void push_back(const GifFrameEntry& entry);
    // Bytes held, spare room included.
    size_t bytes() const;

private:
    static constexpr size_t kBlockShift = 16;
    static constexpr size_t kBlockEntries = size_t{1} << kBlockShift;
    std::vector<std::vector<uint8_t>> blocks_;
    size_t size_ = 0;
};

// A frame's full description: its table entry and its image descriptor.
struct GifFrameInfo : GifFrameEntry {
    uint64_t paletteOffset = 0;  // local colour table, when paletteEntries > 0
    uint64_t dataOffset = 0;     // first sub-block of the frame's LZW data
    uint16_t paletteEntries = 0; // entries of the local table, 0 when none
    uint16_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    uint8_t minCodeSize = 0;
};

struct GifLayout {
    uint16_t screenWidth = 0;
    uint16_t screenHeight = 0;
    std::vector<uint8_t> globalPalette; // RGB triples; empty when there is none
    GifFrameTable frames;
};

// Largest logical screen or frame that is decoded, in pixels: 2^26, an
// 8192 x 8192 square, which other decoders open too. One picture this size
// is 256 MiB, and a window holds at most three; larger claims are nearly
// always damage, and honouring them would let a few bytes of header ask for
// gigabytes.
constexpr uint64_t kMaxFramePixels = uint64_t{1} << 26;

// The block scan done a part at a time, so that the first frames can be drawn
// before a large file has been read through. Each call goes on from where the
// last stopped; the frames found in the end are the same as one whole scan's.
class GifScanner {
public:
    // Reads the header, the logical screen descriptor and the global colour
    // table into layout; absent when the bytes do not start with "GIF8" and a
    // complete descriptor (and table).
    static std::optional<GifScanner> start(const GifBytes& bytes, GifLayout& layout);

    // Adds frames to layout.frames until it holds `frames`, about maxBytes
    // more of the file have been passed over (a frame's data is passed over
    // whole), or the scan ends.
    void scan(const GifBytes& bytes, GifLayout& layout, uint64_t maxBytes, size_t frames);
    // The frame list ends at the trailer, at the first byte that starts no
    // known block, at the first frame over kMaxFramePixels, or where the data
    // runs out; a frame cut inside its LZW data is kept, since its first rows
    // can be shown.
    bool finished() const { return finished_; }
    // The next image the scan would add, with its descriptor and colour
    // table, found by passing over extensions only: no image data is read and
    // the scan does not move on. Absent where the frame list would end first.
    // Tells cheaply whether a file holds a picture at all.
    std::optional<GifFrameInfo> peekImage(const GifBytes& bytes);

private:
    GifScanner() = default;
    // The count bytes at pos (at most the window's size), or nullptr when
    // the data ends first.
    const uint8_t* at(const GifBytes& bytes, uint64_t pos, size_t count);
    // Skips a chain of sub-blocks starting at pos: the offset after the
    // terminator, or absent when the data ends first.
    std::optional<uint64_t> skipSubBlocks(const GifBytes& bytes, uint64_t pos);

    // Read through a window large enough that sub-block lengths are found
    // without a read per block, small enough to be nothing in memory.
    std::vector<uint8_t> window_;
    uint64_t windowStart_ = 0;
    size_t windowLength_ = 0;
    uint64_t pos_ = 0; // the next block
    // A Graphic Control Extension waiting for its image.
    struct PendingControl {
        bool present = false;
        uint16_t delay = 0;
        int16_t transparentIndex = -1;
        GifDisposal disposal = GifDisposal::keep;
    };
    PendingControl control_;
    bool finished_ = false;
};

// The whole layout at once: GifScanner run to its end.
std::optional<GifLayout> scanGif(const GifBytes& bytes);

// The frame's image descriptor read again; absent when the bytes the scan
// saw are no longer there.
std::optional<GifFrameInfo> readFrameInfo(const GifBytes& bytes, const GifFrameEntry& entry);

// A frame's LZW bytes, its sub-blocks without their length bytes, read from
// the file a piece at a time for the LZW stage.
class GifDataReader : public LzwInput {
public:
    // Starts at the frame's first sub-block; reads no more than maxBytes of
    // the file for it. `expectedBytes`, where known (else 0), is about how
    // far the data reaches: the file is then read in pieces of that size.
    void reset(const GifBytes& bytes, uint64_t dataOffset, uint64_t maxBytes, uint64_t expectedBytes = 0);
    size_t read(uint8_t* out, size_t count) override;

private:
    bool fetch();

    const GifBytes* bytes_ = nullptr;
    uint64_t offset_ = 0; // next file byte to fetch
    uint64_t budget_ = 0; // file bytes still allowed
    std::vector<uint8_t> piece_;
    size_t piecePos_ = 0;
    size_t pieceEnd_ = 0;
    size_t blockLeft_ = 0; // data bytes left in the current sub-block
    bool ended_ = true;
};

} // namespace zarvel::platform
