#include "platform/gif/gif_source.h"
#include "tests/support/gif_writer.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <random>
#include <unistd.h>
#include <sys/stat.h>

using zarvel::platform::GifBytes;
using zarvel::platform::GifSource;
using namespace zarvel::test;

namespace {

std::unique_ptr<GifSource> sourceOf(const GifSpec& spec, size_t budget = GifSource::kCheckpointBudgetBytes)
{
    return GifSource::open(GifBytes::inMemory(encodeGif(spec)), {.checkpointBudgetBytes = budget});
}

std::string pictureLetters(GifSource& source, int64_t index)
{
    const QImage* picture = source.frame(index);
    return picture ? letters(*picture) : std::string("none");
}

GifFrameSpec withDelayOf(GifFrameSpec f, int centiseconds)
{
    f.delayCentiseconds = centiseconds;
    return f;
}

// Noise of all 256 indices: long enough to fill the LZW table and run with
// 12-bit codes without a clear code.
std::vector<uint8_t> noise(size_t count, uint32_t seed, int colours = 256)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> out(count);
    for (auto& v : out)
        v = static_cast<uint8_t>(random() % static_cast<uint32_t>(colours));
    return out;
}

std::vector<uint32_t> greyPalette()
{
    std::vector<uint32_t> palette(256);
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = (i << 16) | ((255 - i) << 8) | (i * 7 & 0xFF);
    return palette;
}

// The picture a full opaque frame of these indices must give.
QImage expectedPicture(int width, int height, const std::vector<uint8_t>& indices,
                       const std::vector<uint32_t>& palette)
{
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t c = palette[indices[static_cast<size_t>(y * width + x)]];
            out.setPixel(x, y, qRgba(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF, 255));
        }
    return out;
}

} // namespace

TEST(GifSourceTest, CountsFramesAndReadsTheirDelays)
{
    GifFrameSpec noControl = letterFrame(0, 0, 1, "G");
    noControl.control = false;
    GifFrameSpec zero = letterFrame(0, 0, 1, "B");
    zero.delayCentiseconds = 0;
    GifFrameSpec five = letterFrame(0, 0, 1, "W");
    five.delayCentiseconds = 5;
    auto source = sourceOf(letterGif(1, 1, {letterFrame(0, 0, 1, "R"), noControl, zero, five}));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->count(), 4);
    EXPECT_EQ(source->screenWidth(), 1);

    EXPECT_EQ(source->properties(0)->unclampedDelayTime, 0.1);
    EXPECT_EQ(source->properties(0)->delayTime, 0.1);
    // No Graphic Control Extension: the delay is absent, not zero.
    EXPECT_FALSE(source->properties(1)->unclampedDelayTime);
    EXPECT_FALSE(source->properties(1)->delayTime);
    EXPECT_EQ(source->properties(2)->unclampedDelayTime, 0.0);
    EXPECT_EQ(source->properties(3)->unclampedDelayTime, 0.05);
    EXPECT_FALSE(source->properties(4));
    EXPECT_FALSE(source->properties(-1));
}

TEST(GifSourceTest, IndexOutsideTheFramesGivesNoPicture)
{
    auto source = sourceOf(letterGif(2, 1, {letterFrame(0, 0, 2, "RG"), letterFrame(0, 0, 2, "BW")}));
    ASSERT_TRUE(source);
    EXPECT_FALSE(source->frame(2));
    EXPECT_FALSE(source->frame(-1));
    EXPECT_FALSE(source->frame(INT64_MAX));
    EXPECT_EQ(pictureLetters(*source, 1), "BW");
}

TEST(GifSourceTest, RefusesWhatIsNotAGif)
{
    EXPECT_FALSE(GifSource::open(GifBytes::inMemory({})));
    EXPECT_FALSE(GifSource::open(GifBytes::inMemory({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1})));
    auto bytes = encodeGif(solidGif(2, 2, 0xFF0000));
    bytes[3] = '9';
    EXPECT_FALSE(GifSource::open(GifBytes::inMemory(bytes)));

    std::string dir = writeTempFile("placeholder", {});
    dir = dir.substr(0, dir.rfind('/')) + "/folder.gif";
    ::mkdir(dir.c_str(), 0700);
    EXPECT_FALSE(GifSource::open(GifBytes::openFile(dir)));
    std::string fifo = dir.substr(0, dir.rfind('/')) + "/pipe.gif";
    ::mkfifo(fifo.c_str(), 0600);
    EXPECT_FALSE(GifSource::open(GifBytes::openFile(fifo))); // returns at once instead of waiting for a writer
    EXPECT_FALSE(GifSource::open(GifBytes::openFile(dir + "/missing.gif")));
    EXPECT_TRUE(GifSource::open(GifBytes::openFile(writeTempFile("real.gif", encodeGif(solidGif(3, 2, 0x00FF00))))));
}

