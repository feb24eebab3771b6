/*
 * Walks the block structure of a GIF held in memory and records where each frame's palette and
 * compressed data lie, without decoding any pixels. scanGif moves one offset forward from the
 * header, holding graphic control values until the next image descriptor uses them up. Bad or cut
 * data in the header or global palette gives no layout at all, while trouble later on ends the
 * walk and keeps the frames found so far. gatherLzwData joins a sub-block chain into one run of
 * bytes, given an offset like the dataOffset stored per frame.
 */
#include "platform/gif_blocks.h"

#include <algorithm>
#include <cstring>

namespace zarvel::platform {
namespace {

constexpr size_t kHeaderBytes = 6;            // "GIF87a" / "GIF89a"
constexpr size_t kScreenDescriptorBytes = 7;  // width, height, flags, background, aspect
constexpr size_t kImageDescriptorBytes = 10;  // separator, left, top, width, height, flags
constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kGraphicControlLabel = 0xF9;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Skips a chain of sub-blocks starting at pos. Returns the offset after the
// terminator, or absent when the data ends first.
std::optional<size_t> skipSubBlocks(std::span<const uint8_t> data, size_t pos)
{
    // A length that runs past the end leaves pos beyond the data, which ends the loop and counts
    // as a missing terminator.
    while (pos < data.size()) {
        uint8_t length = data[pos];
        pos += 1;
        if (length == 0)
            return pos;
        pos += length;
    }
    return std::nullopt;
}

// Values waiting for the next image; the defaults are what an image without a control block gets.
// A transparentIndex of -1 means none, since 0 is a usable palette index.
struct PendingControl {
    bool present = false;
    uint16_t delay = 0;
    int16_t transparentIndex = -1;
    GifDisposal disposal = GifDisposal::keep;
};

GifDisposal disposalFromFlags(uint8_t flags)
{
    // Disposal sits in bits 2 to 4: flags 0x09 shifted right by 2 gives 2, restoreBackground.
    switch ((flags >> 2) & 7) {
    case 2:
        return GifDisposal::restoreBackground;
    case 3:
    case 4:
        return GifDisposal::restorePrevious;
    default:
        return GifDisposal::keep; // 0, 1 and the undefined 5 to 7
    }
}

} // namespace

std::optional<GifLayout> scanGif(std::span<const uint8_t> data)
{
    // The size test also makes the fixed reads below safe from running off the end, and keeps
    // data.size() - pos from wrapping.
    if (data.size() < kHeaderBytes + kScreenDescriptorBytes || std::memcmp(data.data(), "GIF8", 4) != 0)
        return std::nullopt;
    GifLayout layout;
    const uint8_t* screen = data.data() + kHeaderBytes;
    layout.screenWidth = le16(screen);
    layout.screenHeight = le16(screen + 2);
    uint8_t screenFlags = screen[4];
    size_t pos = kHeaderBytes + kScreenDescriptorBytes;
    if (screenFlags & 0x80) {
        // The low three bits give 2 to 256 entries of three bytes: a value of 7 means 2 << 7 = 256
        // entries, 768 bytes.
        size_t entries = size_t{2} << (screenFlags & 7);
        if (data.size() - pos < entries * 3)
            return std::nullopt;
        layout.globalPaletteOffset = static_cast<uint32_t>(pos);
        layout.globalPaletteEntries = static_cast<uint16_t>(entries);
        pos += entries * 3;
    }

    PendingControl control;
    while (pos < data.size()) {
        uint8_t introducer = data[pos];
        if (introducer == kExtensionIntroducer) {
            if (data.size() - pos < 2)
                break;
            uint8_t label = data[pos + 1];
            size_t body = pos + 2;
            // A Graphic Control Extension of the standard length applies to the
            // next image; a shorter one is ignored like any unknown extension.
            if (label == kGraphicControlLabel && body + 5 <= data.size() && data[body] >= 4) {
                // body is at the length byte, so flags, delay and transparent index follow at
                // offsets 1, 2 and 4. A second control block before the same image replaces the
                // first.
                uint8_t flags = data[body + 1];
                control.present = true;
                control.delay = le16(data.data() + body + 2);
                control.transparentIndex = (flags & 1) ? data[body + 4] : -1;
                control.disposal = disposalFromFlags(flags);
            }
            // Starts again from the length byte, so known and unknown extensions are passed over
            // alike.
            auto next = skipSubBlocks(data, body);
            if (!next)
                break;
            pos = *next;
        } else if (introducer == kImageSeparator) {
            if (data.size() - pos < kImageDescriptorBytes)
                break;
            const uint8_t* d = data.data() + pos;
            GifFrameInfo frame;
            frame.left = le16(d + 1);
            frame.top = le16(d + 3);
            frame.width = le16(d + 5);
            frame.height = le16(d + 7);
            uint8_t flags = d[9];
            frame.interlaced = (flags & 0x40) != 0;
            pos += kImageDescriptorBytes;
            if (flags & 0x80) {
                size_t entries = size_t{2} << (flags & 7);
                if (data.size() - pos < entries * 3)
                    break;
                frame.paletteOffset = static_cast<uint32_t>(pos);
                frame.paletteEntries = static_cast<uint16_t>(entries);
                pos += entries * 3;
            }
            if (pos >= data.size())
                break; // no LZW minimum code size: nothing of this frame exists
            // Widened first because two 16-bit sizes can reach 4294836225, too large for a 32-bit
            // int. An oversized frame ends the scan, so later frames are not listed either.
            if (uint64_t{frame.width} * frame.height > kMaxFramePixels)
                break;
            frame.minCodeSize = data[pos];
            frame.dataOffset = pos + 1;
            // Keeps a stored delay of 0 distinct from no delay at all.
            frame.hasDelay = control.present;
            frame.delayCentiseconds = control.delay;
            frame.transparentIndex = control.transparentIndex;
            frame.disposal = control.disposal;
            // Control values serve one image only; without this reset the next image would inherit
            // them.
            control = PendingControl{};
            layout.frames.push_back(frame);
            auto next = skipSubBlocks(data, frame.dataOffset);
            if (!next)
                break; // cut inside the data: keep the frame, nothing follows
            pos = *next;
        } else {
            break; // the trailer (0x3B), or a byte that starts no block
        }
    }
    return layout;
}

// Appends to out without clearing it, and does not report whether the terminator was reached.
void gatherLzwData(std::span<const uint8_t> data, size_t pos, std::vector<uint8_t>& out)
{
    while (pos < data.size()) {
        size_t length = data[pos];
        pos += 1;
        if (length == 0)
            return;
        // A cut sub-block yields what is left: length 200 with 50 bytes remaining copies 50, then
        // pos passes the end and the loop stops.
        size_t available = std::min(length, data.size() - pos);
        out.insert(out.end(), data.data() + pos, data.data() + pos + available);
        pos += length;
    }
}

} // namespace zarvel::platform
