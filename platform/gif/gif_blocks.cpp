/*
 * Finds the frames of a GIF by walking its block structure, and later serves one frame's
 * compressed data, without decoding a pixel. GifBytes supplies the bytes by offset, from memory or
 * from a descriptor. GifScanner::start must come first: it checks the header and sets the position
 * from which scan resumes, appending a packed GifFrameEntry per image to the layout. From such an
 * entry readFrameInfo rereads the image descriptor, and its dataOffset is where
 * GifDataReader::reset starts. GifDataReader then strips the sub-block lengths, so the caller sees
 * one continuous stream.
 */
#include "platform/gif/gif_blocks.h"

#include "platform/system/file_probe.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvel::platform {

std::optional<GifBytes> GifBytes::openFile(const std::string& path)
{
    int fd = openRegularFile(path);
    if (fd < 0)
        return std::nullopt;
    GifBytes bytes;
    // A small file is read whole at once: a few kilobytes cost less held
    // than two reads a frame, for ever, and no descriptor stays open.
    struct stat info {};
    // If fstat fails, the file is not refused; it is merely served through the descriptor like a
    // large one.
    if (::fstat(fd, &info) == 0 && uint64_t(info.st_size) <= kWholeFileBytes) {
        // One byte more than the limit tells a file grown meanwhile.
        std::vector<uint8_t> whole(kWholeFileBytes + 1);
        const size_t got = readAt(fd, 0, whole.data(), whole.size());
        if (got <= kWholeFileBytes) {
            whole.resize(got);
            // resize alone would keep the capacity of kWholeFileBytes + 1 for as long as the GIF
            // is held.
            whole.shrink_to_fit();
            ::close(fd);
            bytes.memory_ = std::move(whole);
            return bytes;
        }
    }
    // Reached for a large file, or one that outgrew the limit since fstat. The descriptor now
    // belongs to bytes, whose destructor closes it.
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
    // Without this both destructors would close the same descriptor number, which by then may
    // belong to another open file.
    other.fd_ = -1;
}

