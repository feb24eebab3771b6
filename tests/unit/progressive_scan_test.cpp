#include "platform/gif/gif_blocks.h"
#include "platform/gif/gif_source.h"
#include "tests/support/gif_writer.h"

#include <gtest/gtest.h>

#include <QImage>

#include <random>

using zarvel::platform::GifBytes;
using zarvel::platform::GifLayout;
using zarvel::platform::GifScanner;
using zarvel::platform::GifSource;
using namespace zarvel::test;

namespace {

GifFrameSpec with(GifFrameSpec f, int delay, int transparent = -1)
{
    f.delayCentiseconds = delay;
    f.transparentIndex = transparent;
    return f;
}

// Frames of every kind the scan tells apart: covering the screen and not,
// transparent, all disposals, one drawing nothing, one without a control
// block, one with a local table; pictures that depend on the frames before.
GifSpec mixedGif()
{
    GifFrameSpec noControl = letterFrame(1, 0, 2, "BB");
    noControl.control = false;
    GifFrameSpec local = letterFrame(0, 1, 2, "YY");
    local.palette = kLetterPalette;
    return letterGif(4, 2, {
                               letterFrame(0, 0, 4, "RRRR|GGGG"),
                               with(letterFrame(1, 0, 2, "W.|.W", 3), 7, 7),
                               with(letterFrame(0, 0, 4, "BBBB|KKKK", 2), 3),
                               noControl,
                               letterFrame(5, 5, 1, "C"), // off the screen
                               local,
                               with(letterFrame(0, 0, 4, "....|.YC.", 1), 25, 7),
                               letterFrame(3, 1, 1, "R", 3),
                               letterFrame(2, 0, 2, "GG"),
                           });
}

std::vector<uint8_t> cutAt(const std::vector<uint8_t>& bytes, size_t size)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// Where frame k's image descriptor starts in a GIF with these frames.
size_t descriptorOffset(const std::vector<uint8_t>& bytes, int64_t k)
{
    auto layout = zarvel::platform::scanGif(GifBytes::inMemory(bytes));
    return static_cast<size_t>(layout->frames[static_cast<size_t>(k)].descriptorOffset);
}

struct Fixture {
    std::string name;
    std::vector<uint8_t> bytes;
};

// The files whose scan must end where a whole scan ends: complete, cut short
// at several places, damaged mid-way.
std::vector<Fixture> fixtures()
{
    const auto whole = encodeGif(mixedGif());
    std::vector<Fixture> out;
    out.push_back({"complete", whole});
    GifSpec noTrailer = mixedGif();
    noTrailer.trailer = false;
    out.push_back({"no trailer", encodeGif(noTrailer)});
    const size_t fourth = descriptorOffset(whole, 4);
    out.push_back({"cut inside frame 3's data", cutAt(whole, descriptorOffset(whole, 3) + 13)});
    out.push_back({"cut inside an image descriptor", cutAt(whole, fourth + 5)});
    out.push_back({"cut inside a control extension", cutAt(whole, fourth - 4)});
    auto junk = whole;
    junk[fourth - 8] = 0x99; // where frame 4's control extension starts: a byte that starts no block
    out.push_back({"a byte that starts no block mid-way", junk});
    auto vast = whole;
    vast[fourth + 5] = 0xFF; // frame 4 claims 65535 x 65535 pixels
    vast[fourth + 6] = 0xFF;
    vast[fourth + 7] = 0xFF;
    vast[fourth + 8] = 0xFF;
    out.push_back({"a frame over the pixel budget mid-way", vast});
    // Many frames with long data: slices end in every kind of place.
    GifSpec big{48, 32, {}, {}, true};
    for (uint32_t i = 0; i < 256; ++i)
        big.globalPalette.push_back(i * 0x010101u);
    std::mt19937 random(11);
    for (int k = 0; k < 30; ++k) {
        GifFrameSpec f;
        f.left = k % 3;
        f.top = k % 2;
        f.width = 48 - f.left;
        f.height = 32 - f.top;
        for (int i = 0; i < f.width * f.height; ++i)
            f.indices.push_back(static_cast<uint8_t>(random() % 256));
        f.delayCentiseconds = k + 2;
        f.transparentIndex = k % 4 == 0 ? 5 : -1;
        f.disposal = k % 4;
        big.frames.push_back(f);
    }
    const auto bigBytes = encodeGif(big);
    out.push_back({"thirty noisy frames", bigBytes});
    out.push_back({"thirty noisy frames, cut in frame 20", cutAt(bigBytes, descriptorOffset(bigBytes, 20) + 700)});
    return out;
}

} // namespace

