#include "platform/x11/scaling_kernels.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zarvel::platform {
namespace {

// The portable loops are written once and inlined into each set, where the
// compiler builds them for that set's processor: with AVX2 it handles
// several pixels per instruction, about three times as fast here.
#define ZARVEL_LOOP [[gnu::always_inline]] inline

// A pixel's four channels, a lane of 16 bits each (blue, red, green, alpha
// from the low end): a channel times a weight of at most 256, summed over
// weights that add up to 256, stays below 2^16, so one multiplication
// weighs all four channels at once.
inline uint64_t spread(uint32_t p)
{
    return uint64_t(p & 0x00FF00FFu) | uint64_t(p & 0xFF00FF00u) << 24;
}

// A pixel's channels weighed along y, 16 bits each in memory order (blue,
// green, red, alpha), read as one 64-bit value.
inline uint64_t weighedPixel(const uint16_t* channels)
{
    uint64_t lanes;
    std::memcpy(&lanes, channels, sizeof lanes);
    return lanes;
}

// Two of those lanes widened to 32 bits: blue and red, or green and alpha.
constexpr uint64_t kEvenLanes = 0x0000FFFF0000FFFFull;

// Blue and red, green and alpha, summed in lanes of 32 bits, as a pixel.
inline uint32_t pack(uint64_t blueRed, uint64_t greenAlpha)
{
    const auto channel = [](uint64_t sum) { return uint32_t((sum + 32768) >> 16); };
    return channel(greenAlpha >> 32) << 24 | channel(blueRed >> 32) << 16 | channel(greenAlpha & 0xFFFFFFFFu) << 8
           | channel(blueRed & 0xFFFFFFFFu);
}

// Lanes holding 8 bits each, a weighed sum rounded back to 8 bits: weights
// adding up to 256 keep the sum below 2^16, inside its lane.
constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
constexpr uint64_t kHalfInLanes = 0x0080008000800080ull;

inline uint32_t unspread(uint64_t lanes)
{
    return uint32_t(lanes & 0x00FF00FFu) | uint32_t(lanes >> 24 & 0xFF00FF00u);
}

// Channels [from, channels) of weighRows.
ZARVEL_LOOP void weighRowsLoop(const uint8_t* const* rows, const uint16_t* rowWeights, int count, size_t from,
                               size_t channels, uint16_t* into)
{
    const uint16_t w0 = rowWeights[0];
    for (size_t c = from; c < channels; ++c)
        into[c] = uint16_t(rows[0][c] * w0);
    for (int j = 1; j < count; ++j) {
        const uint8_t* row = rows[j];
        const uint16_t w = rowWeights[j];
        for (size_t c = from; c < channels; ++c)
            into[c] = uint16_t(into[c] + uint16_t(row[c] * w));
    }
}

ZARVEL_LOOP void weighColumnsLoop(const uint16_t* weighed, const int32_t* first, const int32_t* groupStart,
                                  const uint16_t* groupWeights, int width, uint32_t* to)
{
    for (int x = 0; x < width; ++x) {
        const uint16_t* v = weighed + 4 * size_t(first[x]);
        uint64_t blueRed = 0, greenAlpha = 0;
        for (int32_t g = groupStart[x]; g < groupStart[x + 1]; ++g)
            for (size_t i = 0; i < 4; ++i, v += 4) {
                const uint64_t lanes = weighedPixel(v);
                const uint64_t w = groupWeights[16 * size_t(g) + 4 * i];
                blueRed += (lanes & kEvenLanes) * w;
                greenAlpha += (lanes >> 16 & kEvenLanes) * w;
            }
        to[x] = pack(blueRed, greenAlpha);
    }
}

ZARVEL_LOOP void weighTwoColumnsLoop(const uint16_t* weighed, const int32_t* first, const int32_t* second,
                                     const uint16_t* firstWeight, const uint16_t* secondWeight, int width,
                                     uint32_t* to)
{
    for (int x = 0; x < width; ++x) {
        const uint64_t a = weighedPixel(weighed + 4 * size_t(first[x]));
        const uint64_t b = weighedPixel(weighed + 4 * size_t(second[x]));
        const uint64_t wa = firstWeight[4 * x], wb = secondWeight[4 * x];
        to[x] = pack((a & kEvenLanes) * wa + (b & kEvenLanes) * wb,
                     (a >> 16 & kEvenLanes) * wa + (b >> 16 & kEvenLanes) * wb);
    }
}

// Channels [from, channels) of blendRows.
ZARVEL_LOOP void blendRowsLoop(const uint8_t* a, uint16_t wa, const uint8_t* b, uint16_t wb, size_t from,
                               size_t channels, uint8_t* to)
{
    for (size_t i = from; i < channels; ++i)
        to[i] = uint8_t(uint16_t(uint16_t(a[i] * wa) + uint16_t(b[i] * wb) + 128) >> 8);
}

// Columns [from, end) of blendColumns.
ZARVEL_LOOP void blendColumnsLoop(const uint32_t* row, const int32_t* first, const int32_t* second,
                                  const uint16_t* firstWeight, const uint16_t* secondWeight, int from, int end,
                                  uint32_t* to)
{
    for (int x = from; x < end; ++x) {
        const uint64_t wa = firstWeight[4 * x], wb = secondWeight[4 * x];
        to[x] = unspread((spread(row[first[x]]) * wa + spread(row[second[x]]) * wb + kHalfInLanes) >> 8 & kLowBytes);
    }
}

namespace portable {

void weighRows(const uint8_t* const* rows, const uint16_t* rowWeights, int count, size_t channels, uint16_t* into)
{
    weighRowsLoop(rows, rowWeights, count, 0, channels, into);
}

void weighColumns(const uint16_t* weighed, const int32_t* first, const int32_t* groupStart,
                  const uint16_t* groupWeights, int width, uint32_t* to)
{
    weighColumnsLoop(weighed, first, groupStart, groupWeights, width, to);
}

void weighTwoColumns(const uint16_t* weighed, const int32_t* first, const int32_t* second,
                     const uint16_t* firstWeight, const uint16_t* secondWeight, int width, uint32_t* to)
{
    weighTwoColumnsLoop(weighed, first, second, firstWeight, secondWeight, width, to);
}

void blendRows(const uint8_t* a, uint16_t wa, const uint8_t* b, uint16_t wb, size_t channels, uint8_t* to)
{
    blendRowsLoop(a, wa, b, wb, 0, channels, to);
}

void blendColumns(const uint32_t* row, const int32_t* first, const int32_t* second, const uint16_t* firstWeight,
                  const uint16_t* secondWeight, int width, uint32_t* to)
{
    blendColumnsLoop(row, first, second, firstWeight, secondWeight, 0, width, to);
}

constexpr ScalingKernels kSet{"portable", weighRows, weighColumns, weighTwoColumns, blendRows, blendColumns};

} // namespace portable

#if defined(__x86_64__)
namespace avx2 {

// weighRows with the rows' sums kept in registers: each 16 channels are
// loaded once from every row and stored once. Returns how many channels it
// did, a multiple of 16.
__attribute__((target("avx2"))) size_t weighRowsAvx2(const uint8_t* const* rows, const uint16_t* rowWeights,
                                                     int count, size_t channels, uint16_t* into)
{
    size_t c = 0;
    for (; c + 32 <= channels; c += 32) {
        __m256i w = _mm256_set1_epi16(short(rowWeights[0]));
        __m256i low = _mm256_mullo_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0] + c))), w);
        __m256i high = _mm256_mullo_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0] + c + 16))), w);
        for (int j = 1; j < count; ++j) {
            w = _mm256_set1_epi16(short(rowWeights[j]));
            low = _mm256_add_epi16(
                low, _mm256_mullo_epi16(
                         _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + c))), w));
            high = _mm256_add_epi16(
                high, _mm256_mullo_epi16(
                          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + c + 16))),
                          w));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(into + c), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(into + c + 16), high);
    }
    return c;
}

