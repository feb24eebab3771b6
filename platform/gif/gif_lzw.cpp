#include "platform/gif/gif_lzw.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace zarvel::platform {
namespace {

constexpr int kMaxCodeBits = 12;
constexpr unsigned kMaxCodes = 1u << kMaxCodeBits;
constexpr int kMaxMinCodeSize = 11; // leaves the clear and end codes room in 12 bits
// Compressed bytes read per piece.
constexpr size_t kInputPiece = 64 * 1024;

// Copies count indices from out + from to out + to, front to back. When the
// regions overlap the indices written early are read again later, which is
// what an LZW string repeating its own first index needs.
template <typename Index>
inline void copyForward(Index* out, size_t from, size_t to, size_t count)
{
    if ((to - from) * sizeof(Index) >= 8) {
        // Whole words: may write up to 7 bytes past count, into output that the
        // next string overwrites or into the padding.
        auto* bytes = reinterpret_cast<uint8_t*>(out);
        const size_t fromByte = from * sizeof(Index), toByte = to * sizeof(Index), countBytes = count * sizeof(Index);
        for (size_t i = 0; i < countBytes; i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + fromByte + i, 8);
            std::memcpy(bytes + toByte + i, &word, 8);
        }
    } else {
        for (size_t i = 0; i < count; ++i)
            out[to + i] = out[from + i];
    }
}

template <typename Index>
constexpr uint64_t kIndexMask = (uint64_t{1} << (8 * sizeof(Index))) - 1;

// The first eight bytes of a string `length` indices long whose first eight
// bytes are `word`, followed by the first index of `next`.
template <typename Index>
inline uint64_t appendFirstIndex(uint64_t word, size_t length, uint64_t next)
{
    return length < 8 / sizeof(Index) ? word | ((next & kIndexMask<Index>) << (8 * sizeof(Index) * length)) : word;
}

} // namespace

LzwDecoder::LzwDecoder(size_t windowIndices)
    // Each run must leave room past the history it keeps.
    : window_(std::max(windowIndices, 4 * (kMaxStringLength + 1)))
{
}

bool LzwDecoder::start(LzwInput& input, int minCodeSize, size_t outCount)
{
    produced_ = handedOut_ = base_ = 0;
    if (minCodeSize < 1 || minCodeSize > kMaxMinCodeSize || outCount == 0) {
        ended_ = true;
        return false;
    }
    input_ = &input;
    wide_ = minCodeSize > 8;
    ended_ = false;
    // Small frames read small pieces: a window keeps this buffer while it
    // plays, and a thousand windows keep a thousand.
    inPiece_ = std::clamp(outCount * 2, size_t{4096}, kInputPiece);
    if (in_.size() < inPiece_ + kLzwPadding)
        in_.resize(inPiece_ + kLzwPadding);
    inPos_ = inEnd_ = 0;
    inFinal_ = false;
    bits_ = 0;
    bitCount_ = 0;
    minCodeSize_ = minCodeSize;
    codeBits_ = minCodeSize + 1;
    nextCode_ = (1u << minCodeSize) + 2;
    havePrevious_ = false;
    outCount_ = outCount;
    // Literal indices are one-index strings; the clear and end codes are
    // marked by length 0.
    const unsigned clearCode = 1u << minCodeSize;
    for (unsigned i = 0; i < clearCode; ++i) {
        words_[i] = i;
        lengths_[i] = 1;
    }
    lengths_[clearCode] = lengths_[clearCode + 1] = 0;
    // A run stops once the window or the frame's end is reached, and its last
    // string is written whole, past that by up to one string's length.
    const size_t indices = std::min(outCount, window_) + kMaxStringLength;
    const size_t words = (indices * (wide_ ? 2 : 1) + kLzwPadding + 1) / 2;
    if (out_.size() < words)
        out_.resize(words);
    return true;
}

LzwRun LzwDecoder::next()
{
    if (!ended_) {
        // A frame that fits the window never slides it: its loop keeps no
        // links and checks no window edge.
        const bool windowed = outCount_ > window_;
        if (wide_)
            windowed ? decodeRun<uint16_t, true>() : decodeRun<uint16_t, false>();
        else
            windowed ? decodeRun<uint8_t, true>() : decodeRun<uint8_t, false>();
    }
    const size_t size = wide_ ? 2 : 1;
    LzwRun run{reinterpret_cast<const uint8_t*>(out_.data()) + (handedOut_ - base_) * size, produced_ - handedOut_,
               wide_};
    handedOut_ = produced_;
    return run;
}