GifBytes& GifBytes::operator=(GifBytes&& other) noexcept
{
    // Assigning an object to itself would otherwise close the descriptor it goes on using.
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

// May return less than count, and 0 at or past the end, so callers must check the result. With 100
// bytes in memory, asking for 10 at offset 96 gives 4.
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

// Unpacks the record push_back wrote; the two must agree on every byte and flag bit. The result is
// a copy, so changing it leaves the table as it was.
GifFrameEntry GifFrameTable::operator[](size_t index) const
{
    // The high bits of the index pick the block and the low bits the record in it, which holds
    // only while kBlockEntries is 1 << kBlockShift.
    const uint8_t* p = blocks_[index >> kBlockShift].data() + (index & (kBlockEntries - 1)) * kEntryBytes;
    GifFrameEntry e;
    // Five bytes, lowest first. The widening comes before the shift because shifting an int by 32
    // is undefined.
    e.descriptorOffset = uint64_t{p[0]} | uint64_t{p[1]} << 8 | uint64_t{p[2]} << 16 | uint64_t{p[3]} << 24 |
                         uint64_t{p[4]} << 32;
    e.delayCentiseconds = static_cast<uint16_t>(p[5] | p[6] << 8);
    // Bit 0 is hasDelay, bit 1 says a transparent index exists, bits 2 and 3 hold the disposal,
    // bit 4 drawsNothing and bit 5 coversScreen. Example: 43 is 32 + 8 + 2 + 1, so the frame
    // covers the screen, has disposal value 2, a transparent index and a delay.
    const uint8_t flags = p[8];
    e.hasDelay = flags & 1;
    // Byte 7 is 0 both for transparent index 0 and for none; the flag tells them apart.
    e.transparentIndex = (flags & 2) ? p[7] : -1;
    e.disposal = static_cast<GifDisposal>((flags >> 2) & 3);
    e.drawsNothing = flags & 16;
    e.coversScreen = flags & 32;
    return e;
}

void GifFrameTable::push_back(const GifFrameEntry& e)
{
    // True when the existing blocks are all full, and also for the empty table, where both sides
    // are 0.
    if ((size_ >> kBlockShift) == blocks_.size()) {
        blocks_.emplace_back();
        // The first block grows as needed, so a short GIF keeps a short table;
        // the others are taken whole, and nothing is ever copied to grow.
        if (blocks_.size() > 1)
            blocks_.back().reserve(kBlockEntries * kEntryBytes);
    }
    // The record keeps the low 40 bits of the offset. GifScanner::scan stops at a frame beyond
    // kMaxOffset before it gets here.
    const uint64_t o = e.descriptorOffset;
    const uint8_t flags = static_cast<uint8_t>((e.hasDelay ? 1 : 0) | (e.transparentIndex >= 0 ? 2 : 0) |
                                               static_cast<uint8_t>(e.disposal) << 2 | (e.drawsNothing ? 16 : 0) |
                                               (e.coversScreen ? 32 : 0));
    const uint8_t record[kEntryBytes] = {
        static_cast<uint8_t>(o),        static_cast<uint8_t>(o >> 8),  static_cast<uint8_t>(o >> 16),
        static_cast<uint8_t>(o >> 24),  static_cast<uint8_t>(o >> 32), static_cast<uint8_t>(e.delayCentiseconds),
        static_cast<uint8_t>(e.delayCentiseconds >> 8), static_cast<uint8_t>(e.transparentIndex >= 0 ? e.transparentIndex : 0),
        flags};
    auto& block = blocks_.back();
    block.insert(block.end(), record, record + kEntryBytes);
    ++size_;
}

// Counts capacity rather than size, so space reserved but not yet filled is included.
size_t GifFrameTable::bytes() const
{
    size_t total = blocks_.capacity() * sizeof(blocks_[0]);
    for (const auto& block : blocks_)
        total += block.capacity();
    return total;
}

namespace {

constexpr size_t kHeaderBytes = 6;            // "GIF87a" / "GIF89a"
constexpr size_t kScreenDescriptorBytes = 7;  // width, height, flags, background, aspect
constexpr size_t kImageDescriptorBytes = 10;  // separator, left, top, width, height, flags
constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kGraphicControlLabel = 0xF9;
// The scan reads through this window: see GifScanner.
constexpr size_t kScanWindowBytes = 64 * 1024;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The disposal method sits in bits 2 to 4: flags 0x09 give 2, restoreBackground. Method 4 is
// treated like 3.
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

// Returns count bytes at pos, or null when the file ends before them. The pointer goes into the
// window and is good only until a later call reloads it, so callers copy what they need first.
// count must not exceed the window; the largest request here is a palette of 768 bytes.
const uint8_t* GifScanner::at(const GifBytes& bytes, uint64_t pos, size_t count)
{
    // A range that is not wholly inside reloads the window from pos, forwards or backwards. With
    // 65536 bytes loaded from 0, 10 bytes at 65530 would end at 65540, so the window moves to
    // 65530.
    if (pos < windowStart_ || pos + count > windowStart_ + windowLength_) {
        windowStart_ = pos;
        windowLength_ = bytes.read(pos, window_.data(), window_.size());
    }
    return count <= windowLength_ - (pos - windowStart_) ? window_.data() + (pos - windowStart_) : nullptr;
}

// pos must be at a length byte; the result is the position after the zero terminator. Lengths 3
// and 0 starting at 100 lead to 104, then 105. Data bytes are stepped over unseen, so a cut inside
// them shows when the next length cannot be read.
std::optional<uint64_t> GifScanner::skipSubBlocks(const GifBytes& bytes, uint64_t pos)
{
    for (;;) {
        const uint8_t* length = at(bytes, pos, 1);
        if (!length)
            return std::nullopt;
        pos += 1 + uint64_t{*length};
        if (*length == 0)
            return pos;
    }
}

std::optional<GifScanner> GifScanner::start(const GifBytes& bytes, GifLayout& layout)
{
    GifScanner scanner;
    scanner.window_.resize(kScanWindowBytes);
    const uint8_t* head = scanner.at(bytes, 0, kHeaderBytes + kScreenDescriptorBytes);
    if (!head || std::memcmp(head, "GIF8", 4) != 0)
        return std::nullopt;
    const uint8_t* screen = head + kHeaderBytes;
    layout.screenWidth = le16(screen);
    layout.screenHeight = le16(screen + 2);
    const uint8_t screenFlags = screen[4];
    uint64_t pos = kHeaderBytes + kScreenDescriptorBytes;
    if (screenFlags & 0x80) {
        // The low three bits n stand for 2 << n colours of three bytes: 6 bytes for n = 0, 768 for
        // n = 7.
        const size_t tableBytes = (size_t{2} << (screenFlags & 7)) * 3;
        const uint8_t* table = scanner.at(bytes, pos, tableBytes);
        if (!table)
            return std::nullopt;
        layout.globalPalette.assign(table, table + tableBytes);
        pos += tableBytes;
    }
    scanner.pos_ = pos;
    return scanner;
}

// Can be called repeatedly: pos_ and a pending graphic control carry over to the next call. frames
// is the total wanted in the layout, not the number to add. maxBytes is checked between blocks, so
// one long block may overrun it.
void GifScanner::scan(const GifBytes& bytes, GifLayout& layout, uint64_t maxBytes, size_t frames)
{
    const uint64_t from = pos_;
    while (!finished_ && layout.frames.size() < frames && pos_ - from < maxBytes) {
        // Every way out of a block but a complete one ends the scan.
        finished_ = true;
        uint64_t pos = pos_;
        const uint8_t* introducer = at(bytes, pos, 1);
        if (!introducer)
            break;
        if (*introducer == kExtensionIntroducer) {
            const uint8_t* label = at(bytes, pos + 1, 1);
            if (!label)
                break;
            uint64_t body = pos + 2;
            // A Graphic Control Extension of the standard length applies to the
            // next image; a shorter one is skipped like any unknown extension.
            const uint8_t* gce = *label == kGraphicControlLabel ? at(bytes, body, 5) : nullptr;
            // gce[0] is the sub-block's length, followed by flags, a two-byte delay and the
            // transparent index. If several such extensions precede an image, the last one wins.
            if (gce && gce[0] >= 4) {
                control_.present = true;
                control_.delay = le16(gce + 2);
                control_.transparentIndex = (gce[1] & 1) ? gce[4] : -1;
                control_.disposal = disposalFromFlags(gce[1]);
            }
            // Starts again at the first length byte, so a graphic control's own sub-block is
            // stepped over here too.
            auto next = skipSubBlocks(bytes, body);
            if (!next)
                break;
            pos_ = *next;
        } else if (*introducer == kImageSeparator) {
            const uint8_t* d = at(bytes, pos, kImageDescriptorBytes);
            if (!d)
                break;
            // Copied out now because the palette check below may reload the window under d.
            const uint16_t left = le16(d + 1), top = le16(d + 3);
            const uint16_t width = le16(d + 5), height = le16(d + 7);
            const uint8_t flags = d[9];
            GifFrameEntry frame;
            frame.descriptorOffset = pos;
            pos += kImageDescriptorBytes;
            if (flags & 0x80) {
                size_t entries = size_t{2} << (flags & 7);
                if (!at(bytes, pos, entries * 3))
                    break;
                pos += entries * 3;
            }
            if (!at(bytes, pos, 1))
                break; // no LZW minimum code size: nothing of this frame exists
            // Leaving here, before push_back, drops the frame and ends the scan. The product needs
            // 64 bits: two uint16_t values multiply as int, and 65535 * 65535 overflows it.
            if (uint64_t{width} * height > kMaxFramePixels || frame.descriptorOffset > GifFrameTable::kMaxOffset)
                break;
            frame.drawsNothing = width == 0 || height == 0 || left >= layout.screenWidth || top >= layout.screenHeight;
            frame.coversScreen = !frame.drawsNothing && left == 0 && top == 0 && width >= layout.screenWidth &&
                                 height >= layout.screenHeight;
            frame.hasDelay = control_.present;
            frame.delayCentiseconds = control_.delay;
            frame.transparentIndex = control_.transparentIndex;
            frame.disposal = control_.disposal;
            // A graphic control serves one image; without this reset the next image would inherit
            // its delay, transparency and disposal.
            control_ = PendingControl{};
            layout.frames.push_back(frame);
            auto next = skipSubBlocks(bytes, pos + 1);
            if (!next)
                break; // cut inside the data: keep the frame, nothing follows
            pos_ = *next;
        } else {
            break; // the trailer (0x3B), or a byte that starts no block
        }
        finished_ = false;
    }
}

// Looks ahead to the next image without moving pos_ or consuming the pending control, so a later
// scan still finds that image. The window may move, but at reloads it as needed. The delay,
// transparency, disposal and interlace fields are not filled in here.
std::optional<GifFrameInfo> GifScanner::peekImage(const GifBytes& bytes)
{
    uint64_t pos = pos_;
    for (;;) {
        const uint8_t* introducer = finished_ ? nullptr : at(bytes, pos, 1);
        if (!introducer)
            return std::nullopt;
        if (*introducer == kExtensionIntroducer) {
            const auto next = at(bytes, pos + 1, 1) ? skipSubBlocks(bytes, pos + 2) : std::nullopt;
            if (!next)
                return std::nullopt;
            pos = *next;
            continue;
        }
        if (*introducer != kImageSeparator)
            return std::nullopt;
        const uint8_t* d = at(bytes, pos, kImageDescriptorBytes);
        if (!d)
            return std::nullopt;
        GifFrameInfo image;
        image.descriptorOffset = pos;
        image.left = le16(d + 1);
        image.top = le16(d + 3);
        image.width = le16(d + 5);
        image.height = le16(d + 7);
        const uint8_t flags = d[9];
        pos += kImageDescriptorBytes;
        if (flags & 0x80) {
            image.paletteEntries = uint16_t(size_t{2} << (flags & 7));
            image.paletteOffset = pos;
            if (!at(bytes, pos, size_t{image.paletteEntries} * 3))
                return std::nullopt;
            pos += size_t{image.paletteEntries} * 3;
        }
        const uint8_t* minCodeSize = at(bytes, pos, 1);
        if (!minCodeSize || uint64_t{image.width} * image.height > kMaxFramePixels)
            return std::nullopt;
        image.minCodeSize = *minCodeSize;
        image.dataOffset = pos + 1;
        return image;
    }
}

std::optional<GifLayout> scanGif(const GifBytes& bytes)
{
    GifLayout layout;
    auto scanner = GifScanner::start(bytes, layout);
    if (!scanner)
        return std::nullopt;
    // With no limits given, scan stops only when finished. A valid header followed by no image
    // still yields a layout, with an empty frame list.
    while (!scanner->finished())
        scanner->scan(bytes, layout, UINT64_MAX, SIZE_MAX);
    return layout;
}

std::optional<GifFrameInfo> readFrameInfo(const GifBytes& bytes, const GifFrameEntry& entry)
{
    // One byte beyond the descriptor: without a local palette that is the LZW minimum code size,
    // which saves a second read.
    uint8_t d[kImageDescriptorBytes + 1];
    const size_t got = bytes.read(entry.descriptorOffset, d, sizeof d);
    // The bytes may come from a file that has changed since the scan, so the separator is checked
    // again.
    if (got < kImageDescriptorBytes || d[0] != kImageSeparator)
        return std::nullopt;
    GifFrameInfo info;
    static_cast<GifFrameEntry&>(info) = entry;
    info.left = le16(d + 1);
    info.top = le16(d + 3);
    info.width = le16(d + 5);
    info.height = le16(d + 7);
    const uint8_t flags = d[9];
    info.interlaced = (flags & 0x40) != 0;
    uint64_t pos = entry.descriptorOffset + kImageDescriptorBytes;
    if (flags & 0x80) {
        info.paletteOffset = pos;
        info.paletteEntries = static_cast<uint16_t>(size_t{2} << (flags & 7));
        // The palette is located, not read. With a descriptor at 800 and 4 colours, the palette is
        // at 810, the code size at 822 and the data at 823.
        pos += uint64_t{info.paletteEntries} * 3;
        if (bytes.read(pos, &info.minCodeSize, 1) != 1)
            return std::nullopt;
    } else {
        if (got != sizeof d)
            return std::nullopt;
        info.minCodeSize = d[kImageDescriptorBytes];
    }
    info.dataOffset = pos + 1;
    return info;
}

// Must precede read, and bytes must outlive the reading, since only its address is kept. maxBytes
// limits the raw bytes fetched, sub-block lengths included. An expectedBytes of 0 means unknown.
void GifDataReader::reset(const GifBytes& bytes, uint64_t dataOffset, uint64_t maxBytes, uint64_t expectedBytes)
{
    bytes_ = &bytes;
    offset_ = dataOffset;
    budget_ = maxBytes;
    // A small frame's data takes a small piece: a window keeps it while it
    // plays. One read a frame where its length is known: each costs a system
    // call, which is more than copying the bytes.
    const uint64_t wanted = expectedBytes > 0 ? std::min(expectedBytes, maxBytes) : maxBytes / 16;
    // With the length unknown, a maxBytes of 320000 gives a piece of 20000; a tiny frame still
    // gets 4096. The buffer grows but never shrinks between frames.
    const size_t piece = static_cast<size_t>(std::clamp<uint64_t>(wanted, 4096, kScanWindowBytes));
    if (piece_.size() < piece)
        piece_.resize(piece);
    piecePos_ = pieceEnd_ = 0;
    blockLeft_ = 0;
    ended_ = false;
}

// Replaces the whole piece, so it may be called only once the old one is used up. A spent budget
// and the end of the file look the same to the caller: false.
bool GifDataReader::fetch()
{
    const size_t want = static_cast<size_t>(std::min<uint64_t>(piece_.size(), budget_));
    pieceEnd_ = want ? bytes_->read(offset_, piece_.data(), want) : 0;
    piecePos_ = 0;
    offset_ += pieceEnd_;
    budget_ -= pieceEnd_;
    return pieceEnd_ > 0;
}

// Returns fewer than count bytes only once the data has ended, after which further calls give 0
// until reset.
size_t GifDataReader::read(uint8_t* out, size_t count)
{
    size_t done = 0;
    while (done < count && !ended_) {
        // Checked before a length byte as well as before data, since either may fall on the edge
        // of a piece.
        if (piecePos_ == pieceEnd_ && !fetch()) {
            ended_ = true;
            break;
        }
        if (blockLeft_ == 0) {
            blockLeft_ = piece_[piecePos_++];
            ended_ = blockLeft_ == 0; // the block terminator
            continue;
        }
        // A sub-block may span pieces: with 200 bytes left in it and 50 in the piece, 50 are
        // copied, and blockLeft_ carries 150 over the next fetch.
        const size_t n = std::min({blockLeft_, pieceEnd_ - piecePos_, count - done});
        std::memcpy(out + done, piece_.data() + piecePos_, n);
        piecePos_ += n;
        blockLeft_ -= n;
        done += n;
    }
    return done;
}

} // namespace zarvel::platform
