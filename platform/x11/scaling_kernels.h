#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zarvel::platform {

// The inner loops of resampling a picture (see frame_scaler.h), as one table
// per kind of processor, chosen once. Pixels are 32-bit premultiplied ARGB;
// weights along an axis add up to 256. Every set gives the same integers.
struct ScalingKernels {
    const char* name;

    // The source rows one output row reads, each weighed by its row weight,
    // for `channels` channels, summed in 16 bits a channel.
    void (*weighRows)(const uint8_t* const* rows, const uint16_t* rowWeights, int count, size_t channels,
                      uint16_t* into);
    // Output pixels [0, width) of one row from its source rows weighed:
    // pixel x reads from `first[x]` (a source pixel, counted from the start
    // of `weighed`) the groups of four pixels groupStart[x] to
    // groupStart[x + 1] - 1, whose weights stand in groupWeights, sixteen
    // to a group, each weight four times (once per channel) and the last
    // group filled up with zero weights. `weighed` must hold a group's
    // worth of channels past the last source pixel read.
    void (*weighColumns)(const uint16_t* weighed, const int32_t* first, const int32_t* groupStart,
                         const uint16_t* groupWeights, int width, uint32_t* to);
    // The same where each output pixel reads two source pixels, `first[x]`
    // and `second[x]`, by the weights at firstWeight[4 * x] and
    // secondWeight[4 * x].
    void (*weighTwoColumns)(const uint16_t* weighed, const int32_t* first, const int32_t* second,
                            const uint16_t* firstWeight, const uint16_t* secondWeight, int width, uint32_t* to);
    // Two rows of channels blended by weights adding up to 256, rounded to
    // 8 bits a channel.
    void (*blendRows)(const uint8_t* a, uint16_t wa, const uint8_t* b, uint16_t wb, size_t channels, uint8_t* to);
    // Output pixels [0, width) of one row of 8-bit pixels (rows already
    // blended), each from its two pixels with the same rounding as
    // blendRows; weights as for weighTwoColumns. `row` must hold sixteen
    // pixels past the last one read.
    void (*blendColumns)(const uint32_t* row, const int32_t* first, const int32_t* second,
                         const uint16_t* firstWeight, const uint16_t* secondWeight, int width, uint32_t* to);
};

// The fastest set this processor runs, chosen on the first call.
const ScalingKernels& scalingKernels();

// Every set this processor runs, the portable one first: for tests and
// benchmarks that compare them.
std::vector<const ScalingKernels*> runnableScalingKernels();

} // namespace zarvel::platform
