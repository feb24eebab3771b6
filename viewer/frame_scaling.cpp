#include "viewer/frame_scaling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zarvel {

FrameScaler::FrameScaler(QSize from, QSize to)
    : from_(from), to_(to), x_(axis(from.width(), to.width())), y_(axis(from.height(), to.height()))
{
    for (int count : y_.count)
        mostRows_ = std::max(mostRows_, count);
    const auto single = [](const Axis& a) {
        return std::all_of(a.count.begin(), a.count.end(), [](int c) { return c == 1; });
    };
    sharp_ = single(x_) && single(y_);
    const auto taps = [](const Axis& a) {
        std::vector<Taps> t;
        if (!std::all_of(a.count.begin(), a.count.end(), [](int c) { return c <= 2; }))
            return t;
        for (size_t out = 0; out < a.first.size(); ++out) {
            const int first = a.first[out], start = a.start[out];
            const bool two = a.count[out] == 2;
            t.push_back({first, two ? first + 1 : first, a.weights[size_t(start)],
                         two ? a.weights[size_t(start) + 1] : 0u});
        }
        return t;
    };
    twoTaps_ = taps(x_);
    twoRowTaps_ = taps(y_);
    for (const Taps& t : twoTaps_) {
        firstColumns_.push_back(t.first);
        secondColumns_.push_back(t.second);
        firstWeights_.insert(firstWeights_.end(), 4, uint16_t(t.firstWeight));
        secondWeights_.insert(secondWeights_.end(), 4, uint16_t(t.secondWeight));
    }
    if (twoTaps_.empty() && !x_.first.empty()) {
        for (size_t out = 0; out < x_.first.size(); ++out) {
            groupStart_.push_back(int32_t(groupWeights_.size() / 16));
            const int count = x_.count[out];
            const uint16_t* w = &x_.weights[size_t(x_.start[out])];
            for (int i = 0; i < (count + 3) / 4 * 4; ++i)
                groupWeights_.insert(groupWeights_.end(), 4, i < count ? w[i] : uint16_t(0));
        }
        groupStart_.push_back(int32_t(groupWeights_.size() / 16));
    }
}

FrameScaler::Axis FrameScaler::axis(int from, int to)
{
    Axis a;
    if (from <= 0 || to <= 0)
        return a;
    const double step = double(from) / to;
    for (int out = 0; out < to; ++out) {
        a.start.push_back(int(a.weights.size()));
        if (to % from == 0) {
            a.first.push_back(out / (to / from));
            a.count.push_back(1);
            a.weights.push_back(256);
            continue;
        }
        if (2 * to >= from) {
            // Bilinear between the two source pixels around the centre.
            const double centre = (out + 0.5) * step - 0.5;
            int left = int(std::floor(centre));
            int right = int(std::lround((centre - left) * 256));
            if (left < 0)
                left = 0, right = 0;
            if (left >= from - 1)
                left = from - 1, right = 0;
            if (right == 256)
                ++left, right = 0;
            a.first.push_back(left);
            a.count.push_back(right ? 2 : 1);
            a.weights.push_back(uint16_t(256 - right));
            if (right)
                a.weights.push_back(uint16_t(right));
            continue;
        }
        // Shrinking below half: the mean of the source pixels covered. Each
        // weight is the rounded running total minus the one before it, so
        // they add up to 256 exactly and none goes below zero, however many
        // pixels one output pixel covers.
        const double low = out * step, high = (out + 1) * step;
        const int first = int(std::floor(low));
        const int end = std::min(from, int(std::ceil(high)));
        double covered = 0;
        int given = 0;
        for (int i = first; i < end; ++i) {
            covered += std::min(high, double(i + 1)) - std::max(low, double(i));
            const int total = i + 1 == end ? 256 : int(std::lround(covered / step * 256));
            a.weights.push_back(uint16_t(total - given));
            given = total;
        }
        a.first.push_back(first);
        a.count.push_back(end - first);
    }
    return a;
}

std::pair<int, int> FrameScaler::reach(const Axis& axis, int from, int end)
{
    int low = int(axis.first.size()), high = -1;
    for (int out = 0; out < int(axis.first.size()); ++out)
        if (axis.first[size_t(out)] < end && axis.first[size_t(out)] + axis.count[size_t(out)] > from) {
            low = std::min(low, out);
            high = out;
        }
    return {low, high + 1};
}

