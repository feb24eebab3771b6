/*
 * Builds GIFs for tests: writeAnimation writes one flat colour per frame to a temporary file,
 * while the random builders return a spec for the caller to encode. In the flat ones the frame
 * number doubles as the palette index, so the palette loop and the frame loop must run in step.
 */
#include "tests/support/animation_fixtures.h"

#include "tests/support/gif_writer.h"

#include <random>

namespace zarvel::test {

uint32_t frameColour(int index)
{
    // Far apart in every channel, so a scaled or blended pixel is never mistaken.
    static const uint32_t colours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0xff00ff,
                                       0x00ffff, 0x800000, 0x008000, 0x000080, 0x808000,
                                       0x800080, 0x008080, 0xffffff, 0x404040, 0xc0c0c0};
    // Wraps after the 15 entries: index 15 gives red again, as index 0 does.
    return colours[index % (sizeof colours / sizeof colours[0])];
}

std::string writeAnimation(const std::string& name, int frames, int delayCentiseconds, int width,
                           int height)
{
    GifSpec spec{width, height, {}, {}, true};
    for (int i = 0; i < frames; ++i)
        spec.globalPalette.push_back(frameColour(i));
    for (int i = 0; i < frames; ++i) {
        GifFrameSpec frame;
        frame.width = width;
        frame.height = height;
        frame.indices.assign(size_t(width) * size_t(height), uint8_t(i));
        frame.delayCentiseconds = delayCentiseconds;
        spec.frames.push_back(frame);
    }
    return writeTempFile(name, encodeGif(spec));
}

GifSpec randomColours(int width, int height, unsigned seed)
{
    GifSpec spec{width, height, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x202020, 0xFFFF00}, {}, true};
    GifFrameSpec f;
    f.width = width;
    f.height = height;
    // The standard fixes mt19937's output for a seed, and a plain modulo keeps it, where a library
    // distribution could differ between platforms. The 6 must match the palette's six entries.
    std::mt19937 random(seed);
    for (int i = 0; i < width * height; ++i)
        f.indices.push_back(uint8_t(random() % 6));
    spec.frames.push_back(f);
    return spec;
}

GifSpec randomAnimation(int width, int height, int frames, int delayCentiseconds)
{
    GifSpec spec = randomColours(width, height, 1);
    // Frame 0 already came from seed 1, so i = 1 takes seed 2.
    for (int i = 1; i < frames; ++i)
        spec.frames.push_back(randomColours(width, height, unsigned(i + 1)).frames[0]);
    for (auto& frame : spec.frames)
        frame.delayCentiseconds = delayCentiseconds;
    return spec;
}

} // namespace zarvel::test
