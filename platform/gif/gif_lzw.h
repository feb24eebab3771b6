#pragma once

#include <cstddef>
#include <cstdint>

// The LZW stage of GIF decoding: compressed bytes in, colour indices out.
namespace zarvel::platform {

// Bytes that must follow the compressed data and the output in their
// buffers: the decoder loads and stores eight bytes at a time and may touch
// this much past the end (never past the padding).
constexpr size_t kLzwPadding = 16;

// Decodes GIF LZW data (the sub-blocks already joined) into out, producing at
// most outCount indices. in must be followed by kLzwPadding readable bytes
// and out must have outCount + kLzwPadding writable bytes. Decoding stops at
// the end code, when outCount indices are out (extra data is ignored), when
// the data runs out, or at the first invalid code; the return value is the
// number of indices produced, so a damaged frame still yields its first rows.
// minCodeSize must be 1 to 8, otherwise nothing is produced.
size_t decodeLzw(const uint8_t* in, size_t inCount, int minCodeSize, uint8_t* out, size_t outCount);

} // namespace zarvel::platform
