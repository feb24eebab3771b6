#include "fuzz/gif_fuzz_entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

// Every input the fuzzer was seeded with or once broke on goes through the
// fuzz target's checks again here, under this build's sanitizers.
TEST(FuzzCorpusReplayTest, EveryInputDecodesConsistently)
{
    const std::filesystem::path corpus = std::filesystem::path(ZARVEL_SOURCE_DIR) / "fuzz" / "corpus";
    int inputs = 0;
    int decoded = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        auto outcome = zarvel::fuzz::decodeGifBytes(bytes.data(), bytes.size());
        EXPECT_EQ(outcome.mismatches, 0) << entry.path();
        ++inputs;
        decoded += outcome.framesDecoded > 0;
    }
    EXPECT_GE(inputs, 10);
    EXPECT_GE(decoded, inputs / 2); // the seeds are mostly real GIFs
}