// Screen 3 x 1: frame 0 paints RRR, frame 1 paints G at x = 1 and is then
// disposed as the case says, frame 2 paints B at x = 2.
struct DisposalCase {
    int storedDisposal;
    const char* frame2;
};

class DisposalTest : public ::testing::TestWithParam<DisposalCase> {};

TEST_P(DisposalTest, LeavesTheRectangleAsTheMethodSays)
{
    auto c = GetParam();
    auto source = sourceOf(letterGif(3, 1, {letterFrame(0, 0, 3, "RRR"), letterFrame(1, 0, 1, "G", c.storedDisposal),
                                            letterFrame(2, 0, 1, "B")}));
    ASSERT_TRUE(source);
    EXPECT_EQ(pictureLetters(*source, 1), "RGR");
    EXPECT_EQ(pictureLetters(*source, 2), c.frame2);
}

INSTANTIATE_TEST_SUITE_P(AllStoredValues, DisposalTest,
                         ::testing::Values(DisposalCase{0, "RGB"},   // unspecified: keep
                                           DisposalCase{1, "RGB"},   // keep
                                           DisposalCase{2, "R.B"},   // background: transparent
                                           DisposalCase{3, "RRB"},   // previous
                                           DisposalCase{4, "RRB"},   // old draft value for previous
                                           DisposalCase{7, "RGB"})); // undefined: keep

TEST(GifSourceTest, CompositesTransparencyAndRestoreChains)
{
    struct Case {
        const char* name;
        int width;
        std::vector<GifFrameSpec> frames;
        std::vector<const char*> pictures;
    };
    const Case cases[] = {
        {"transparent pixels show the frame below",
         3,
         {letterFrame(0, 0, 3, "RGB"), letterFrame(0, 0, 3, ".W.")},
         {"RGB", "RWB"}},
        {"transparent pixels over a cleared frame are transparent, never the old frame",
         3,
         {letterFrame(0, 0, 3, "RGB", 2), letterFrame(0, 0, 3, ".W.")},
         {"RGB", ".W."}},
        {"restore previous on the first frame restores transparency",
         2,
         {letterFrame(0, 0, 1, "R", 3), letterFrame(1, 0, 1, "G")},
         {"R.", ".G"}},
        {"restore previous twice in a row goes back to the last kept frame",
         3,
         {letterFrame(0, 0, 3, "KKK"), letterFrame(0, 0, 1, "R", 3), letterFrame(1, 0, 1, "G", 3),
          letterFrame(2, 0, 1, "B")},
         {"KKK", "RKK", "KGK", "KKB"}},
        {"background after previous clears only its own rectangle",
         3,
         {letterFrame(0, 0, 3, "YYY"), letterFrame(0, 0, 2, "CC", 3), letterFrame(1, 0, 2, "WW", 2),
          letterFrame(0, 0, 1, ".")},
         {"YYY", "CCY", "YWW", "Y.."}},
    };
    for (const auto& c : cases) {
        auto source = sourceOf(letterGif(c.width, 1, c.frames));
        ASSERT_TRUE(source) << c.name;
        for (size_t i = 0; i < c.pictures.size(); ++i)
            EXPECT_EQ(pictureLetters(*source, static_cast<int64_t>(i)), c.pictures[i]) << c.name << ", frame " << i;
    }
}

TEST(GifSourceTest, ClipsFramesToTheLogicalScreen)
{
    auto source = sourceOf(letterGif(3, 2, {letterFrame(0, 0, 3, "KKK|KKK"), letterFrame(1, 1, 3, "RGB|WWW"),
                                            letterFrame(5, 0, 2, "YY"), letterFrame(2, 0, 1, "C|C|C|C")}));
    ASSERT_TRUE(source);
    EXPECT_EQ(pictureLetters(*source, 1), "KKK|KRG");
    EXPECT_EQ(pictureLetters(*source, 2), "KKK|KRG"); // entirely outside
    EXPECT_EQ(pictureLetters(*source, 3), "KKC|KRC");
}

TEST(GifSourceTest, PutsInterlacedRowsInPlace)
{
    const std::vector<uint32_t> palette = greyPalette();
    for (int height : {1, 2, 3, 5, 8, 9, 13, 17}) {
        GifFrameSpec f;
        f.width = 3;
        f.height = height;
        f.interlaced = true;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 3; ++x)
                f.indices.push_back(static_cast<uint8_t>(y * 10 + x));
        auto source = sourceOf(GifSpec{3, height, palette, {f}, true});
        ASSERT_TRUE(source);
        const QImage* picture = source->frame(0);
        ASSERT_TRUE(picture);
        EXPECT_EQ(*picture, expectedPicture(3, height, f.indices, palette)) << "height " << height;
    }
}