// Output pixels [0, width) of one row from the source rows weighed, a pixel
// at a time: each group of four source pixels (16 channels) is multiplied by
// its weights into 32-bit products, which are summed, then the four
// channels' sums are rounded and packed. `weighed` must hold a group's worth
// of channels past the last source pixel read, whatever their values: their
// weights are zero.
__attribute__((target("avx2"))) void weighColumnsAvx2(const uint16_t* weighed, const int32_t* first,
                                                      const int32_t* groupStart, const uint16_t* groupWeights,
                                                      int width, uint32_t* to)
{
    const __m128i half = _mm_set1_epi32(32768);
    for (int x = 0; x < width; ++x) {
        const uint16_t* v = weighed + 4 * size_t(first[x]);
        __m256i sum = _mm256_setzero_si256();
        for (int32_t g = groupStart[x]; g < groupStart[x + 1]; ++g, v += 16) {
            const __m256i channels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v));
            const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(groupWeights + 16 * size_t(g)));
            const __m256i low = _mm256_mullo_epi16(channels, w);
            const __m256i high = _mm256_mulhi_epu16(channels, w);
            // Each 128-bit half holds two source pixels: their products
            // widened, one pixel each, then added.
            sum = _mm256_add_epi32(sum, _mm256_add_epi32(_mm256_unpacklo_epi16(low, high),
                                                         _mm256_unpackhi_epi16(low, high)));
        }
        __m128i total = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        total = _mm_srli_epi32(_mm_add_epi32(total, half), 16);
        total = _mm_packus_epi32(total, total);
        to[x] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(total, total)));
    }
}
// Sixteen channels of a blended towards b by weights wb / 256 (below 1),
// rounded: a + ((b - a) * wb + 128) / 256, rounded down. As wa + wb is 256,
// these are the same integers as (a * wa + b * wb + 128) / 256; mulhrs
// gives the rounded product of the difference, scaled by 128, in one step.
__attribute__((target("avx2"))) inline __m256i blendSixteen(__m128i a, __m128i b, __m256i wb)
{
    const __m256i from = _mm256_cvtepu8_epi16(a);
    const __m256i towards = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_cvtepu8_epi16(b), from), 7);
    return _mm256_add_epi16(from, _mm256_mulhrs_epi16(towards, wb));
}