TEST(ProgressiveScanTest, SlicesFindTheSameLayoutAsOneWholeScan)
{
    for (const Fixture& f : fixtures()) {
        const GifBytes bytes = GifBytes::inMemory(f.bytes);
        const auto whole = zarvel::platform::scanGif(bytes);
        ASSERT_TRUE(whole) << f.name;
        for (uint64_t slice : {1, 5, 64, 1000}) {
            const std::string where = f.name + ", slices of " + std::to_string(slice);
            GifLayout layout;
            auto scanner = GifScanner::start(bytes, layout);
            ASSERT_TRUE(scanner) << where;
            EXPECT_EQ(layout.screenWidth, whole->screenWidth) << where;
            EXPECT_EQ(layout.globalPalette, whole->globalPalette) << where;
            size_t before = 0;
            int slices = 0;
            while (!scanner->finished()) {
                scanner->scan(bytes, layout, slice, SIZE_MAX);
                EXPECT_GE(layout.frames.size(), before) << where;
                before = layout.frames.size();
                ASSERT_LT(++slices, 1000000) << where;
            }
            // Small slices take many steps: the scan really went in parts.
            if (slice == 1) {
                EXPECT_GT(slices, static_cast<int>(whole->frames.size())) << where;
            }
            ASSERT_EQ(layout.frames.size(), whole->frames.size()) << where;
            for (size_t k = 0; k < layout.frames.size(); ++k)
                EXPECT_TRUE(layout.frames[k] == whole->frames[k]) << where << ", frame " << k;
        }
    }
}

TEST(ProgressiveScanTest, CountGrowsToTheWholeScansAndEveryFrameDrawsTheSame)
{
    for (const Fixture& f : fixtures()) {
        auto reference = GifSource::open(GifBytes::inMemory(f.bytes));
        ASSERT_TRUE(reference) << f.name;
        ASSERT_TRUE(reference->scanFinished()) << f.name;
        const int64_t total = reference->count();
        std::vector<QImage> pictures;
        for (int64_t k = 0; k < total; ++k)
            pictures.push_back(reference->frame(k) ? reference->frame(k)->copy() : QImage());

        // Opened with the shortest first scan, then drawn while it goes on:
        // each frame as soon as it is found, the scan a few bytes at a time.
        auto source = GifSource::open(GifBytes::inMemory(f.bytes), {.openingScanBytes = 1});
        ASSERT_TRUE(source) << f.name;
        EXPECT_GE(source->count(), std::min<int64_t>(2, total)) << f.name << ": frame 0 and whether a frame 1 exists";
        if (total > 3) {
            EXPECT_FALSE(source->scanFinished()) << f.name;
        }
        int64_t drawn = 0, count = source->count();
        bool more = true;
        while (more) {
            for (; drawn < source->count(); ++drawn) {
                const QImage* picture = source->frame(drawn);
                ASSERT_EQ(picture != nullptr, !pictures[static_cast<size_t>(drawn)].isNull()) << f.name << drawn;
                if (picture) {
                    EXPECT_TRUE(*picture == pictures[static_cast<size_t>(drawn)])
                        << f.name << ", frame " << drawn << " drawn during the scan";
                }
                EXPECT_EQ(source->properties(drawn)->delayTime, reference->properties(drawn)->delayTime)
                    << f.name << drawn;
            }
            more = source->scanMore(7);
            EXPECT_GE(source->count(), count) << f.name;
            count = source->count();
        }
        EXPECT_TRUE(source->scanFinished()) << f.name;
        EXPECT_EQ(source->count(), total) << f.name;
        EXPECT_FALSE(source->frame(total)) << f.name;

        // Backwards after the end, as stepping back does, with the
        // checkpoints planned over the final count.
        auto stepping = GifSource::open(GifBytes::inMemory(f.bytes),
                                        {.openingScanBytes = 1, .checkpointBudgetBytes = 4 * 2 * 4 * 3});
        while (stepping->prepareSteps(0)) {
        }
        EXPECT_EQ(stepping->count(), total) << f.name;
        for (int64_t k = total - 1; k >= 0; --k) {
            const QImage* picture = stepping->frame(k);
            ASSERT_EQ(picture != nullptr, !pictures[static_cast<size_t>(k)].isNull()) << f.name << k;
            if (picture) {
                EXPECT_TRUE(*picture == pictures[static_cast<size_t>(k)]) << f.name << ", frame " << k << " stepping back";
            }
        }
    }
}

TEST(ProgressiveScanTest, FindingAFrameScansOnlyAsFarAsItAndTellsWhetherItExists)
{
    const auto bytes = fixtures()[7].bytes; // thirty noisy frames
    auto source = GifSource::open(GifBytes::inMemory(bytes), {.openingScanBytes = 1});
    ASSERT_TRUE(source);
    EXPECT_EQ(source->count(), 2);
    EXPECT_TRUE(source->findFrame(12));
    EXPECT_EQ(source->count(), 13);
    EXPECT_FALSE(source->scanFinished());
    EXPECT_TRUE(source->findFrame(29));
    EXPECT_FALSE(source->findFrame(30));
    EXPECT_TRUE(source->scanFinished());
    EXPECT_EQ(source->finishScan(), 30);
    EXPECT_FALSE(source->findFrame(-1));

    // A source opened whole is final at once.
    auto whole = GifSource::open(GifBytes::inMemory(bytes));
    EXPECT_TRUE(whole->scanFinished());
    EXPECT_EQ(whole->count(), 30);
}