TEST(GifSourceTest, DecodesLongDataLikeGiflibWritesIt)
{
    // 256 colours of noise overflow the 4096-entry table many times; our
    // writer keeps coding at 12 bits, giflib's clears. Both must read back.
    const std::vector<uint32_t> palette = greyPalette();
    for (auto [width, height, colours] : {std::tuple{97, 61, 256}, {200, 150, 4}, {64, 64, 2}}) {
        GifFrameSpec f;
        f.width = width;
        f.height = height;
        f.indices = noise(static_cast<size_t>(width * height), 7u + static_cast<uint32_t>(colours), colours);
        // Long runs exercise strings that repeat their own first byte.
        std::fill(f.indices.begin(), f.indices.begin() + width * 3, 1);
        GifSpec spec{width, height, palette, {f}, true};
        QImage expected = expectedPicture(width, height, f.indices, palette);
        auto ours = GifSource::open(GifBytes::inMemory(encodeGif(spec)));
        auto giflibs = GifSource::open(GifBytes::inMemory(encodeGifWithGiflib(spec)));
        ASSERT_TRUE(ours && giflibs);
        ASSERT_TRUE(ours->frame(0) && giflibs->frame(0));
        EXPECT_EQ(*ours->frame(0), expected) << width << "x" << height;
        EXPECT_EQ(*giflibs->frame(0), expected) << width << "x" << height;
    }
}

TEST(GifSourceTest, UsesTheLocalColourTableWhereAFrameHasOne)
{
    GifFrameSpec local = letterFrame(0, 0, 2, "RG");
    local.palette = {0x00FFFF, 0xFFFF00}; // index 0 is C, index 1 is Y here
    auto source = sourceOf(letterGif(2, 1, {letterFrame(0, 0, 2, "RG"), local, letterFrame(0, 0, 2, "GR")}));
    ASSERT_TRUE(source);
    EXPECT_EQ(pictureLetters(*source, 0), "RG");
    EXPECT_EQ(pictureLetters(*source, 1), "CY");
    EXPECT_EQ(pictureLetters(*source, 2), "GR");
}

TEST(GifSourceTest, ShowsIndicesOutsideTheColourTableAsBlack)
{
    GifFrameSpec f;
    f.width = 3;
    f.height = 1;
    f.indices = {0, 1, 9}; // the table holds two colours
    f.minCodeSize = 4;
    auto source = sourceOf(GifSpec{3, 1, {0xFF0000, 0x00FF00}, {f}, true});
    ASSERT_TRUE(source);
    EXPECT_EQ(pictureLetters(*source, 0), "RGK");

    // No colour table at all: every pixel black, still a frame.
    f.indices = {0, 1, 0};
    f.minCodeSize = 2;
    auto bare = sourceOf(GifSpec{3, 1, {}, {f}, true});
    ASSERT_TRUE(bare);
    EXPECT_EQ(pictureLetters(*bare, 0), "KKK");
}

TEST(GifSourceTest, DamagedLzwDataShowsWhatItDecodes)
{
    // Minimum code size 2: clear 4, end 5, codes of 3 bits at first.
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> codes;
        int minCodeSize;
        const char* picture; // over a frame 0 of KKKK
    };
    const Case cases[] = {
        {"code past the next free entry stops the frame", {{4, 3}, {0, 3}, {7, 3}, {2, 3}}, 2, "RKKK"},
        {"code naming the entry it defines", {{4, 3}, {0, 3}, {1, 3}, {7, 3}}, 2, "RGGG"},
        {"string code before any literal", {{4, 3}, {6, 3}, {0, 3}}, 2, "KKKK"},
        {"end code before all pixels", {{4, 3}, {2, 3}, {5, 3}, {0, 3}}, 2, "BKKK"},
        // Minimum code size 3: clear 8, codes of 4 bits, so the data ends on a
        // byte boundary with no spare bits that would read as more codes.
        {"data ends before all pixels", {{8, 4}, {3, 4}, {3, 4}, {8, 4}}, 3, "WWKK"},
        {"extra pixels are ignored", {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 4}, {1, 4}, {5, 4}}, 2, "RGBW"},
        {"string longer than the frame", {{4, 3}, {1, 3}, {6, 3}, {7, 3}}, 2, "GGGG"},
        {"clear code resets in the middle", {{4, 3}, {0, 3}, {4, 3}, {2, 3}, {2, 3}, {3, 3}, {5, 3}}, 2, "RBBW"},
        {"minimum code size over 8", {{4, 3}, {0, 3}}, 12, "KKKK"},
        {"minimum code size 0", {{4, 3}, {0, 3}}, 0, "KKKK"},
    };
    for (const auto& c : cases) {
        GifFrameSpec damaged = letterFrame(0, 0, 4, "RGBW");
        damaged.rawData = packCodes(c.codes);
        damaged.minCodeSize = c.minCodeSize;
        GifSpec spec = letterGif(4, 1, {letterFrame(0, 0, 4, "KKKK"), damaged, letterFrame(3, 0, 1, "Y")});
        auto source = sourceOf(spec);
        ASSERT_TRUE(source) << c.name;
        ASSERT_EQ(source->count(), 3) << c.name;
        EXPECT_EQ(pictureLetters(*source, 1), c.picture) << c.name;
        // The frame after a damaged one decodes normally.
        std::string after = c.picture;
        after[3] = 'Y';
        EXPECT_EQ(pictureLetters(*source, 2), after) << c.name;
    }
}

