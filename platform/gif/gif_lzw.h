#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The LZW stage of GIF decoding: compressed bytes in, colour indices out, a
// bounded run at a time, so its memory does not grow with the frame.
namespace zarvel::platform {

// Bytes that must follow the compressed data and the output in their
// buffers: the decoder loads and stores eight bytes at a time and may touch
// this much past the end (never past the padding).
constexpr size_t kLzwPadding = 16;

// Where the decoder pulls a frame's compressed bytes from (the sub-blocks
// already joined), a piece at a time.
class LzwInput {
public:
    virtual ~LzwInput() = default;
    // Up to count bytes into out; 0 once the data has ended.
    virtual size_t read(uint8_t* out, size_t count) = 0;
};

// A run of indices handed out by LzwDecoder: 8-bit for minimum code sizes up
// to 8, 16-bit above (literal codes of 9 to 11 bits do not fit a byte).
struct LzwRun {
    const void* data = nullptr;
    size_t count = 0;
    bool wide = false;
    const uint8_t* narrow() const { return static_cast<const uint8_t*>(data); }
    const uint16_t* wideData() const { return static_cast<const uint16_t*>(data); }
};

// Decodes one frame's LZW data after another. Indices come out in runs of
// about windowIndices each; the decoder keeps only a window of recent output
// (the strings its dictionary points into) and the links of its dictionary,
// so a string that has slid out of the window is rebuilt from those. Decoding
// stops at the end code, when the frame's indices are all out (extra data is
// ignored), when the data runs out, or at the first invalid code, so a
// damaged frame still yields its first rows.
class LzwDecoder {
public:
    // Large enough that frames up to 1920 x 1080 decode in one run, and so
    // never rebuild a string, small beside any picture that needs more.
    static constexpr size_t kDefaultWindowIndices = size_t{2} << 20;
    // The longest string a 12-bit dictionary can hold.
    static constexpr size_t kMaxStringLength = 4096;

    explicit LzwDecoder(size_t windowIndices = kDefaultWindowIndices);

    // Starts on a frame of at most outCount indices read from input, which
    // must outlive the decoding. False when minCodeSize is not 1 to 11 or
    // outCount is 0: such a frame yields nothing.
    bool start(LzwInput& input, int minCodeSize, size_t outCount);
    // The indices that follow the last run, in stream order; count 0 when the
    // frame has ended. Valid until the next call.
    LzwRun next();

private:
    template <typename Index, bool kWindowed>
    void decodeRun();
    void refill();
    template <typename Index>
    Index* output() { return reinterpret_cast<Index*>(out_.data()); }

    size_t window_;
    LzwInput* input_ = nullptr;
    bool wide_ = false;
    bool ended_ = true;

    // Input: a piece of the compressed data with its unread bytes at inPos_.
    std::vector<uint8_t> in_;
    size_t inPiece_ = 0; // bytes read per piece for this frame
    size_t inPos_ = 0;
    size_t inEnd_ = 0;
    bool inFinal_ = false;
    uint64_t bits_ = 0; // bit reservoir, least significant bit first
    int bitCount_ = 0;

    // Dictionary: each code's string as the place it last appeared in the
    // output (absolute index) and its length, its first 8 bytes of indices
    // (the whole of most strings), and as a link (prefix code and last index)
    // for when that place has left the window.
    uint32_t offsets_[4096];
    uint16_t lengths_[4096]{}; // read before the code is known to be in the table
    uint64_t words_[4096];
    uint16_t prefixes_[4096];
    uint16_t suffixes_[4096];
    int minCodeSize_ = 0;
    int codeBits_ = 0;
    unsigned nextCode_ = 0;
    bool havePrevious_ = false;
    unsigned previousCode_ = 0;
    size_t previousOffset_ = 0; // absolute
    size_t previousLength_ = 0;
    uint64_t previousWord_ = 0; // its first 8 bytes

    // Output: out_ holds the absolute indices from base_ on; produced_ of the
    // frame's outCount_ are out, handedOut_ of them given to the caller.
    std::vector<uint16_t> out_; // 16-bit words, read as bytes for narrow indices
    size_t base_ = 0;
    size_t produced_ = 0;
    size_t handedOut_ = 0;
    size_t outCount_ = 0;
};

} // namespace zarvel::platform
