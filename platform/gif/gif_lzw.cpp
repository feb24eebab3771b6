#include "platform/gif/gif_lzw.h"

#include <cstring>

namespace zarvel::platform {
namespace {

constexpr int kMaxCodeBits = 12;
constexpr unsigned kMaxCodes = 1u << kMaxCodeBits;

// Copies count bytes from out + from to out + to, front to back. When the
// regions overlap the bytes written early are read again later, which is what
// an LZW string repeating its own first byte needs.
inline void copyForward(uint8_t* out, size_t from, size_t to, size_t count)
{
    if (to - from >= 8) {
        // Whole words: may write up to 7 bytes past count, into output that the
        // next string overwrites or into the padding.
        for (size_t i = 0; i < count; i += 8) {
            uint64_t word;
            std::memcpy(&word, out + from + i, 8);
            std::memcpy(out + to + i, &word, 8);
        }
    } else {
        for (size_t i = 0; i < count; ++i)
            out[to + i] = out[from + i];
    }
}

} // namespace

// Every string in the dictionary is an earlier code's string plus one byte,
// so each one already sits in the output: a code is kept as the offset and
// length of such an occurrence, and emitting it is a forward copy. That avoids
// walking a prefix chain byte by byte, the cost that dominates a classic
// decoder.
size_t decodeLzw(const uint8_t* in, size_t inCount, int minCodeSize, uint8_t* out, size_t outCount)
{
    if (minCodeSize < 1 || minCodeSize > 8 || outCount == 0)
        return 0;
    uint32_t offsets[kMaxCodes];
    uint16_t lengths[kMaxCodes];

    const unsigned clearCode = 1u << minCodeSize;
    const unsigned endCode = clearCode + 1;
    const uint64_t totalBits = uint64_t{inCount} * 8;

    int codeBits = minCodeSize + 1;
    unsigned codeMask = (1u << codeBits) - 1;
    unsigned nextCode = clearCode + 2;
    bool havePrevious = false;
    size_t previousOffset = 0;
    size_t previousLength = 0;

    uint64_t bits = 0; // bit reservoir, least significant bit first
    int bitCount = 0;
    size_t inPos = 0;   // next byte to load into the reservoir
    size_t outPos = 0;

    for (;;) {
        if (bitCount < codeBits) {
            // Branch-free refill: bytes loaded past those counted sit at the
            // right position already and are loaded again identically later.
            uint64_t word;
            std::memcpy(&word, in + inPos, 8);
            bits |= word << bitCount;
            int take = (63 - bitCount) >> 3;
            inPos += static_cast<size_t>(take);
            bitCount += take * 8;
        }
        uint64_t consumed = uint64_t{inPos} * 8 - static_cast<uint64_t>(bitCount);
        if (consumed + static_cast<uint64_t>(codeBits) > totalBits)
            break; // data ran out
        unsigned code = static_cast<unsigned>(bits) & codeMask;
        bits >>= codeBits;
        bitCount -= codeBits;

        if (code == clearCode) {
            codeBits = minCodeSize + 1;
            codeMask = (1u << codeBits) - 1;
            nextCode = clearCode + 2;
            havePrevious = false;
            continue;
        }
        if (code == endCode)
            break;

        size_t remaining = outCount - outPos;
        size_t length;
        if (code < clearCode) {
            out[outPos] = static_cast<uint8_t>(code);
            length = 1;
        } else if (!havePrevious || code > nextCode) {
            break; // refers to a string that does not exist yet
        } else if (code < nextCode) {
            length = lengths[code];
            copyForward(out, offsets[code], outPos, length < remaining ? length : remaining);
        } else {
            // The string being defined by this very code: the previous string
            // followed by its own first byte.
            length = previousLength + 1;
            copyForward(out, previousOffset, outPos, length < remaining ? length : remaining);
        }
        if (length >= remaining) {
            outPos = outCount;
            break; // the frame is full; anything after is surplus
        }

        // The new entry is the previous string plus the first byte of this
        // one, and that is exactly the output from the previous string's start.
        if (havePrevious && nextCode < kMaxCodes) {
            offsets[nextCode] = static_cast<uint32_t>(previousOffset);
            lengths[nextCode] = static_cast<uint16_t>(previousLength + 1);
            ++nextCode;
        }
        // Codes widen once the next entry no longer fits. Tested after every
        // code, not only after adding one, so that a minimum code size of 1
        // (whose first free entry already needs the wider code) reads as
        // giflib reads it.
        if (nextCode >= (1u << codeBits) && codeBits < kMaxCodeBits) {
            ++codeBits;
            codeMask = (1u << codeBits) - 1;
        }
        havePrevious = true;
        previousOffset = outPos;
        previousLength = length;
        outPos += length;
    }
    return outPos;
}

} // namespace zarvel::platform