TEST(GifSourceTest, TruncatedFileShowsTheRowsItHas)
{
    const int width = 40, height = 30;
    GifFrameSpec first;
    first.width = width;
    first.height = height;
    first.indices = noise(width * height, 3, 8);
    GifSpec spec = letterGif(width, height, {letterFrame(0, 0, 1, "R"), first, letterFrame(0, 0, 1, "G")});
    auto whole = encodeGif(spec);
    auto full = GifSource::open(GifBytes::inMemory(whole));
    ASSERT_TRUE(full && full->frame(1));
    const QImage complete = *full->frame(1);

    // Cut inside frame 1's data, at several points.
    const size_t frame1Start = encodeGif(letterGif(width, height, {letterFrame(0, 0, 1, "R")})).size() - 1;
    const size_t frame1Data = frame1Start + 8 + 10 + 1; // control extension, descriptor, code size
    const size_t frame2Size = encodeGif(letterGif(1, 1, {letterFrame(0, 0, 1, "G")})).size() -
                              encodeGif(letterGif(1, 1, {})).size();
    const size_t endOfFrame1 = whole.size() - 1 - frame2Size;
    for (size_t into : {40, 200, 400}) {
        size_t cut = frame1Data + into;
        ASSERT_LT(cut, endOfFrame1 - 2);
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        auto source = GifSource::open(GifBytes::inMemory(bytes));
        ASSERT_TRUE(source);
        EXPECT_EQ(source->count(), 2) << cut;
        const QImage* picture = source->frame(1);
        ASSERT_TRUE(picture);
        // Leading rows match the complete picture; the undecoded tail keeps
        // frame 0's pixels (transparent here), and somewhere in between they part.
        int matching = 0;
        while (matching < height && picture->copy(0, matching, width, 1) == complete.copy(0, matching, width, 1))
            ++matching;
        EXPECT_GT(matching, 0) << cut;
        EXPECT_LT(matching, height) << cut;
        EXPECT_EQ(qAlpha(picture->pixel(width - 1, height - 1)), 0) << cut;
        EXPECT_FALSE(source->frame(2));
    }

    // No trailer: every frame is still there.
    spec.trailer = false;
    auto noTrailer = sourceOf(spec);
    ASSERT_TRUE(noTrailer);
    EXPECT_EQ(noTrailer->count(), 3);
    EXPECT_EQ(pictureLetters(*noTrailer, 2).substr(0, 1), "G");

    // Cut inside an image descriptor: that frame does not exist.
    std::vector<uint8_t> cutDescriptor(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(endOfFrame1 + 12));
    auto partial = GifSource::open(GifBytes::inMemory(cutDescriptor));
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->count(), 2);
}

TEST(GifSourceTest, EmptyFramesAreFramesThatDrawNothing)
{
    GifFrameSpec zeroWidth = letterFrame(0, 0, 0, "");
    zeroWidth.height = 5;
    GifFrameSpec zeroHeight = letterFrame(1, 0, 2, "");
    auto source = sourceOf(letterGif(2, 1, {letterFrame(0, 0, 2, "RG"), zeroWidth, zeroHeight}));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->count(), 3);
    EXPECT_EQ(pictureLetters(*source, 1), "RG");
    EXPECT_EQ(pictureLetters(*source, 2), "RG");
}