QRect FrameScaler::reach(const QRect& changed) const
{
    if (changed.isEmpty())
        return {};
    const auto [x0, x1] = reach(x_, changed.left(), changed.right() + 1);
    const auto [y0, y1] = reach(y_, changed.top(), changed.bottom() + 1);
    if (x0 >= x1 || y0 >= y1)
        return {};
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

namespace {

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

// The hot loops are built twice, for processors with AVX2 and for any other,
// and the loader picks one: with AVX2 the compiler handles several pixels
// per instruction, about three times as fast here.
#define ZARVEL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))

// The source rows one output row reads, each weighed by its row weight, for
// `channels` channels, summed in 16 bits a channel: sixteen channels an
// instruction with AVX2.
ZARVEL_VECTOR_CLONES
void weighRows(const uint8_t* const* rows, const uint16_t* rowWeights, int count, size_t channels, uint16_t* into)
{
    const uint16_t w0 = rowWeights[0];
    for (size_t c = 0; c < channels; ++c)
        into[c] = uint16_t(rows[0][c] * w0);
    for (int j = 1; j < count; ++j) {
        const uint8_t* row = rows[j];
        const uint16_t w = rowWeights[j];
        for (size_t c = 0; c < channels; ++c)
            into[c] = uint16_t(into[c] + uint16_t(row[c] * w));
    }
}

#if defined(__x86_64__)
// The same with the rows' sums kept in registers: each 16 channels are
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
#endif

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

// Two rows of channels blended by weights adding up to 256, rounded.
ZARVEL_VECTOR_CLONES
void blendRows(const uint8_t* a, uint16_t wa, const uint8_t* b, uint16_t wb, size_t channels, uint8_t* to)
{
    for (size_t i = 0; i < channels; ++i)
        to[i] = uint8_t(uint16_t(uint16_t(a[i] * wa) + uint16_t(b[i] * wb) + 128) >> 8);
}

// Output columns [from, end) of one row (source rows already blended),
// each from its two pixels: the same rounding per channel as blendRows.
void blendColumns(const uint32_t* row, const int32_t* first, const int32_t* second, const uint16_t* firstWeight,
                  const uint16_t* secondWeight, int from, int end, uint32_t* to)
{
    for (int x = from; x < end; ++x) {
        const uint64_t wa = firstWeight[4 * x], wb = secondWeight[4 * x];
        to[x] = unspread((spread(row[first[x]]) * wa + spread(row[second[x]]) * wb + kHalfInLanes) >> 8 & kLowBytes);
    }
}

#if defined(__x86_64__)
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
#endif

} // namespace

void FrameScaler::scaleTwoByTwo(const QImage& source, QImage& out, const QRect& area) const
{
    const int left = area.left(), width = area.width();
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
#endif
    // Rows first, then columns: when shrinking, an output row reads fewer
    // pixels across than its two source rows hold, so the costlier column
    // blend runs once per output pixel.
    const int columnFirst = firstColumns_[size_t(left)];
    const int columnEnd = secondColumns_[size_t(area.right())] + 1;
    const size_t channels = 4 * size_t(columnEnd - columnFirst);
    // Sixteen pixels past the end, read and left unused by the last columns.
    std::vector<uint32_t> blended(size_t(columnEnd - columnFirst) + 16);
    // The columns read, counted from columnFirst.
    std::vector<int32_t> first(static_cast<size_t>(width)), second(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        first[size_t(x)] = firstColumns_[size_t(left + x)] - columnFirst;
        second[size_t(x)] = secondColumns_[size_t(left + x)] - columnFirst;
    }
    const uint16_t* firstWeight = firstWeights_.data() + 4 * size_t(left);
    const uint16_t* secondWeight = secondWeights_.data() + 4 * size_t(left);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const Taps& t = twoRowTaps_[size_t(y)];
        const auto* row = reinterpret_cast<const uint32_t*>(source.constScanLine(t.first)) + columnFirst;
        // A row read alone is used as it is, when the sixteen pixels read
        // past the area's end still lie in the picture (in the next row).
        if (t.secondWeight != 0 || t.first + 1 >= from_.height() || from_.width() < 16) {
            const auto* a = reinterpret_cast<const uint8_t*>(row);
            const uint8_t* b = source.constScanLine(t.second) + 4 * size_t(columnFirst);
            auto* into = reinterpret_cast<uint8_t*>(blended.data());
            size_t blendedChannels = 0;
#if defined(__x86_64__)
            if (avx2)
                blendedChannels = blendRowsAvx2(a, b, uint16_t(t.secondWeight), channels, into);
#endif
            blendRows(a + blendedChannels, uint16_t(t.firstWeight), b + blendedChannels, uint16_t(t.secondWeight),
                      channels - blendedChannels, into + blendedChannels);
            row = blended.data();
        }
        auto* to = reinterpret_cast<uint32_t*>(out.scanLine(y)) + left;
        int done = 0;
#if defined(__x86_64__)
        if (avx2)
            done = blendColumnsAvx2(row, first.data(), second.data(), secondWeight, width, to);
#endif
        blendColumns(row, first.data(), second.data(), firstWeight, secondWeight, done, width, to);
    }
}