// Rows a and b blended, 32 channels at a time. Returns how many channels
// it did.
__attribute__((target("avx2"))) size_t blendRowsAvx2(const uint8_t* a, const uint8_t* b, uint16_t wb, size_t channels,
                                                     uint8_t* to)
{
    const __m256i weight = _mm256_set1_epi16(short(wb));
    size_t i = 0;
    for (; i + 32 <= channels; i += 32) {
        const __m256i low = blendSixteen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), weight);
        const __m256i high = blendSixteen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 16)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 16)), weight);
        // packus interleaves the halves by 128-bit lane: put them in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8));
    }
    return i;
}

// The pixels at `at` (0 to 15) of the sixteen in low and high.
__attribute__((target("avx2"))) inline __m256i pick(__m256i low, __m256i high, __m256i at, __m256i seven)
{
    return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(low, at), _mm256_permutevar8x32_epi32(high, at),
                              _mm256_cmpgt_epi32(at, seven));
}

// Eight columns at a time: each output pixel's two source pixels picked
// out of the sixteen from its group's first one on (two loads, no gather:
// above half scale eight output pixels never read further), their channels
// widened to 16 bits, weighed and narrowed back. `row` must hold sixteen
// pixels past where the last group starts. Returns how many columns it did,
// a multiple of eight; it stops early at a group that reads further.
__attribute__((target("avx2"))) int blendColumnsAvx2(const uint32_t* row, const int32_t* first, const int32_t* second,
                                                     const uint16_t* secondWeight, int width, uint32_t* to)
{
    const __m256i seven = _mm256_set1_epi32(7);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const int32_t base = first[x];
        if (second[x + 7] - base >= 16)
            break;
        const __m256i start = _mm256_set1_epi32(base);
        const __m256i at = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + x)), start);
        const __m256i atSecond =
            _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + x)), start);
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + base));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + base + 8));
        const __m256i a = pick(low, high, at, seven);
        const __m256i b = pick(low, high, atSecond, seven);
        const __m256i lowHalf =
            blendSixteen(_mm256_castsi256_si128(a), _mm256_castsi256_si128(b),
                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(secondWeight + 4 * x)));
        const __m256i highHalf =
            blendSixteen(_mm256_extracti128_si256(a, 1), _mm256_extracti128_si256(b, 1),
                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(secondWeight + 4 * (x + 4))));
        // packus interleaves the halves by 128-bit lane: put them in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lowHalf, highHalf), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x), packed);
    }
    return x;
}
#define ZARVEL_AVX2 __attribute__((target("avx2")))

ZARVEL_AVX2 void weighRows(const uint8_t* const* rows, const uint16_t* rowWeights, int count, size_t channels,
                           uint16_t* into)
{
    const size_t done = weighRowsAvx2(rows, rowWeights, count, channels, into);
    weighRowsLoop(rows, rowWeights, count, done, channels, into);
}

ZARVEL_AVX2 void weighTwoColumns(const uint16_t* weighed, const int32_t* first, const int32_t* second,
                                 const uint16_t* firstWeight, const uint16_t* secondWeight, int width, uint32_t* to)
{
    weighTwoColumnsLoop(weighed, first, second, firstWeight, secondWeight, width, to);
}

ZARVEL_AVX2 void blendRows(const uint8_t* a, uint16_t wa, const uint8_t* b, uint16_t wb, size_t channels,
                           uint8_t* to)
{
    const size_t done = blendRowsAvx2(a, b, wb, channels, to);
    blendRowsLoop(a, wa, b, wb, done, channels, to);
}

ZARVEL_AVX2 void blendColumns(const uint32_t* row, const int32_t* first, const int32_t* second,
                              const uint16_t* firstWeight, const uint16_t* secondWeight, int width, uint32_t* to)
{
    const int done = blendColumnsAvx2(row, first, second, secondWeight, width, to);
    blendColumnsLoop(row, first, second, firstWeight, secondWeight, done, width, to);
}

constexpr ScalingKernels kSet{"avx2", weighRows, weighColumnsAvx2, weighTwoColumns, blendRows, blendColumns};

} // namespace avx2
#endif

} // namespace

std::vector<const ScalingKernels*> runnableScalingKernels()
{
    std::vector<const ScalingKernels*> sets{&portable::kSet};
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        sets.push_back(&avx2::kSet);
#endif
    return sets;
}

const ScalingKernels& scalingKernels()
{
    static const ScalingKernels* const chosen = runnableScalingKernels().back();
    return *chosen;
}

} // namespace zarvel::platform