TEST(GifSourceTest, ImagesWithNothingToDrawAreFramesWithTheirDelays)
{
    // Files made only of such images: every frame is the blank screen, with
    // the delay its control block gives.
    GifFrameSpec zeroWidth = letterFrame(0, 0, 0, "");
    zeroWidth.height = 2;
    GifFrameSpec zeroHeight = letterFrame(0, 0, 2, "");
    GifFrameSpec noData = letterFrame(0, 0, 2, "RG|GR");
    noData.rawData = std::vector<uint8_t>{}; // the code size, then the terminator at once
    GifFrameSpec onlyEnd = letterFrame(0, 0, 2, "RG|GR");
    onlyEnd.rawData = packCodes({{8, 4}, {9, 4}});
    for (const auto& [name, frame] : {std::pair{"zero width", zeroWidth}, {"zero height", zeroHeight},
                                     {"no data", noData}, {"only the end code", onlyEnd}}) {
        auto source = sourceOf(letterGif(2, 2, {withDelayOf(frame, 5), withDelayOf(frame, 7), withDelayOf(frame, 9)}));
        ASSERT_TRUE(source) << name;
        ASSERT_EQ(source->count(), 3) << name;
        for (int64_t i : {0, 1, 2, 0}) {
            EXPECT_EQ(pictureLetters(*source, i), "..|..") << name << ", frame " << i;
            EXPECT_DOUBLE_EQ(source->properties(i)->delayTime.value_or(-1), double(5 + 2 * i) / 100) << name << ", frame " << i;
        }
    }

    // Between frames that draw: the screen as it stands; its rectangle is
    // disposed of after it like any frame's.
    GifFrameSpec cleared = noData;
    cleared.disposal = 2;
    auto source = sourceOf(letterGif(2, 2, {letterFrame(0, 0, 2, "RG|BW"), noData, letterFrame(1, 1, 1, "Y", 2),
                                            cleared, letterFrame(0, 0, 1, "K")}));
    ASSERT_TRUE(source);
    ASSERT_EQ(source->count(), 5);
    EXPECT_EQ(pictureLetters(*source, 1), "RG|BW");
    EXPECT_EQ(pictureLetters(*source, 3), "RG|B.");
    EXPECT_EQ(pictureLetters(*source, 4), "K.|..");
}

TEST(GifSourceTest, WideMinimumCodeSizesDecode)
{
    // Codes of 10 to 12 bits from the first: the same pictures as the
    // smallest code size gives, interlaced or not.
    for (int codeSize : {9, 10, 11}) {
        GifFrameSpec plain = letterFrame(0, 0, 3, "RGB|WKY|CRG");
        plain.minCodeSize = codeSize;
        GifFrameSpec interlaced = letterFrame(0, 0, 3, "YYY|KKK|BBB");
        interlaced.interlaced = true;
        interlaced.minCodeSize = codeSize;
        auto source = sourceOf(letterGif(3, 3, {plain, interlaced}));
        ASSERT_TRUE(source);
        EXPECT_EQ(pictureLetters(*source, 0), "RGB|WKY|CRG") << codeSize;
        EXPECT_EQ(pictureLetters(*source, 1), "YYY|KKK|BBB") << codeSize;
    }

    // Literal indices past the table show black; past 255 they must not
    // wrap into it (300 is not 44, 263 is not the transparent 7).
    GifFrameSpec f = letterFrame(0, 0, 4, "....");
    f.transparentIndex = 7;
    f.minCodeSize = 9;
    f.rawData = packCodes({{512, 10}, {300, 10}, {1, 10}, {263, 10}, {7, 10}, {513, 10}});
    auto source = sourceOf(letterGif(4, 1, {letterFrame(0, 0, 4, "RRRR"), f}));
    ASSERT_TRUE(source);
    EXPECT_EQ(pictureLetters(*source, 1), "KGKR");
}

TEST(GifSourceTest, FramesArrivingInManyRunsLandWhereOneRunPutsThem)
{
    // Runs of the LZW stage end anywhere in a row; interlaced rows and the
    // clip must still line up. A frame of 300 x 200 on a 250 x 180 screen,
    // placed at 20, 10: its right and bottom edges are cut.
    const std::vector<uint32_t> palette = greyPalette();
    for (bool interlaced : {false, true}) {
        GifFrameSpec f;
        f.left = 20;
        f.top = 10;
        f.width = 300;
        f.height = 200;
        f.interlaced = interlaced;
        f.indices = noise(300 * 200, 11, 64);
        const GifSpec spec{250, 180, palette, {f}, true};
        QImage expected(250, 180, QImage::Format_ARGB32_Premultiplied);
        expected.fill(0);
        for (int y = f.top; y < 180; ++y)
            for (int x = f.left; x < 250; ++x) {
                const uint32_t c = palette[f.indices[size_t((y - f.top) * f.width + (x - f.left))]];
                expected.setPixel(x, y, qRgba(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF, 255));
            }
        auto source = GifSource::open(GifBytes::inMemory(encodeGif(spec)), {.lzwWindowIndices = 5000});
        ASSERT_TRUE(source);
        ASSERT_TRUE(source->frame(0));
        EXPECT_EQ(*source->frame(0), expected) << (interlaced ? "interlaced" : "sequential");
    }
}

