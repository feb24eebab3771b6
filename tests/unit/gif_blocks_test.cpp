/*
 * Fills a frame table with pseudo-random entries, then regenerates the same sequence from an equal
 * seed to check each field read back and the memory used.
 */
#include "platform/gif/gif_blocks.h"

#include <gtest/gtest.h>

#include <random>

using zarvel::platform::GifDisposal;
using zarvel::platform::GifFrameEntry;
using zarvel::platform::GifFrameTable;

namespace {

// The number of draws varies with the index and with earlier draws, so two generators stay in step
// only if both passes go through the indices from 0 without skipping.
GifFrameEntry entryFor(size_t i, std::mt19937_64& random)
{
    GifFrameEntry e;
    // Offsets over the whole range the table keeps, the top bits included.
    e.descriptorOffset = i < 3 ? GifFrameTable::kMaxOffset - i : random() & GifFrameTable::kMaxOffset;
    e.delayCentiseconds = static_cast<uint16_t>(random());
    e.hasDelay = random() & 1;
    // Half the entries get -1, outside the 0 to 255 an index can take.
    e.transparentIndex = (random() & 1) ? static_cast<int16_t>(random() % 256) : int16_t{-1};
    e.disposal = static_cast<GifDisposal>(random() % 3);
    e.drawsNothing = random() & 1;
    // An entry that draws nothing is never marked as covering the screen.
    e.coversScreen = !e.drawsNothing && (random() & 1);
    return e;
}

} // namespace

TEST(GifFrameTableTest, GivesBackEveryFieldOfEveryEntryAcrossBlocks)
{
    std::mt19937_64 write(3), read(3);
    GifFrameTable table;
    // With 65536 entries a block, 18928 land in a third.
    const size_t count = 150000; // past two blocks
    for (size_t i = 0; i < count; ++i)
        table.push_back(entryFor(i, write));
    ASSERT_EQ(table.size(), count);
    // Reading starts only after the last push, so an entry damaged by later growth would show.
    for (size_t i = 0; i < count; ++i) {
        const GifFrameEntry want = entryFor(i, read);
        const GifFrameEntry got = table[i];
        ASSERT_EQ(got.descriptorOffset, want.descriptorOffset) << i;
        ASSERT_EQ(got.delayCentiseconds, want.delayCentiseconds) << i;
        ASSERT_EQ(got.hasDelay, want.hasDelay) << i;
        ASSERT_EQ(got.transparentIndex, want.transparentIndex) << i;
        ASSERT_EQ(got.disposal, want.disposal) << i;
        ASSERT_EQ(got.drawsNothing, want.drawsNothing) << i;
        ASSERT_EQ(got.coversScreen, want.coversScreen) << i;
    }
    // Nine bytes an entry, and no more spare room than one block.
    EXPECT_LE(table.bytes(), count * GifFrameTable::kEntryBytes + 65536 * GifFrameTable::kEntryBytes + 1024);
}
