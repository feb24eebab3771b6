#pragma once

// The body of the GIF fuzz target, shared with the unit test that replays the
// committed corpus, so both run exactly the same checks.
#include "platform/gif/gif_source.h"
#include "viewer/frame_decoding.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace zarvel::fuzz {

// Frames decoded per input at most: enough for disposal chains and restarts,
// few enough that each input stays quick.
constexpr int64_t kMaxFramesPerInput = 32;
// Screen pixels composited per input at most, so that a screen near the pixel
// budget (256 MiB a picture) is tried on one frame, not on dozens,
// and the fuzzer spends its time on structure rather than on memset.
constexpr int64_t kMaxPixelsPerInput = int64_t{1} << 22;
// Largest logical screen the fuzzer composites at all. A screen just under
// the pixel budget costs a quarter of a gigabyte to clear and free per frame
// whatever the input's few bytes say, so the fuzzer would spend seconds an
// input on memory rather than on the decoder's logic; the decoder's handling
// of such screens is the same code at every size. Screens over the budget
// stay in: rejecting them is cheap and worth trying.
constexpr int64_t kMaxFuzzedScreenPixels = int64_t{1} << 16;

struct FuzzOutcome {
    bool opened = false;
    int64_t framesDecoded = 0;
    int64_t mismatches = 0; // frames whose picture depended on the path to them
};

inline size_t pictureHash(const QImage& image)
{
    const auto* bytes = reinterpret_cast<const char*>(image.constBits());
    return std::hash<std::string_view>{}(std::string_view(bytes, static_cast<size_t>(image.sizeInBytes())));
}

// Opens data as a GIF, decodes its frames in order through decodeFrame, then
// again backwards through a second source with no checkpoints, and checks
// that both ways give the same picture for every index and that every frame
// keeps the canvas size and a delay of at least the minimum. For inputs of an
// odd size, playback pauses halfway: the paused window's step preparation
// runs, a step back is taken (its picture checked too), and playback goes on
// from there. Screens of more than maxScreenPixels (and at most the decoder's
// budget) are opened but not decoded.
inline FuzzOutcome decodeGifBytes(const uint8_t* data, size_t size,
                                  int64_t maxScreenPixels = int64_t{platform::kMaxFramePixels})
{
    FuzzOutcome outcome;
    std::vector<uint8_t> bytes(data, data + size);
    DecodeState state;
    state.source = platform::GifSource::open(platform::GifBytes::inMemory(bytes));
    if (!state.source)
        return outcome;
    outcome.opened = true;
    auto backwards =
        platform::GifSource::open(platform::GifBytes::inMemory(std::move(bytes)), {.checkpointBudgetBytes = 0});

    const int64_t screen = std::max<int64_t>(1, int64_t{state.source->screenWidth()} * state.source->screenHeight());
    if (screen > maxScreenPixels && screen <= int64_t{platform::kMaxFramePixels})
        return outcome;
    const int64_t frames =
        std::min({state.source->count(), kMaxFramesPerInput, std::max<int64_t>(1, kMaxPixelsPerInput / screen)});
    std::vector<std::optional<size_t>> hashes(static_cast<size_t>(frames));
    const bool pauses = size % 2 == 1;
    for (int64_t i = 0; i < frames; ++i) {
        auto frame = decodeFrame(state, i);
        if (!frame)
            continue;
        ++outcome.framesDecoded;
        if (frame->image.size() != state.canvas->size() || !(frame->delay >= kMinFrameDelay))
            ++outcome.mismatches;
        hashes[static_cast<size_t>(i)] = pictureHash(frame->image);
        if (pauses && i == frames / 2) {
            // Each call decodes about one frame: as many calls as frames
            // decoded keeps the input's cost within twice its own.
            for (int64_t calls = 0; calls < frames && prepareSteps(state, i); ++calls) {
            }
            if (i > 0) {
                auto back = decodeFrame(state, i - 1);
                const auto expected = hashes[static_cast<size_t>(i - 1)];
                if (!back != !expected || (back && pictureHash(back->image) != *expected))
                    ++outcome.mismatches;
            }
        }
    }
    for (int64_t i = frames - 1; i >= 0; --i) {
        const QImage* picture = backwards->frame(i);
        auto expected = hashes[static_cast<size_t>(i)];
        if (!picture != !expected || (picture && pictureHash(*picture) != *expected))
            ++outcome.mismatches;
    }
    (void)backwards->frame(frames); // past the end
    return outcome;
}

} // namespace zarvel::fuzz