TEST(GifSourceTest, TenThousandsOfTinyFramesEachFoundAtItsPlace)
{
    // More frames than one block of the frame table holds, of varying
    // length (some with a local table, some without a control block): each
    // frame read back at random must be its own.
    GifSpec spec{1, 1, kLetterPalette, {}, true};
    const int frames = 70000;
    for (int k = 0; k < frames; ++k) {
        GifFrameSpec f = letterFrame(0, 0, 1, std::string(1, "RGBWKYC"[k % 7]), 2);
        f.delayCentiseconds = k % 97 + 1;
        f.control = k % 5 != 0;
        if (k % 3 == 0)
            f.palette = kLetterPalette;
        spec.frames.push_back(f);
    }
    const auto bytes = encodeGif(spec);
    auto layout = zarvel::platform::scanGif(zarvel::platform::GifBytes::inMemory(bytes));
    ASSERT_TRUE(layout);
    EXPECT_LT(layout->frames.bytes(), bytes.size());
    auto source = GifSource::open(GifBytes::inMemory(bytes));
    ASSERT_TRUE(source);
    ASSERT_EQ(source->count(), frames);
    std::mt19937 random(5);
    std::vector<int64_t> picks = {0, 65535, 65536, 65537, frames - 1, 3};
    for (int i = 0; i < 200; ++i)
        picks.push_back(int64_t(random() % uint32_t(frames)));
    for (int64_t k : picks) {
        EXPECT_EQ(pictureLetters(*source, k), std::string(1, "RGBWKYC"[k % 7])) << "frame " << k;
        const auto delay = source->properties(k)->delayTime;
        if (k % 5 != 0)
            EXPECT_EQ(delay, (k % 97 + 1) / 100.0) << "frame " << k;
        else
            EXPECT_FALSE(delay) << "frame " << k;
    }
}

TEST(GifSourceTest, ClaimsOverThePixelBudgetGiveNoFrame)
{
    // A 65535 x 65535 screen in a few bytes: a GIF, but no picture, and no
    // attempt to allocate 16 GiB for it.
    auto huge = sourceOf(letterGif(65535, 65535, {letterFrame(0, 0, 1, "R")}));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->count(), 1);
    EXPECT_FALSE(huge->frame(0));

    // A frame over the budget on a small screen ends the frame list there.
    GifFrameSpec vast = letterFrame(0, 0, 1, "G");
    vast.width = 8193;
    vast.height = 8192;
    vast.rawData = packCodes({{4, 4}, {1, 4}, {9, 4}});
    auto source = sourceOf(letterGif(2, 1, {letterFrame(0, 0, 2, "RB"), vast, letterFrame(0, 0, 2, "WW")}));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->count(), 1);
    EXPECT_EQ(pictureLetters(*source, 0), "RB");

    // Zero-sized screen: frames exist, pictures do not.
    auto flat = sourceOf(letterGif(0, 4, {letterFrame(0, 0, 1, "R")}));
    ASSERT_TRUE(flat);
    EXPECT_FALSE(flat->frame(0));
}

TEST(GifSourceTest, RandomAccessGivesTheSamePicturesAsPlayingInOrder)
{
    // Forty frames of every kind: covering and not, transparent and opaque,
    // all disposals, some covering the screen with a clear after them.
    const int width = 24, height = 16;
    std::mt19937 random(11);
    GifSpec spec{width, height, greyPalette(), {}, true};
    for (int i = 0; i < 40; ++i) {
        GifFrameSpec f;
        bool full = i % 9 == 0;
        f.left = full ? 0 : static_cast<int>(random() % width);
        f.top = full ? 0 : static_cast<int>(random() % height);
        f.width = full ? width : 1 + static_cast<int>(random() % width);
        f.height = full ? height : 1 + static_cast<int>(random() % height);
        f.indices = noise(static_cast<size_t>(f.width * f.height), static_cast<uint32_t>(i), 16);
        f.transparentIndex = (i % 3 == 0) ? -1 : 5;
        f.disposal = static_cast<int>(random() % 4);
        spec.frames.push_back(f);
    }
    auto bytes = encodeGif(spec);
    auto inOrder = GifSource::open(GifBytes::inMemory(bytes));
    ASSERT_TRUE(inOrder);
    std::vector<QImage> expected;
    for (int64_t i = 0; i < inOrder->count(); ++i)
        expected.push_back(inOrder->frame(i)->copy());

    // With checkpoints at every frame, at every few frames, and none at all.
    const size_t screenBytes = size_t{width} * height * 4;
    for (size_t budget : {GifSource::kCheckpointBudgetBytes, screenBytes * 5, size_t{0}}) {
        auto source = GifSource::open(GifBytes::inMemory(bytes), {.checkpointBudgetBytes = budget});
        std::vector<int64_t> order;
        for (int64_t i = 39; i >= 0; --i)
            order.push_back(i);
        for (int i = 0; i < 60; ++i)
            order.push_back(static_cast<int64_t>(random() % 40));
        for (int64_t i = 0; i < 40; ++i)
            order.push_back(i);
        for (int64_t i : order) {
            const QImage* picture = source->frame(i);
            ASSERT_TRUE(picture);
            ASSERT_EQ(*picture, expected[static_cast<size_t>(i)]) << "frame " << i << ", budget " << budget;
        }
    }
}

