/*
 * Builds GIF files in memory from a GifSpec, writes fixtures to a per-process temporary folder,
 * and turns pictures back into text for comparison. encodeGif lays out the bytes itself: a frame
 * passes through storedOrder, lzwEncode and packCodes and is then cut into sub-blocks, unless
 * rawData replaces that path with a stream of the test's choosing. encodeGifWithGiflib hands the
 * same spec to giflib, but does not read rawData, minCodeSize, subBlockBytes or trailer. The
 * letter helpers share one palette and one alphabet, so what letterFrame draws can be read back by
 * letters.
 */
#include "tests/support/gif_writer.h"

#include <QImage>
#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>
#include <unordered_map>

namespace zarvel::test {
namespace {

// GIF stores its 16-bit numbers low byte first; higher bits of v are dropped.
void put16(std::vector<uint8_t>& out, int v)
{
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// Bits needed for a colour table of n entries, as stored in the flags (1..8).
int tableBits(size_t n)
{
    // Five colours give 3, since 4 entries are too few and 8 are enough. Zero or one colour still
    // gives 1, the smallest table the format can describe.
    int bits = 1;
    while ((size_t{1} << bits) < n && bits < 8)
        ++bits;
    return bits;
}

void putTable(std::vector<uint8_t>& out, const std::vector<uint32_t>& table)
{
    // The format only knows power-of-two table sizes, so the rest is padded with black: 5 colours
    // become 8 entries, 24 bytes.
    size_t entries = size_t{1} << tableBits(table.size());
    for (size_t i = 0; i < entries; ++i) {
        uint32_t c = i < table.size() ? table[i] : 0;
        out.push_back(static_cast<uint8_t>(c >> 16));
        out.push_back(static_cast<uint8_t>(c >> 8));
        out.push_back(static_cast<uint8_t>(c));
    }
}

// Rows in the order they are stored: the four interlace passes, or as is.
std::vector<uint8_t> storedOrder(const GifFrameSpec& f)
{
    if (!f.interlaced)
        return f.indices;
    std::vector<uint8_t> out;
    // Each pair is the first row and the step of a pass. For a height of 10 the rows are stored as
    // 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    const int passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    for (auto [first, step] : passes)
        for (int y = first; y < f.height; y += step)
            out.insert(out.end(), f.indices.begin() + y * f.width, f.indices.begin() + (y + 1) * f.width);
    return out;
}

// Plain GIF LZW: a dictionary of (prefix code, byte) pairs, codes growing to
// 12 bits; when the table is full it keeps going without a clear code.
std::vector<uint8_t> lzwEncode(const std::vector<uint8_t>& pixels, int minCodeSize)
{
    // Each code is kept with the width in force when it was emitted, because widths change along
    // the stream and packCodes needs both. With a minimum code size of 2, the pixels 1 1 1 1 give
    // the codes 4 (clear), 1, 6, 1 at 3 bits and 5 (end) at 4 bits.
    std::vector<std::pair<int, int>> codes;
    int codeSize = minCodeSize + 1;
    const int clear = 1 << minCodeSize;
    // The two codes after the plain pixel values are taken by clear and end of data, so the first
    // pair gets clear + 2.
    int next = clear + 2;
    auto putCode = [&](int code) { codes.emplace_back(code, codeSize); };
    std::unordered_map<uint32_t, int> table;
    putCode(clear);
    int prefix = -1;
    for (uint8_t p : pixels) {
        // An index too large for the code size keeps only its low bits, so it can never pass for
        // the clear or end code.
        int value = p & (clear - 1);
        if (prefix < 0) {
            prefix = value;
            continue;
        }
        // The value fits in 8 bits and the prefix in 12, so each pair has its own key.
        uint32_t key = (static_cast<uint32_t>(prefix) << 8) | static_cast<uint32_t>(value);
        auto found = table.find(key);
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        putCode(prefix);
        if (next < 4096) {
            // With a minimum code size of 2, entries 6 and 7 leave the width at 3 bits, and adding
            // entry 8 raises it to 4 for the next code.
            table[key] = next++;
            // The decoder learns each entry one code later, so it widens its
            // codes when the count passes a power of two; match that.
            if (next - 1 == (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
        prefix = value;
    }
    // The prefix is still negative only when there were no pixels; then just the clear and end
    // codes are written.
    if (prefix >= 0)
        putCode(prefix);
    // The decoder adds an entry for that last code too, and may widen.
    if (next >= (1 << codeSize) && codeSize < 12)
        ++codeSize;
    putCode(clear + 1);
    return packCodes(codes);
}

int outputToVector(GifFileType* gif, const GifByteType* data, int length)
{
    // UserData is the vector handed to EGifOpen. Returning the full length tells giflib that the
    // write succeeded.
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

ColorMapObject* giflibMap(const std::vector<uint32_t>& table)
{
    // A null map makes giflib write no colour table, as an empty palette does in encodeGif.
    // Otherwise the caller owns the map and frees it.
    if (table.empty())
        return nullptr;
    int entries = 1 << tableBits(table.size());
    std::vector<GifColorType> colours(static_cast<size_t>(entries));
    for (size_t i = 0; i < table.size(); ++i)
        colours[i] = {static_cast<GifByteType>(table[i] >> 16), static_cast<GifByteType>(table[i] >> 8),
                      static_cast<GifByteType>(table[i])};
    return GifMakeMapObject(entries, colours.data());
}

} // namespace

std::vector<uint8_t> encodeGif(const GifSpec& spec)
{
    std::vector<uint8_t> out;
    // Header: signature and version.
    for (char c : std::string("GIF89a"))
        out.push_back(static_cast<uint8_t>(c));
    // Logical screen descriptor: width, height, flags (global table present,
    // colour resolution 8 bits, table size), background index, aspect ratio.
    put16(out, spec.width);
    put16(out, spec.height);
    uint8_t flags = 0x70;
    // The size field holds the number of bits less one: 5 colours need 3 bits, so 2 is stored and
    // the flags become 0xF2.
    if (!spec.globalPalette.empty())
        flags |= 0x80 | static_cast<uint8_t>(tableBits(spec.globalPalette.size()) - 1);
    out.push_back(flags);
    out.push_back(0);
    out.push_back(0);
    if (!spec.globalPalette.empty())
        putTable(out, spec.globalPalette);

    for (const GifFrameSpec& f : spec.frames) {
        if (f.control) {
            // Graphic Control Extension: introducer, label, block size 4,
            // flags (disposal in bits 2-4, transparency flag in bit 0), delay
            // in centiseconds, transparent index, block terminator.
            out.push_back(0x21);
            out.push_back(0xF9);
            out.push_back(4);
            // Disposal 2 with a transparent index gives 9. A negative transparentIndex means none:
            // the flag stays clear and the index byte is written as 0.
            out.push_back(static_cast<uint8_t>(((f.disposal & 7) << 2) | (f.transparentIndex >= 0 ? 1 : 0)));
            put16(out, f.delayCentiseconds);
            out.push_back(static_cast<uint8_t>(f.transparentIndex >= 0 ? f.transparentIndex : 0));
            out.push_back(0);
        }
        // Image descriptor: separator, left, top, width, height, flags (local
        // table present, interlaced, table size).
        out.push_back(0x2C);
        put16(out, f.left);
        put16(out, f.top);
        put16(out, f.width);
        put16(out, f.height);
        uint8_t imageFlags = f.interlaced ? 0x40 : 0;
        if (!f.palette.empty())
            imageFlags |= 0x80 | static_cast<uint8_t>(tableBits(f.palette.size()) - 1);
        out.push_back(imageFlags);
        if (!f.palette.empty())
            putTable(out, f.palette);
        // Image data: LZW minimum code size, then the data in sub-blocks of
        // at most 255 bytes (or subBlockBytes), each after its length, and
        // a zero terminator.
        const auto& table = f.palette.empty() ? spec.globalPalette : f.palette;
        // A negative minCodeSize asks for the size to be derived. It is at least 2 because GIF
        // requires that even for two-colour images.
        int minCodeSize = f.minCodeSize >= 0 ? f.minCodeSize : std::max(2, tableBits(table.size()));
        out.push_back(static_cast<uint8_t>(minCodeSize));
        // Raw data goes out untouched, still behind the code size written above, so the two can be
        // made to disagree on purpose.
        auto data = f.rawData ? *f.rawData : lzwEncode(storedOrder(f), minCodeSize);
        // A block length of 0 would read as the terminator, and more than 255 does not fit its
        // byte. At 255, 600 bytes are split into 255, 255 and 90.
        const size_t block = static_cast<size_t>(std::clamp(spec.subBlockBytes, 1, 255));
        for (size_t i = 0; i < data.size(); i += block) {
            size_t n = std::min<size_t>(block, data.size() - i);
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                       data.begin() + static_cast<std::ptrdiff_t>(i + n));
        }
        out.push_back(0);
    }
    if (spec.trailer)
        out.push_back(0x3B);
    return out;
}

std::vector<uint8_t> encodeGifWithGiflib(const GifSpec& spec)
{
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, outputToVector, &error);
    if (!gif)
        throw std::runtime_error("EGifOpen failed");
    // This has to come before the screen descriptor, since giflib writes the version with it.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = giflibMap(spec.globalPalette);
    if (EGifPutScreenDesc(gif, spec.width, spec.height, 8, 0, global) != GIF_OK)
        throw std::runtime_error("EGifPutScreenDesc failed");
    // giflib keeps its own copy of the map, so this one can go at once; freeing a null map does
    // nothing.
    GifFreeMapObject(global);
    for (const GifFrameSpec& f : spec.frames) {
        if (f.control) {
            GraphicsControlBlock gcb{};
            gcb.DisposalMode = f.disposal;
            gcb.DelayTime = f.delayCentiseconds;
            gcb.TransparentColor = f.transparentIndex >= 0 ? f.transparentIndex : NO_TRANSPARENT_COLOR;
            GifByteType extension[4];
            size_t length = EGifGCBToExtension(&gcb, extension);
            // The control extension applies to the image that follows it, so it is written before
            // the descriptor.
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
        }
        ColorMapObject* local = giflibMap(f.palette);
        if (EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local) != GIF_OK)
            throw std::runtime_error("EGifPutImageDesc failed");
        GifFreeMapObject(local);
        // giflib sets the interlace flag but does not reorder rows; they must be given in stored
        // order.
        auto rows = storedOrder(f);
        for (int y = 0; y < f.height; ++y)
            if (EGifPutLine(gif, rows.data() + y * f.width, f.width) != GIF_OK)
                throw std::runtime_error("EGifPutLine failed");
    }
    // Closing writes the trailer and frees the handle, so the bytes are complete only after this.
    EGifCloseFile(gif, &error);
    return out;
}

std::vector<uint8_t> encodeLzw(const std::vector<uint8_t>& indices, int minCodeSize)
{
    return lzwEncode(indices, minCodeSize);
}

namespace {

// The test process's own folder of fixtures, removed when the process ends so
// runs do not pile folders up in /tmp. A forked child that exits leaves it to
// its parent.
struct FixtureFolder {
    // Must stay declared before path, whose initialiser uses it.
    pid_t owner = ::getpid();
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("zarvel-tests-" + std::to_string(owner));
    ~FixtureFolder()
    {
        // With an error code remove_all reports failure instead of throwing, which in a destructor
        // would end the process.
        std::error_code ignored;
        if (::getpid() == owner)
            std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

std::string writeTempFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    // Made on the first call and destroyed at normal process exit, so the paths returned stay
    // valid for the whole run.
    static const FixtureFolder folder;
    const auto& dir = folder.path;
    std::filesystem::create_directories(dir);
    auto path = dir / name;
    // A name used twice overwrites the earlier file. The stream closes as the function returns, so
    // the caller finds the file fully written.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

std::vector<uint8_t> packCodes(const std::vector<std::pair<int, int>>& codesAndWidths)
{
    std::vector<uint8_t> out;
    uint32_t buffer = 0;
    int count = 0;
    for (auto [code, width] : codesAndWidths) {
        // Codes are packed from the lowest bit up. The 3-bit codes 4, 1, 6, 1 and then 5 in 4 bits
        // become the bytes 0x8C 0x53. Fewer than 8 bits are left over between codes, so a 12-bit
        // code fits easily, but a code must not exceed its width or it would spill into the next
        // one.
        buffer |= static_cast<uint32_t>(code) << count;
        count += width;
        while (count >= 8) {
            out.push_back(static_cast<uint8_t>(buffer));
            buffer >>= 8;
            count -= 8;
        }
    }
    // The last partial byte is filled up with zero bits.
    if (count > 0)
        out.push_back(static_cast<uint8_t>(buffer));
    return out;
}

// The order must match kLetters, position by position. The last entry stands under the transparent
// letter, so its colour should not show.
const std::vector<uint32_t> kLetterPalette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF,
                                              0x000000, 0xFFFF00, 0x00FFFF, 0xFF00FF};

GifSpec letterGif(int width, int height, std::vector<GifFrameSpec> frames)
{
    return GifSpec{width, height, kLetterPalette, std::move(frames), true};
}
namespace {
const std::string kLetters = "RGBWKYC.";
}

GifFrameSpec letterFrame(int left, int top, int width, const std::string& rows, int disposal)
{
    // With width 2, "RG|B." gives the indices 0, 1, 2, 7 and a height of 2. The bars are only for
    // the reader: width alone decides where rows break.
    GifFrameSpec f;
    f.left = left;
    f.top = top;
    f.width = width;
    f.disposal = disposal;
    for (char c : rows) {
        if (c == '|')
            continue;
        auto index = kLetters.find(c);
        if (index == std::string::npos)
            throw std::runtime_error("unknown letter");
        f.indices.push_back(static_cast<uint8_t>(index));
        // Transparency is switched on only by a dot, so a frame without one keeps the default.
        if (c == '.')
            f.transparentIndex = 7;
    }
    // A width of 0 gives height 0 instead of a division by zero.
    f.height = width ? static_cast<int>(f.indices.size()) / width : 0;
    return f;
}

std::string letters(const QImage& picture)
{
    // This format has a fixed byte order of red, green, blue, alpha on every machine, so the bytes
    // can be read directly.
    QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    std::string out;
    for (int y = 0; y < rgba.height(); ++y) {
        if (y)
            out += '|';
        for (int x = 0; x < rgba.width(); ++x) {
            const uchar* p = rgba.constScanLine(y) + x * 4;
            if (p[3] == 0) {
                out += '.';
                continue;
            }
            uint32_t rgb = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
            // Stays for a partly transparent pixel or a colour outside the first seven, so a
            // blended pixel shows up in the comparison.
            char c = '?';
            for (size_t i = 0; i < 7; ++i)
                if (p[3] == 255 && kLetterPalette[i] == rgb)
                    c = kLetters[i];
            out += c;
        }
    }
    return out;
}

GifSpec solidGif(int width, int height, uint32_t colour)
{
    GifSpec spec{width, height, {colour, 0x000000}, {}, true};
    GifFrameSpec f;
    f.width = width;
    f.height = height;
    // The cast makes the product a size_t, so large pictures do not overflow int. Index 0 is the
    // colour asked for; the black entry is not used by any pixel.
    f.indices.assign(static_cast<size_t>(width) * height, 0);
    spec.frames.push_back(f);
    return spec;
}

} // namespace zarvel::test
