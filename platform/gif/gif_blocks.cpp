#include "platform/gif/gif_blocks.h"

#include "platform/file_probe.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace zarvel::platform {

std::optional<GifBytes> GifBytes::openFile(const std::string& path)
{
    int fd = openRegularFile(path);
    if (fd < 0)
        return std::nullopt;
    GifBytes bytes;
    bytes.fd_ = fd;
    return bytes;
}

GifBytes GifBytes::inMemory(std::vector<uint8_t> data)
{
    GifBytes bytes;
    bytes.memory_ = std::move(data);
    return bytes;
}

GifBytes::GifBytes(GifBytes&& other) noexcept : fd_(other.fd_), memory_(std::move(other.memory_))
{
    other.fd_ = -1;
}

GifBytes& GifBytes::operator=(GifBytes&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        memory_ = std::move(other.memory_);
        other.fd_ = -1;
    }
    return *this;
}

GifBytes::~GifBytes()
{
    if (fd_ >= 0)
        ::close(fd_);
}

size_t GifBytes::read(uint64_t offset, uint8_t* out, size_t count) const
{
    if (fd_ >= 0)
        return readAt(fd_, offset, out, count);
    if (offset >= memory_.size())
        return 0;
    size_t available = std::min<uint64_t>(count, memory_.size() - offset);
    std::memcpy(out, memory_.data() + offset, available);
    return available;
}

namespace {

constexpr size_t kHeaderBytes = 6;            // "GIF87a" / "GIF89a"
constexpr size_t kScreenDescriptorBytes = 7;  // width, height, flags, background, aspect
constexpr size_t kImageDescriptorBytes = 10;  // separator, left, top, width, height, flags
constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kGraphicControlLabel = 0xF9;
// The scan reads through this window: large enough that sub-block lengths
// are found without a read per block, small enough to be nothing in memory.
constexpr size_t kScanWindowBytes = 64 * 1024;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A sliding view of the bytes for the forward walk of the scan.
class ScanWindow {
public:
    explicit ScanWindow(const GifBytes& bytes) : bytes_(bytes), buffer_(kScanWindowBytes) {}

    // The count bytes at pos (count at most kScanWindowBytes), or nullptr
    // when the data ends first.
    const uint8_t* at(uint64_t pos, size_t count)
    {
        if (pos < start_ || pos + count > start_ + length_) {
            start_ = pos;
            length_ = bytes_.read(pos, buffer_.data(), buffer_.size());
        }
        return count <= length_ - (pos - start_) ? buffer_.data() + (pos - start_) : nullptr;
    }

    // Skips a chain of sub-blocks starting at pos: the offset after the
    // terminator, or absent when the data ends first (end then holds where).
    std::optional<uint64_t> skipSubBlocks(uint64_t pos, uint64_t& end)
    {
        for (;;) {
            const uint8_t* length = at(pos, 1);
            if (!length) {
                end = pos;
                return std::nullopt;
            }
            pos += 1 + uint64_t{*length};
            if (*length == 0)
                return end = pos;
        }
    }

private:
    const GifBytes& bytes_;
    std::vector<uint8_t> buffer_;
    uint64_t start_ = 0;
    size_t length_ = 0;
};

struct PendingControl {
    bool present = false;
    uint16_t delay = 0;
    int16_t transparentIndex = -1;
    GifDisposal disposal = GifDisposal::keep;
};

GifDisposal disposalFromFlags(uint8_t flags)
{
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

std::optional<GifLayout> scanGif(const GifBytes& bytes)
{
    ScanWindow window(bytes);
    const uint8_t* head = window.at(0, kHeaderBytes + kScreenDescriptorBytes);
    if (!head || std::memcmp(head, "GIF8", 4) != 0)
        return std::nullopt;
    GifLayout layout;
    const uint8_t* screen = head + kHeaderBytes;
    layout.screenWidth = le16(screen);
    layout.screenHeight = le16(screen + 2);
    uint8_t screenFlags = screen[4];
    uint64_t pos = kHeaderBytes + kScreenDescriptorBytes;
    if (screenFlags & 0x80) {
        size_t tableBytes = (size_t{2} << (screenFlags & 7)) * 3;
        const uint8_t* table = window.at(pos, tableBytes);
        if (!table)
            return std::nullopt;
        layout.globalPalette.assign(table, table + tableBytes);
        pos += tableBytes;
    }

    PendingControl control;
    uint64_t end = 0;
    for (;;) {
        const uint8_t* introducer = window.at(pos, 1);
        if (!introducer)
            break;
        if (*introducer == kExtensionIntroducer) {
            const uint8_t* label = window.at(pos + 1, 1);
            if (!label)
                break;
            uint64_t body = pos + 2;
            // A Graphic Control Extension of the standard length applies to the
            // next image; a shorter one is skipped like any unknown extension.
            const uint8_t* gce = *label == kGraphicControlLabel ? window.at(body, 5) : nullptr;
            if (gce && gce[0] >= 4) {
                control.present = true;
                control.delay = le16(gce + 2);
                control.transparentIndex = (gce[1] & 1) ? gce[4] : -1;
                control.disposal = disposalFromFlags(gce[1]);
            }
            auto next = window.skipSubBlocks(body, end);
            if (!next)
                break;
            pos = *next;
        } else if (*introducer == kImageSeparator) {
            const uint8_t* d = window.at(pos, kImageDescriptorBytes);
            if (!d)
                break;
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
                if (!window.at(pos, entries * 3))
                    break;
                frame.paletteOffset = pos;
                frame.paletteEntries = static_cast<uint16_t>(entries);
                pos += entries * 3;
            }
            const uint8_t* codeSize = window.at(pos, 1);
            if (!codeSize)
                break; // no LZW minimum code size: nothing of this frame exists
            if (uint64_t{frame.width} * frame.height > kMaxFramePixels)
                break;
            frame.minCodeSize = *codeSize;
            frame.dataOffset = pos + 1;
            frame.hasDelay = control.present;
            frame.delayCentiseconds = control.delay;
            frame.transparentIndex = control.transparentIndex;
            frame.disposal = control.disposal;
            control = PendingControl{};
            auto next = window.skipSubBlocks(frame.dataOffset, end);
            frame.dataEnd = end;
            layout.frames.push_back(frame);
            if (!next)
                break; // cut inside the data: keep the frame, nothing follows
            pos = *next;
        } else {
            break; // the trailer (0x3B), or a byte that starts no block
        }
    }
    return layout;
}

void readLzwData(const GifBytes& bytes, const GifFrameInfo& frame, uint64_t maxBytes, std::vector<uint8_t>& out)
{
    // One read of the whole chain, then the length bytes squeezed out in
    // place: the data only ever moves towards the front.
    out.resize(std::min(frame.dataEnd - frame.dataOffset, maxBytes));
    size_t size = bytes.read(frame.dataOffset, out.data(), out.size());
    size_t from = 0, to = 0;
    while (from < size) {
        size_t length = out[from++];
        if (length == 0)
            break;
        length = std::min(length, size - from);
        std::memmove(out.data() + to, out.data() + from, length);
        from += length;
        to += length;
    }
    out.resize(to);
}

} // namespace zarvel::platform
