#include "viewer/header_probe.h"

#include "platform/system/file_probe.h"
#include "platform/gif/gif_blocks.h"
#include "platform/system/open_failure.h"

#include <cstring>

namespace zarvel {
namespace {

// Signature and version (6 bytes) followed by the screen width and height.
constexpr size_t kHeaderBytes = 10;
// Only "GIF8" is tested: the version letters after it are not examined, so
// both 87a and 89a (and anything else starting that way) pass.
constexpr char kSignature[4] = {'G', 'I', 'F', '8'};

} // namespace

std::optional<Size> readGifSize(const std::string& path)
{
    auto header = platform::readFileStart(path, kHeaderBytes);
    if (!header || header->size() != kHeaderBytes)
        return std::nullopt;
    const uint8_t* b = header->data();
    if (std::memcmp(b, kSignature, sizeof kSignature) != 0)
        return std::nullopt;
    unsigned width = b[6] + 256u * b[7];
    unsigned height = b[8] + 256u * b[9];
    if (width == 0 || height == 0)
        return std::nullopt;
    // A screen no frame could be decoded for: known from the header alone.
    if (uint64_t{width} * height > platform::kMaxFramePixels)
        return std::nullopt;
    return Size{static_cast<double>(width), static_cast<double>(height)};
}

GifProbe probeGif(const std::string& path)
{
    using namespace platform;
    const auto fail = [](int problem) { return GifProbe{std::nullopt, problem}; };
    const std::optional<GifBytes> bytes = GifBytes::openFile(path);
    if (!bytes) {
        const int problem = openProblem(path);
        return fail(problem != 0 ? problem : kNotARegularFile);
    }
    uint8_t b[kHeaderBytes] = {};
    const size_t got = bytes->read(0, b, kHeaderBytes);
    if (got < sizeof kSignature || std::memcmp(b, kSignature, sizeof kSignature) != 0)
        return fail(kNotAGif);
    const unsigned width = b[6] + 256u * b[7];
    const unsigned height = b[8] + 256u * b[9];
    if (got < kHeaderBytes || width == 0 || height == 0)
        return fail(kDamagedGif);
    if (uint64_t{width} * height > kMaxFramePixels)
        return fail(kTooLarge);
    GifLayout layout;
    std::optional<GifScanner> scanner = GifScanner::start(*bytes, layout);
    if (!scanner)
        return fail(kDamagedGif); // the screen descriptor or its colour table cut short
    const std::optional<GifFrameInfo> first = scanner->peekImage(*bytes);
    if (!first)
        return fail(kNoPicture);
    if (first->paletteEntries == 0 && layout.globalPalette.empty())
        return fail(kNoColourTable);
    return GifProbe{Size{double(width), double(height)}, kOpened};
}

} // namespace zarvel
