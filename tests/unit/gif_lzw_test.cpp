#include "platform/gif/gif_lzw.h"
#include "tests/support/gif_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using zarvel::platform::LzwDecoder;
using zarvel::platform::LzwInput;
using zarvel::platform::LzwRun;

namespace {

// Hands out its bytes in pieces of a few bytes, so that codes straddle the
// decoder's refills everywhere.
class PieceInput : public LzwInput {
public:
    PieceInput(std::vector<uint8_t> bytes, size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
    size_t read(uint8_t* out, size_t count) override
    {
        const size_t n = std::min({count, piece_, bytes_.size() - pos_});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out);
        pos_ += n;
        return n;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t piece_;
    size_t pos_ = 0;
};

struct Decoded {
    std::vector<unsigned> indices;
    size_t runs = 0;
    bool wide = false;
};

Decoded decodeAll(LzwDecoder& decoder, LzwInput& input, int minCodeSize, size_t outCount)
{
    Decoded d;
    if (!decoder.start(input, minCodeSize, outCount))
        return d;
    for (LzwRun run = decoder.next(); run.count > 0; run = decoder.next()) {
        ++d.runs;
        d.wide = run.wide;
        for (size_t i = 0; i < run.count; ++i)
            d.indices.push_back(run.wide ? run.wideData()[i] : run.narrow()[i]);
    }
    return d;
}

std::vector<uint8_t> noise(size_t count, int colours, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> out(count);
    for (auto& v : out)
        v = static_cast<uint8_t>(random() % static_cast<uint32_t>(colours));
    return out;
}

// Long repeats with a little noise: strings of hundreds of indices, the kind a
// string rebuilt from its links is slow and easy to get wrong on.
std::vector<uint8_t> smooth(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>((i / 700) % 5 + (random() % 97 == 0 ? 3 : 0));
    return out;
}

std::vector<unsigned> widened(const std::vector<uint8_t>& v)
{
    return {v.begin(), v.end()};
}

} // namespace

// The encoder here never clears its table, so once the window has slid, its
// strings are older than the window and must be rebuilt from their links.
TEST(LzwDecoderTest, RunsJoinToTheWholeStreamWhateverTheWindowAndPieces)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> indices;
        int minCodeSize;
    };
    const std::vector<Case> cases = {
        {"noise, 2 colours", noise(200000, 4, 1), 2},
        {"noise, 256 colours", noise(200000, 256, 2), 8},
        {"long strings", smooth(300000, 3), 3},
        {"code size 9", noise(120000, 200, 4), 9},
        {"code size 11", smooth(150000, 5), 11},
    };
    for (const Case& c : cases) {
        const auto data = zarvel::test::encodeLzw(c.indices, c.minCodeSize);
        for (size_t window : {size_t{0}, size_t{20000}, LzwDecoder::kDefaultWindowIndices}) {
            for (size_t piece : {size_t{3}, size_t{1} << 20}) {
                LzwDecoder decoder(window);
                PieceInput input(data, piece);
                const Decoded d = decodeAll(decoder, input, c.minCodeSize, c.indices.size());
                EXPECT_EQ(d.indices, widened(c.indices)) << c.name << ", window " << window << ", piece " << piece;
                EXPECT_EQ(d.wide, c.minCodeSize > 8) << c.name;
                if (window < c.indices.size()) {
                    EXPECT_GT(d.runs, 2u) << c.name << ": the window never slid";
                }
            }
        }
    }
}

TEST(LzwDecoderTest, OneDecoderServesFrameAfterFrame)
{
    // A wide frame, then a narrow one whose stream ends early: nothing of the
    // first (its window, its dictionary, its unread input) leaks into the next.
    LzwDecoder decoder(20000);
    const auto first = smooth(90000, 7);
    PieceInput a(zarvel::test::encodeLzw(first, 10), 1000);
    EXPECT_EQ(decodeAll(decoder, a, 10, first.size()).indices, widened(first));
    const auto second = noise(50000, 16, 8);
    PieceInput b(zarvel::test::encodeLzw(second, 4), 1000);
    EXPECT_EQ(decodeAll(decoder, b, 4, 30000).indices,
              widened(std::vector<uint8_t>(second.begin(), second.begin() + 30000)));
}

TEST(LzwDecoderTest, WideCodeSizesKeepLiteralsPastAByte)
{
    // Code size 9: clear 512, end 513. Literals 300 and 511 do not fit a
    // byte; 514 is "300 then 5", 515 is "5 then 511".
    const auto data = zarvel::test::packCodes({{512, 10}, {300, 10}, {5, 10}, {511, 10}, {514, 10}, {515, 10}, {513, 10}});
    LzwDecoder decoder;
    PieceInput input(data, 64);
    const Decoded d = decodeAll(decoder, input, 9, 100);
    EXPECT_TRUE(d.wide);
    EXPECT_EQ(d.indices, (std::vector<unsigned>{300, 5, 511, 300, 5, 5, 511}));
}

TEST(LzwDecoderTest, CodeSizesOutsideOneToElevenYieldNothing)
{
    const auto data = zarvel::test::packCodes({{1, 13}, {2, 13}});
    for (int size : {0, 12, 13, 255}) {
        LzwDecoder decoder;
        PieceInput input(data, 64);
        EXPECT_FALSE(decoder.start(input, size, 10)) << size;
        EXPECT_EQ(decoder.next().count, 0u) << size;
    }
}

TEST(LzwDecoderTest, StopsAtTheFrameEndTheDataEndOrABadCode)
{
    const auto indices = noise(5000, 8, 9);
    auto data = zarvel::test::encodeLzw(indices, 3);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t outCount;
        size_t expected;
    };
    std::vector<uint8_t> cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2));
    const std::vector<Case> cases = {
        {"frame smaller than the data", data, 1234, 1234},
        {"data cut in half", cut, indices.size(), 0},
        // Clear, literal 1, then 200: a code far past the next free one.
        {"code that does not exist", zarvel::test::packCodes({{8, 4}, {1, 4}, {14, 4}, {2, 4}}), 100, 1},
        {"no data at all", {}, 100, 0},
    };
    for (const Case& c : cases) {
        LzwDecoder decoder(20000);
        PieceInput input(c.bytes, 5);
        const Decoded d = decodeAll(decoder, input, 3, c.outCount);
        if (c.expected == 0 && !c.bytes.empty()) {
            // Whatever came out is the start of the stream, and not all of it.
            EXPECT_GT(d.indices.size(), 0u) << c.name;
            EXPECT_LT(d.indices.size(), indices.size()) << c.name;
            EXPECT_TRUE(std::equal(d.indices.begin(), d.indices.end(), indices.begin())) << c.name;
        } else {
            EXPECT_EQ(d.indices.size(), c.expected) << c.name;
        }
    }
}