void LzwDecoder::refill()
{
    const size_t rest = inEnd_ - inPos_;
    std::memmove(in_.data(), in_.data() + inPos_, rest);
    inPos_ = 0;
    inEnd_ = rest;
    while (inEnd_ < inPiece_) {
        const size_t got = input_->read(in_.data() + inEnd_, inPiece_ - inEnd_);
        if (got == 0) {
            inFinal_ = true;
            break;
        }
        inEnd_ += got;
    }
    std::memset(in_.data() + inEnd_, 0, kLzwPadding);
}

// Every string in the dictionary is an earlier code's string plus one index,
// so each one already sits in the output: a code is kept as the offset and
// length of such an occurrence, and emitting it is a forward copy. That avoids
// walking a prefix chain index by index, the cost that dominates a classic
// decoder; the chain is walked only for a string whose occurrence has left
// the window, and the copy it writes becomes the string's new occurrence.
// Each code also keeps its string's first eight bytes as a word: most strings
// are that short, and storing the word costs no read of output written a
// moment ago (a load that straddles recent stores waits for them).
template <typename Index, bool kWindowed>
void LzwDecoder::decodeRun()
{
    constexpr size_t kWordIndices = 8 / sizeof(Index);
    Index* out = output<Index>();
    auto* outBytes = reinterpret_cast<uint8_t*>(out);
    size_t pos = produced_ - base_;
    if (kWindowed && pos >= window_) {
        // Keep the recent history, which the previous string always lies in.
        const size_t keep = std::max(window_ / 4, kMaxStringLength + 1);
        std::memmove(out, out + (pos - keep), keep * sizeof(Index));
        base_ += pos - keep;
        pos = keep;
    }
    const size_t end = outCount_ - base_;
    const size_t base = kWindowed ? base_ : 0; // a frame that fits the window never slides it

    const unsigned clearCode = 1u << minCodeSize_;
    int codeBits = codeBits_;
    unsigned codeMask = (1u << codeBits) - 1;
    unsigned nextCode = nextCode_;
    unsigned widenAt = codeBits < kMaxCodeBits ? 1u << codeBits : ~0u;
    unsigned havePrevious = havePrevious_ ? 1 : 0; // added to nextCode
    unsigned previousCode = previousCode_;
    size_t previousOffset = previousOffset_;
    size_t previousLength = previousLength_;
    uint64_t previousWord = previousWord_;
    uint64_t bits = bits_;
    int bitCount = bitCount_;
    // Members copied to locals: the output is written through a byte
    // pointer, which may alias anything, so members would be read again
    // after every store.
    const unsigned minCodeSize = static_cast<unsigned>(minCodeSize_);
    const uint8_t* in = in_.data();
    size_t inPos = inPos_;
    // Refilling is due once fewer than 8 bytes are left. Once the data has
    // ended and fewer than 8 bytes are left, the rest is read (the padding
    // after it is zero) and every code is checked against the end of the
    // data: before that no code can reach past it, and the loop keeps the
    // check out of its way.
    bool nearEnd = inFinal_ && inPos + 8 > inEnd_;
    size_t refillAt = nearEnd ? std::numeric_limits<size_t>::max() : inEnd_;

    for (;;) {
        if (bitCount < codeBits) {
            if (inPos + 8 > refillAt) {
                if (!inFinal_) {
                    inPos_ = inPos;
                    refill();
                    in = in_.data();
                    inPos = 0;
                }
                nearEnd = inFinal_ && inPos + 8 > inEnd_;
                refillAt = nearEnd ? std::numeric_limits<size_t>::max() : inEnd_;
            }
            // Branch-free refill: bytes loaded past those counted sit at the
            // right position already and are loaded again identically later.
            uint64_t word;
            std::memcpy(&word, in + inPos, 8);
            bits |= word << bitCount;
            int take = (63 - bitCount) >> 3;
            inPos += static_cast<size_t>(take);
            bitCount += take * 8;
        }
        if (nearEnd && inPos * 8 - static_cast<size_t>(bitCount) + static_cast<size_t>(codeBits) > inEnd_ * 8) {
            ended_ = true; // data ran out
            break;
        }
        unsigned code = static_cast<unsigned>(bits) & codeMask;
        bits >>= codeBits;
        bitCount -= codeBits;

        // Strings are written whole, even past the frame's end: the buffer
        // has room for one string more, and the surplus is never handed out.
        // Literal indices and strings in the dictionary take the same path
        // (the clear and end codes have length 0); none is in the dictionary
        // right after a clear code, when nextCode is the first free entry.
        size_t length = lengths_[code];
        uint64_t word;
        if (code < nextCode && length != 0) [[likely]] {
            word = words_[code];
            std::memcpy(outBytes + pos * sizeof(Index), &word, 8);
            if (length > kWordIndices) {
                if (!kWindowed || offsets_[code] >= base) {
                    copyForward(out, offsets_[code] - base + kWordIndices, pos + kWordIndices,
                                length - kWordIndices);
                } else {
                    // Rebuilt from its links, last index first.
                    unsigned link = code;
                    for (size_t i = length; i > 1; --i) {
                        out[pos + i - 1] = static_cast<Index>(suffixes_[link]);
                        link = prefixes_[link];
                    }
                    out[pos] = static_cast<Index>(link);
                    offsets_[code] = static_cast<uint32_t>(base + pos);
                }
            }
        } else if (code == clearCode) {
            codeBits = static_cast<int>(minCodeSize) + 1;
            codeMask = (1u << codeBits) - 1;
            widenAt = codeBits < kMaxCodeBits ? 1u << codeBits : ~0u;
            nextCode = clearCode + 2;
            havePrevious = 0;
            continue;
        } else if (code == clearCode + 1) {
            ended_ = true; // the end code
            break;
        } else if (!havePrevious || code > nextCode) {
            ended_ = true; // refers to a string that does not exist yet
            break;
        } else {
            // The string being defined by this very code: the previous string
            // followed by its own first index.
            length = previousLength + 1;
            word = appendFirstIndex<Index>(previousWord, previousLength, previousWord);
            if (length <= kWordIndices)
                std::memcpy(outBytes + pos * sizeof(Index), &word, 8);
            else
                copyForward(out, previousOffset - base, pos, length);
        }
        if (length >= end - pos) {
            pos = end;
            ended_ = true; // the frame is full; anything after is surplus
            break;
        }

        // The new entry is the previous string plus the first index of this
        // one, and that is exactly the output from the previous string's start.
        // Right after a clear code there is no previous string: the entry
        // written then is not counted, and the next code overwrites it.
        if (nextCode < kMaxCodes) {
            offsets_[nextCode] = static_cast<uint32_t>(previousOffset);
            lengths_[nextCode] = static_cast<uint16_t>(previousLength + 1);
            words_[nextCode] = appendFirstIndex<Index>(previousWord, previousLength, word);
            if (kWindowed) {
                prefixes_[nextCode] = static_cast<uint16_t>(previousCode);
                suffixes_[nextCode] = static_cast<uint16_t>(word & kIndexMask<Index>);
            }
            nextCode += havePrevious;
        }
        // Codes widen once the next entry no longer fits (never past 12
        // bits). Tested after every code, not only after adding one, so that
        // a minimum code size of 1 (whose first free entry already needs the
        // wider code) reads as giflib reads it.
        if (nextCode >= widenAt) {
            ++codeBits;
            codeMask = (1u << codeBits) - 1;
            widenAt = codeBits < kMaxCodeBits ? 1u << codeBits : ~0u;
        }
        havePrevious = 1;
        if (kWindowed)
            previousCode = code;
        previousOffset = base + pos;
        previousLength = length;
        previousWord = word;
        pos += length;
        if (kWindowed && pos >= window_)
            break; // a run's worth: the caller takes it before the window slides
    }

    produced_ = base + pos;
    codeBits_ = codeBits;
    nextCode_ = nextCode;
    havePrevious_ = havePrevious != 0;
    previousCode_ = previousCode;
    previousOffset_ = previousOffset;
    previousLength_ = previousLength;
    previousWord_ = previousWord;
    bits_ = bits;
    bitCount_ = bitCount;
    inPos_ = inPos;
}

} // namespace zarvel::platform