TEST(GifSourceTest, PreparedStepsBackwardsRedrawOnlyAFewFrames)
{
    // Sixty small transparent patches: no frame to restart from but the
    // first, so without checkpoints a step back redraws from frame 0.
    const int width = 20, height = 12, frames = 60;
    std::mt19937 random(5);
    GifSpec spec{width, height, greyPalette(), {}, true};
    for (int i = 0; i < frames; ++i) {
        GifFrameSpec f;
        f.width = 1 + static_cast<int>(random() % 8);
        f.height = 1 + static_cast<int>(random() % 6);
        f.left = static_cast<int>(random() % static_cast<uint32_t>(width - f.width + 1));
        f.top = static_cast<int>(random() % static_cast<uint32_t>(height - f.height + 1));
        f.indices = noise(static_cast<size_t>(f.width * f.height), static_cast<uint32_t>(i), 16);
        f.transparentIndex = 5;
        f.disposal = static_cast<int>(random() % 4);
        spec.frames.push_back(f);
    }
    const auto bytes = encodeGif(spec);
    auto inOrder = GifSource::open(GifBytes::inMemory(bytes));
    std::vector<QImage> expected;
    for (int64_t i = 0; i < frames; ++i)
        expected.push_back(inOrder->frame(i)->copy());

    // Room for six checkpoints: one every ninth frame.
    const size_t screenBytes = size_t{width} * height * 4;
    auto source = GifSource::open(GifBytes::inMemory(bytes), {.checkpointBudgetBytes = screenBytes * 6});
    for (int64_t i = 0; i <= 50; ++i)
        ASSERT_TRUE(source->frame(i));
    int calls = 0;
    for (bool more = true; more; ++calls) {
        ASSERT_LT(calls, 2 * frames) << "preparation never ends";
        const int64_t drawnBefore = source->framesDrawn();
        more = source->prepareSteps(50);
        // A frame's work per call, so that a step waits little behind it;
        // the last call returns to the frame shown from a checkpoint.
        EXPECT_LE(source->framesDrawn() - drawnBefore, more ? 1 : 9) << "call " << calls;
    }
    int64_t drawn = source->framesDrawn();
    ASSERT_EQ(*source->frame(50), expected[50]);
    EXPECT_EQ(source->framesDrawn(), drawn) << "the picture is back at the frame shown";
    for (int64_t i = 49; i >= 0; --i) {
        drawn = source->framesDrawn();
        ASSERT_EQ(*source->frame(i), expected[static_cast<size_t>(i)]) << "frame " << i;
        EXPECT_LE(source->framesDrawn() - drawn, 9) << "step back to frame " << i;
    }
    // Forward again, one frame each.
    drawn = source->framesDrawn();
    ASSERT_EQ(*source->frame(1), expected[1]);
    EXPECT_EQ(source->framesDrawn() - drawn, 1);

    // A step forward while the preparation is under way, far from the frame
    // shown, still costs one frame.
    auto midway = GifSource::open(GifBytes::inMemory(bytes), {.checkpointBudgetBytes = screenBytes * 6});
    for (int64_t i = 0; i <= 50; ++i)
        ASSERT_TRUE(midway->frame(i));
    for (int call = 0; call < 5; ++call)
        ASSERT_TRUE(midway->prepareSteps(50));
    drawn = midway->framesDrawn();
    ASSERT_EQ(*midway->frame(51), expected[51]);
    EXPECT_EQ(midway->framesDrawn() - drawn, 1);

    // Checkpoints up to 45 kept by a step back, 54 still missing: the
    // preparation draws on past the frame shown to keep it, and comes back
    // to the picture it kept of the frame shown, drawing nothing again.
    auto ahead = GifSource::open(GifBytes::inMemory(bytes), {.checkpointBudgetBytes = screenBytes * 6});
    for (int64_t i = 0; i <= 50; ++i)
        ASSERT_TRUE(ahead->frame(i));
    ASSERT_TRUE(ahead->frame(44));
    ASSERT_TRUE(ahead->frame(50));
    calls = 0;
    for (bool more = true; more; ++calls) {
        ASSERT_LT(calls, 2 * frames) << "preparation never ends";
        drawn = ahead->framesDrawn();
        more = ahead->prepareSteps(50);
        EXPECT_EQ(ahead->framesDrawn() - drawn, more ? 1 : 0) << "call " << calls;
    }
    EXPECT_EQ(calls, 5) << "frames 51 to 54, then back";
    ASSERT_EQ(ahead->current(), 50);
    ASSERT_EQ(*ahead->frame(50), expected[50]);
}

