// libFuzzer target for the GIF source and decodeFrame, built with
// AddressSanitizer and UBSan (see fuzz/CMakeLists.txt). A picture that
// depends on the path taken to its index is a bug too: it traps.
#include "fuzz/gif_fuzz_entry.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto outcome = zarvel::fuzz::decodeGifBytes(data, size, zarvel::fuzz::kMaxFuzzedScreenPixels);
    if (outcome.mismatches != 0)
        std::abort();
    return 0;
}