ZARVEL_VECTOR_CLONES
void FrameScaler::weighColumns(const uint16_t* weighed, int columnFirst, int left, int width, uint32_t* to) const
{
    if (!twoTaps_.empty()) {
        const Taps* taps = twoTaps_.data() + left;
        for (int x = 0; x < width; ++x) {
            const uint64_t a = weighedPixel(weighed + 4 * size_t(taps[x].first - columnFirst));
            const uint64_t b = weighedPixel(weighed + 4 * size_t(taps[x].second - columnFirst));
            const uint64_t wa = taps[x].firstWeight, wb = taps[x].secondWeight;
            to[x] = pack((a & kEvenLanes) * wa + (b & kEvenLanes) * wb,
                         (a >> 16 & kEvenLanes) * wa + (b >> 16 & kEvenLanes) * wb);
        }
        return;
    }
    for (int x = 0; x < width; ++x) {
        const auto out = size_t(left + x);
        const uint16_t* v = weighed + 4 * size_t(x_.first[out] - columnFirst);
        const uint16_t* w = &x_.weights[size_t(x_.start[out])];
        uint64_t blueRed = 0, greenAlpha = 0;
        for (int i = 0, n = x_.count[out]; i < n; ++i) {
            const uint64_t lanes = weighedPixel(v + 4 * size_t(i));
            blueRed += (lanes & kEvenLanes) * w[i];
            greenAlpha += (lanes >> 16 & kEvenLanes) * w[i];
        }
        to[x] = pack(blueRed, greenAlpha);
    }
}

void FrameScaler::scale(const QImage& source, QImage& out, const QRect& area) const
{
    const QRect clipped = area & QRect(QPoint(0, 0), to_);
    if (clipped.isEmpty() || source.size() != from_ || out.size() != to_)
        return;
    const int left = clipped.left(), width = clipped.width();
    if (sharp_) {
        for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
            const auto* from = reinterpret_cast<const uint32_t*>(source.constScanLine(y_.first[size_t(y)]));
            auto* to = reinterpret_cast<uint32_t*>(out.scanLine(y));
            for (int x = left; x <= clipped.right(); ++x)
                to[x] = from[x_.first[size_t(x)]];
        }
        return;
    }
    if (!twoTaps_.empty() && !twoRowTaps_.empty()) {
        scaleTwoByTwo(source, out, clipped);
        return;
    }
    // The weights are a row weight times a column weight, so for each output
    // row the source rows it reads are weighed first, across the columns the
    // area reads (a plain run over memory, which vectorises), and the
    // columns after. The sums are the same integers as weighing every source
    // pixel by both weights at once.
    const auto right = size_t(clipped.right());
    const int columnFirst = x_.first[size_t(left)];
    const int columnEnd = x_.first[right] + x_.count[right];
    const size_t channels = 4 * static_cast<size_t>(columnEnd - columnFirst);
    // A group of four source pixels past the end, read with zero weights.
    std::vector<uint16_t> weighed(channels + 16);
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    // The source columns each output pixel starts at, from columnFirst.
    std::vector<int32_t> firstRead;
    if (avx2 && !groupStart_.empty())
        for (int x = left; x <= clipped.right(); ++x)
            firstRead.push_back(x_.first[size_t(x)] - columnFirst);
#endif
    std::vector<const uint8_t*> rows(static_cast<size_t>(mostRows_));
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        const int rowFirst = y_.first[size_t(y)];
        const int count = y_.count[size_t(y)];
        for (int j = 0; j < count; ++j)
            rows[size_t(j)] = source.constScanLine(rowFirst + j) + 4 * size_t(columnFirst);
        const uint16_t* rowWeights = &y_.weights[size_t(y_.start[size_t(y)])];
        auto* to = reinterpret_cast<uint32_t*>(out.scanLine(y)) + left;
        size_t done = 0;
#if defined(__x86_64__)
        if (avx2)
            done = weighRowsAvx2(rows.data(), rowWeights, count, channels, weighed.data());
#endif
        if (done < channels) {
            for (int j = 0; j < count; ++j)
                rows[size_t(j)] += done;
            weighRows(rows.data(), rowWeights, count, channels - done, weighed.data() + done);
        }
#if defined(__x86_64__)
        if (!firstRead.empty()) {
            weighColumnsAvx2(weighed.data(), firstRead.data(), groupStart_.data() + left, groupWeights_.data(), width,
                             to);
            continue;
        }
#endif
        weighColumns(weighed.data(), columnFirst, left, width, to);
    }
}

} // namespace zarvel
