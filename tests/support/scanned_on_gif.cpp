#include "tests/support/scanned_on_gif.h"

#include "tests/support/animation_fixtures.h"
#include "tests/support/gif_writer.h"

#include <random>

namespace zarvel::test {

std::string writeScannedOnGif(const std::string& name, int frames, int width, int height,
                              int firstDelayCentiseconds, int delayCentiseconds)
{
    // Indices below 15 are the frames' own colours; the noise uses the rest,
    // colours that are none of them.
    constexpr int kOwnColours = 15; // as many as frameColour tells apart
    // One byte of data a sub-block: the scan steps through every byte, so
    // it goes on long after frame 0 is shown.
    GifSpec spec{width, height, {}, {}, true, 1};
    for (int i = 0; i < 256; ++i)
        spec.globalPalette.push_back(i < kOwnColours ? frameColour(i)
                                                     : 0x101010u * uint32_t(i % 8) + uint32_t(i) * 0x000301u);
    std::mt19937 random(7);
    for (int k = 0; k < frames; ++k) {
        GifFrameSpec f;
        f.width = width;
        f.height = height;
        f.delayCentiseconds = k == 0 ? firstDelayCentiseconds : delayCentiseconds;
        f.indices.resize(size_t(width) * size_t(height));
        for (auto& v : f.indices)
            v = uint8_t(kOwnColours + random() % (256 - kOwnColours));
        for (int y = height / 3; y < height - height / 3; ++y)
            for (int x = width / 3; x < width - width / 3; ++x)
                f.indices[size_t(y) * size_t(width) + size_t(x)] = uint8_t(k % kOwnColours);
        f.indices[0] = uint8_t(k % kOwnColours);
        spec.frames.push_back(std::move(f));
    }
    return writeTempFile(name, encodeGif(spec));
}

} // namespace zarvel::test