namespace {

int openDescriptors()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        count += !entry.path().empty();
    return count;
}

// Four frames of noise, of 2 to 3 bytes a pixel in the file.
GifSpec noiseFrames(int width, int height)
{
    GifSpec spec{width, height, greyPalette(), {}, true};
    for (int i = 0; i < 4; ++i) {
        GifFrameSpec f;
        f.width = width;
        f.height = height;
        f.indices = noise(width * height, static_cast<uint32_t>(i));
        spec.frames.push_back(f);
    }
    return spec;
}

} // namespace

TEST(GifSourceTest, ASmallFileIsReadWholeAtOpenAndClosed)
{
    const GifSpec spec = noiseFrames(64, 48);
    const auto bytes = encodeGif(spec);
    ASSERT_LE(bytes.size(), zarvel::platform::GifBytes::kWholeFileBytes);
    const std::string path = writeTempFile("small-whole.gif", bytes);
    const int before = openDescriptors();
    auto source = GifSource::open(GifBytes::openFile(path));
    ASSERT_TRUE(source);
    EXPECT_EQ(openDescriptors(), before);
    // Emptied underneath: every frame is still drawn whole from what was read.
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    for (int i = 0; i < 4; ++i) {
        const QImage* frame = source->frame(i);
        ASSERT_TRUE(frame);
        EXPECT_EQ(*frame, expectedPicture(64, 48, spec.frames[size_t(i)].indices, greyPalette())) << i;
    }
}

TEST(GifSourceTest, ReadsTheFileWhereItLiesAndSurvivesItShrinking)
{
    // Large enough to be read where it lies.
    const int width = 256, height = 192;
    const GifSpec spec = noiseFrames(width, height);
    auto bytes = encodeGif(spec);
    ASSERT_GT(bytes.size(), zarvel::platform::GifBytes::kWholeFileBytes);
    std::string path = writeTempFile("shrinking.gif", bytes);
    const int before = openDescriptors();
    {
        auto source = GifSource::open(GifBytes::openFile(path));
        ASSERT_TRUE(source);
        EXPECT_EQ(source->count(), 4);
        ASSERT_TRUE(source->frame(0));
        EXPECT_EQ(*source->frame(0), expectedPicture(width, height, spec.frames[0].indices, greyPalette()));
        // Cut the file inside frame 2 while the source is open: that frame
        // shows its first rows at most, and nothing reads past the end.
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(bytes.size() / 2 + bytes.size() / 8)), 0);
        const QImage* cut = source->frame(2);
        ASSERT_TRUE(cut);
        EXPECT_NE(*cut, expectedPicture(width, height, spec.frames[2].indices, greyPalette()));
        EXPECT_TRUE(source->frame(3)); // the frame is known, its data is gone
        EXPECT_EQ(openDescriptors(), before + 1);
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(GifSourceTest, SkipsExtensionsItDoesNotUse)
{
    GifSpec spec = letterGif(2, 1, {letterFrame(0, 0, 2, "RG"), withDelayOf(letterFrame(0, 0, 1, "B"), 7)});
    auto plain = encodeGif(spec);
    // After the header (6), screen descriptor (7) and global table (8 x 3):
    // a comment, the looping application extension, an extension of an
    // unknown label with two sub-blocks, and a plain text extension.
    const std::vector<uint8_t> extensions = {
        0x21, 0xFE, 3, 'a', 'b', 'c', 0,
        0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0,
        0x21, 0x77, 2, 0xAA, 0xBB, 1, 0xCC, 0,
        0x21, 0x01, 12, 0, 0, 0, 0, 2, 0, 1, 0, 1, 1, 0, 1, 1, 'x', 0,
    };
    auto bytes = plain;
    bytes.insert(bytes.begin() + 6 + 7 + 24, extensions.begin(), extensions.end());
    auto source = GifSource::open(GifBytes::inMemory(bytes));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->count(), 2);
    EXPECT_EQ(pictureLetters(*source, 0), "RG");
    EXPECT_EQ(pictureLetters(*source, 1), "BG");
    EXPECT_EQ(source->properties(1)->delayTime, 0.07);
}
