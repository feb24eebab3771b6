#include "platform/gif/gif_source.h"

#include "platform/gif/gif_lzw.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zarvel::platform {
namespace {

// Rows of an interlaced frame come in four passes: every 8th row from 0,
// every 8th from 4, every 4th from 2, every 2nd from 1.
struct Pass {
    int first;
    int step;
};
constexpr Pass kInterlacedPasses[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};

// One opaque ARGB32 pixel: the format windows paint, so pictures reach the
// screen without a conversion.
uint32_t packOpaque(uint8_t r, uint8_t g, uint8_t b)
{
    return 0xFF000000u | uint32_t{r} << 16 | uint32_t{g} << 8 | b;
}

// One stretch of a row: palette colours for indices, opaque everywhere.
// Free functions over plain locals and restrict pointers, so that the
// compiler keeps everything in registers instead of reloading it after each
// store to the screen.
template <typename Index>
void paintOpaque(uint32_t* __restrict dst, const Index* __restrict src, size_t count,
                 const uint32_t* __restrict palette)
{
    for (size_t i = 0; i < count; ++i)
        dst[i] = palette[src[i]];
}

// The same where one index leaves the screen as it is. Select rather than
// branch: in optimised GIFs transparent and painted pixels alternate
// unpredictably.
template <typename Index>
void paintTransparent(uint32_t* __restrict dst, const Index* __restrict src, size_t count,
                      const uint32_t* __restrict palette, unsigned transparent)
{
    for (size_t i = 0; i < count; ++i) {
        const unsigned v = src[i];
        const uint32_t painted = palette[v];
        dst[i] = v == transparent ? dst[i] : painted;
    }
}

// Puts a frame's indices on the screen as the LZW stage hands them out, in
// runs that may start and end anywhere in a row: each stored row goes to its
// place (the interlace passes reordered) and is cut to the clip. The place in
// the stream is kept as a column and the screen row its stored row goes to,
// so that no row costs a division or a search of the passes.
class RowPainter {
public:
    RowPainter(uint32_t* screen, size_t screenWidth, const GifFrameInfo& f, int clipLeft, size_t clipWidth,
               int clipBottom, const uint32_t* palette)
        : bits_(screen), stride_(screenWidth), width_(f.width),
          height_(f.height), top_(f.top), interlaced_(f.interlaced), clipLeft_(clipLeft), clipWidth_(clipWidth),
          clipBottom_(clipBottom), palette_(palette), transparent_(f.transparentIndex), screenY_(f.top),
          step_(f.interlaced ? kInterlacedPasses[0].step : 1)
    {
        if (interlaced_)
            skipEmptyPasses();
    }

    // Paints count indices following those painted so far; returns the
    // screen pixels written.
    template <typename Index>
    size_t paint(const Index* src, size_t count)
    {
        size_t written = 0;
        const size_t width = width_, clipWidth = clipWidth_;
        const uint32_t* palette = palette_;
        while (count > 0) {
            const size_t column = column_;
            const size_t n = std::min(width - column, count);
            if (screenY_ < clipBottom_ && column < clipWidth) {
                const size_t m = std::min(n, clipWidth - column); // the clip starts at the frame's left edge
                uint32_t* dst = bits_ + static_cast<size_t>(screenY_) * stride_ + static_cast<size_t>(clipLeft_) + column;
                if (transparent_ < 0)
                    paintOpaque(dst, src, m, palette);
                else
                    paintTransparent(dst, src, m, palette, static_cast<unsigned>(transparent_));
                written += m;
            }
            src += n;
            count -= n;
            if (column + n == width) {
                column_ = 0;
                nextRow();
            } else {
                column_ = column + n;
            }
        }
        return written;
    }

private:
    void nextRow()
    {
        screenY_ += step_;
        if (interlaced_ && screenY_ >= top_ + height_ && pass_ < 3) {
            ++pass_;
            screenY_ = top_ + kInterlacedPasses[pass_].first;
            step_ = kInterlacedPasses[pass_].step;
            skipEmptyPasses();
        }
    }
    // A frame too short for a pass has no rows in it.
    void skipEmptyPasses()
    {
        while (pass_ < 3 && kInterlacedPasses[pass_].first >= height_) {
            ++pass_;
            screenY_ = top_ + kInterlacedPasses[pass_].first;
            step_ = kInterlacedPasses[pass_].step;
        }
    }

    uint32_t* bits_;
    size_t stride_; // pixels per screen row
    size_t width_;
    int height_;
    int top_;
    bool interlaced_;
    int clipLeft_;
    size_t clipWidth_;
    int clipBottom_;
    const uint32_t* palette_;
    int transparent_;
    // Where the next index goes: its column in the stored row and the
    // screen row that row is drawn on (past the frame once all rows are in).
    size_t column_ = 0;
    int screenY_;
    int step_;
    int pass_ = 0;
};

} // namespace

std::unique_ptr<GifSource> GifSource::open(const std::string& path, size_t checkpointBudgetBytes)
{
    auto bytes = GifBytes::openFile(path);
    if (!bytes)
        return nullptr;
    return make(std::move(*bytes), checkpointBudgetBytes, LzwDecoder::kDefaultWindowIndices);
}

std::unique_ptr<GifSource> GifSource::fromBytes(std::vector<uint8_t> bytes, size_t checkpointBudgetBytes,
                                                size_t lzwWindowIndices)
{
    return make(GifBytes::inMemory(std::move(bytes)), checkpointBudgetBytes, lzwWindowIndices);
}

std::unique_ptr<GifSource> GifSource::openScanningOn(const std::string& path, size_t checkpointBudgetBytes)
{
    auto bytes = GifBytes::openFile(path);
    if (!bytes)
        return nullptr;
    return make(std::move(*bytes), checkpointBudgetBytes, LzwDecoder::kDefaultWindowIndices, kScanSliceBytes);
}

std::unique_ptr<GifSource> GifSource::fromBytesScanningOn(std::vector<uint8_t> bytes, size_t checkpointBudgetBytes,
                                                          uint64_t openingScanBytes)
{
    return make(GifBytes::inMemory(std::move(bytes)), checkpointBudgetBytes, LzwDecoder::kDefaultWindowIndices,
                openingScanBytes);
}

std::unique_ptr<GifSource> GifSource::make(GifBytes bytes, size_t checkpointBudgetBytes, size_t lzwWindowIndices,
                                           uint64_t openingScanBytes)
{
    std::unique_ptr<GifSource> source(new GifSource(std::move(bytes), checkpointBudgetBytes, lzwWindowIndices));
    source->scanner_ = GifScanner::start(source->bytes_, source->layout_);
    if (!source->scanner_)
        return nullptr;
    source->scan(openingScanBytes, SIZE_MAX);
    source->findFrame(1);
    return source;
}

GifSource::GifSource(GifBytes bytes, size_t checkpointBudgetBytes, size_t lzwWindowIndices)
    : bytes_(std::move(bytes)), checkpointBudgetBytes_(checkpointBudgetBytes), lzw_(lzwWindowIndices)
{
}

bool GifSource::scanMore(uint64_t maxBytes)
{
    scan(maxBytes, SIZE_MAX);
    return !scanFinished();
}

bool GifSource::findFrame(int64_t index)
{
    if (index < 0)
        return false;
    while (index >= count() && !scanFinished())
        scan(UINT64_MAX, static_cast<size_t>(index) + 1);
    return index < count();
}

int64_t GifSource::finishScan()
{
    while (!scanFinished())
        scan(UINT64_MAX, SIZE_MAX);
    return count();
}

void GifSource::scan(uint64_t maxBytes, size_t frames)
{
    if (!scanner_)
        return;
    scanner_->scan(bytes_, layout_, maxBytes, frames);
    const size_t found = layout_.frames.size();
    for (size_t i = startsBlank_.size(); i < found; ++i) {
        bool blank = false;
        if (i == 0) {
            blank = true;
        } else {
            const GifFrameEntry before = layout_.frames[i - 1];
            if (before.drawsNothing)
                blank = startsBlank_[i - 1]; // drew nothing, disposes nothing
            else if (before.coversScreen && before.disposal == GifDisposal::restoreBackground)
                blank = true;
            else if (before.coversScreen && before.disposal == GifDisposal::restorePrevious)
                blank = startsBlank_[i - 1];
        }
        startsBlank_.push_back(blank);
    }
    opaqueCover_.resize(found, false);
    if (!scanner_->finished())
        return;
    scanner_.reset();
    // Checkpoints are spaced over the final count.
    uint64_t screenPixels = uint64_t{layout_.screenWidth} * layout_.screenHeight;
    if (screenPixels > 0 && screenPixels <= kMaxFramePixels && found > 2) {
        checkpointLimit_ = checkpointBudgetBytes_ / (screenPixels * 4);
        // Checkpoints at multiples of the spacing, below the frame count.
        checkpointSpacing_ = static_cast<int64_t>((found + checkpointLimit_) / (checkpointLimit_ + 1));
        checkpointSpacing_ = checkpointLimit_ ? std::max<int64_t>(checkpointSpacing_, 1) : 0;
    }
}

GifSource::Clip GifSource::clipOf(const GifFrameInfo& f) const
{
    Clip c;
    c.x0 = f.left;
    c.y0 = f.top;
    c.x1 = std::min<int>(f.left + f.width, layout_.screenWidth);
    c.y1 = std::min<int>(f.top + f.height, layout_.screenHeight);
    return c;
}

const GifFrameInfo& GifSource::info(int64_t index)
{
    for (const CachedInfo& cached : infos_)
        if (cached.index == index)
            return cached.info;
    // The older slot gives way.
    CachedInfo& slot = infos_[0].index < infos_[1].index ? infos_[0] : infos_[1];
    const GifFrameEntry entry = layout_.frames[static_cast<size_t>(index)];
    auto read = readFrameInfo(bytes_, entry);
    if (read) {
        slot.info = *read;
    } else {
        slot.info = GifFrameInfo{};
        static_cast<GifFrameEntry&>(slot.info) = entry;
    }
    slot.index = index;
    return slot.info;
}

std::optional<GifProperties> GifSource::properties(int64_t index) const
{
    if (index < 0 || index >= count())
        return std::nullopt;
    const GifFrameEntry f = layout_.frames[static_cast<size_t>(index)];
    GifProperties p;
    if (f.hasDelay) {
        double seconds = f.delayCentiseconds / 100.0;
        p.unclampedDelayTime = seconds;
        p.delayTime = seconds;
    }
    return p;
}

bool GifSource::hasScreen() const
{
    const uint64_t pixels = uint64_t{layout_.screenWidth} * layout_.screenHeight;
    return pixels > 0 && pixels <= kMaxFramePixels;
}

bool GifSource::allocateScreen()
{
    if (!hasScreen())
        return false;
    own_ = QImage(layout_.screenWidth, layout_.screenHeight, QImage::Format_ARGB32_Premultiplied);
    if (own_.isNull())
        return false;
    screen_ = reinterpret_cast<uint32_t*>(own_.bits());
    return true;
}

void GifSource::drawInto(uint32_t* pixels, bool holdsCurrent)
{
    own_ = QImage();
    screen_ = pixels;
    screenHoldsCurrent_ = holdsCurrent && pixels;
    view_ = pixels ? QImage(reinterpret_cast<const uchar*>(pixels), layout_.screenWidth, layout_.screenHeight,
                            QImage::Format_ARGB32_Premultiplied)
                   : QImage();
}

bool GifSource::startsFromCurrent(int64_t index) const
{
    if (current_ < 0 || index < 0 || index >= count())
        return false;
    if (index == current_)
        return true;
    // A frame seen to paint every pixel opaquely needs nothing under it.
    if (opaqueCover_[static_cast<size_t>(index)])
        return false;
    if (returnPoint_ && index >= returnPoint_->index && !(current_ >= returnPoint_->index && current_ <= index))
        return false; // the return point's picture is put back first
    return restartPoint(index) == current_ + 1;
}

int64_t GifSource::framesToDraw(int64_t index) const
{
    if (index < 0 || index >= count())
        return 0;
    if (index == current_ && screenHoldsCurrent_)
        return 0;
    if (returnPoint_ && index >= returnPoint_->index && !(current_ >= returnPoint_->index && current_ <= index))
        return index - returnPoint_->index;
    return index - restartPoint(index) + 1;
}

const QImage* GifSource::frame(int64_t index, bool goesRound)
{
    if (index < 0 || index >= count())
        return nullptr;
    if (!screen_ && !allocateScreen())
        return nullptr;
    const QImage* picture = own_.isNull() ? &view_ : &own_;
    if (current_ >= 0 && index < current_ && !goesRound && !startsBlank_[static_cast<size_t>(index)])
        steppedBack_ = true;
    if (!screenHoldsCurrent_ && startsFromCurrent(index))
        current_ = -1; // the memory drawn into now lacks the picture to go on from
    screenHoldsCurrent_ = true;
    if (index == current_) {
        lastChange_ = {index, QRect()};
        return picture;
    }
    const QRect all(0, 0, layout_.screenWidth, layout_.screenHeight);
    resumeFromReturnPoint(index);
    if (index == current_) {
        lastChange_ = {-1, all};
        return picture;
    }
    try {
        const int64_t before = current_;
        int64_t start = restartPoint(index);
        const bool continues = before >= 0 && start == before + 1;
        // Continuing in order, only the disposed and the drawn rectangles change.
        QRect changed = continues ? rectOf(before) : all;
        prepareStart(start);
        for (int64_t k = start; k <= index; ++k) {
            if (k > start)
                dispose(k - 1);
            if (continues)
                changed |= rectOf(k);
            if (steppedBack_ && wantsCheckpoint(k) && checkpoints_.size() < checkpointLimit_ &&
                !checkpoints_.count(k)) {
                checkpoints_.emplace(k, std::vector<uint32_t>(screen_, screen_ + screenPixels()));
            }
            current_ = -1; // until the frame is fully drawn
            ++framesDrawn_;
            drawFrame(k);
            current_ = k;
        }
        lastChange_ = {continues ? before : -1, changed};
    } catch (const std::bad_alloc&) {
        current_ = -1;
        lastChange_ = {};
        return nullptr;
    }
    return picture;
}

bool GifSource::wantsCheckpoint(int64_t k) const
{
    if (checkpointSpacing_ == 0 || k % checkpointSpacing_ != 0 || startsBlank_[static_cast<size_t>(k)])
        return false;
    // None at a frame that paints every pixel (as far as its header tells; a
    // damaged one only costs a longer restart).
    const GifFrameEntry f = layout_.frames[static_cast<size_t>(k)];
    return !(f.coversScreen && f.transparentIndex < 0 && f.disposal != GifDisposal::restorePrevious);
}

void GifSource::resumeFromReturnPoint(int64_t index)
{
    if (!returnPoint_ || index < returnPoint_->index || (current_ >= returnPoint_->index && current_ <= index))
        return;
    std::memcpy(screen_, returnPoint_->screen.data(), returnPoint_->screen.size() * 4);
    previous_ = std::move(returnPoint_->previous);
    current_ = returnPoint_->index;
    returnPoint_.reset();
}

bool GifSource::prepareSteps(int64_t shown)
{
    if (shown < 0 || shown >= count())
        return false;
    steppedBack_ = true;
    if (!screenHoldsCurrent_) {
        current_ = -1; // nothing to keep or go on from
        screenHoldsCurrent_ = true;
    }
    if (scanMore())
        return true; // the checkpoints are spaced over the final count: find it first
    if (!returnPoint_ && current_ == shown && checkpointSpacing_ > 0) {
        try {
            returnPoint_ = ReturnPoint{shown, std::vector<uint32_t>(screen_, screen_ + screenPixels()), previous_};
        } catch (const std::bad_alloc&) {
            returnPoint_.reset();
        }
    }
    int64_t missing = -1;
    for (int64_t k = checkpointSpacing_; checkpointSpacing_ > 0 && k < count(); k += checkpointSpacing_) {
        if (checkpoints_.size() >= checkpointLimit_)
            break;
        if (wantsCheckpoint(k) && !checkpoints_.count(k)) {
            missing = k;
            break;
        }
    }
    if (missing < 0) {
        // All kept: back to the frame shown, from the nearest point.
        if (current_ != shown)
            frame(shown);
        returnPoint_.reset();
        return false;
    }
    // One frame towards the missing checkpoint, which frame() keeps on the
    // way; from the nearest restart point when it lies behind.
    const int64_t next = (current_ >= 0 && current_ < missing) ? current_ + 1 : restartPoint(missing);
    return frame(next) != nullptr;
}

void GifSource::releaseSteps()
{
    returnPoint_.reset();
    checkpoints_.clear();
    steppedBack_ = false;
}

size_t GifSource::stepBytes() const
{
    size_t bytes = 0;
    for (const auto& [index, screen] : checkpoints_)
        bytes += screen.capacity() * sizeof(uint32_t);
    if (returnPoint_)
        bytes += (returnPoint_->screen.capacity() + returnPoint_->previous.capacity()) * sizeof(uint32_t);
    return bytes;
}

QRect GifSource::rectOf(int64_t index)
{
    if (layout_.frames[static_cast<size_t>(index)].drawsNothing)
        return QRect();
    const Clip c = clipOf(info(index));
    return c.empty() ? QRect() : QRect(c.x0, c.y0, c.x1 - c.x0, c.y1 - c.y0);
}

int64_t GifSource::restartPoint(int64_t target) const
{
    int64_t continueFrom = (current_ >= 0 && current_ < target) ? current_ + 1 : -1;
    for (int64_t j = target; j > continueFrom; --j) {
        size_t i = static_cast<size_t>(j);
        if (startsBlank_[i] || (opaqueCover_[i] && layout_.frames[i].disposal != GifDisposal::restorePrevious))
            return j;
        if (checkpointSpacing_ > 0 && j % checkpointSpacing_ == 0 && checkpoints_.count(j))
            return j;
    }
    return continueFrom; // never -1: frame 0 always starts blank
}

void GifSource::prepareStart(int64_t start)
{
    if (current_ >= 0 && start == current_ + 1) {
        dispose(current_);
        return;
    }
    auto checkpoint = checkpoints_.find(start);
    if (checkpoint != checkpoints_.end()) {
        std::memcpy(screen_, checkpoint->second.data(), checkpoint->second.size() * 4);
    } else {
        // Blank start; an opaque covering frame overwrites every pixel anyway.
        std::memset(screen_, 0, screenPixels() * 4);
    }
}

void GifSource::dispose(int64_t index)
{
    const GifFrameEntry entry = layout_.frames[static_cast<size_t>(index)];
    if (entry.drawsNothing || entry.disposal == GifDisposal::keep)
        return;
    const GifFrameInfo& f = info(index);
    Clip c = clipOf(f);
    if (c.empty())
        return;
    const size_t rowPixels = static_cast<size_t>(c.x1 - c.x0);
    for (int y = c.y0; y < c.y1; ++y) {
        uint32_t* row = screen_ + size_t(y) * size_t(layout_.screenWidth) + c.x0;
        if (f.disposal == GifDisposal::restoreBackground)
            std::memset(row, 0, rowPixels * 4);
        else
            std::memcpy(row, previous_.data() + (y - c.y0) * rowPixels, rowPixels * 4);
    }
}

void GifSource::drawFrame(int64_t index)
{
    if (layout_.frames[static_cast<size_t>(index)].drawsNothing)
        return;
    const GifFrameInfo& f = info(index);
    Clip c = clipOf(f);
    if (c.empty())
        return;
    const size_t clipWidth = static_cast<size_t>(c.x1 - c.x0);
    if (f.disposal == GifDisposal::restorePrevious) {
        previous_.resize(clipWidth * static_cast<size_t>(c.y1 - c.y0));
        for (int y = c.y0; y < c.y1; ++y)
            std::memcpy(previous_.data() + (y - c.y0) * clipWidth,
                        screen_ + size_t(y) * size_t(layout_.screenWidth) + c.x0, clipWidth * 4);
    }

    // A sequential frame is decoded only down to the last row on screen; an
    // interlaced one needs every pass.
    const size_t width = f.width;
    const size_t needed = f.interlaced ? width * f.height : width * static_cast<size_t>(c.y1 - f.top);
    // Each code gives at least one index in at most 12 bits, so twice the
    // pixel count in bytes (and room for clear codes) is all the data a
    // frame can use: a frame with endless data costs no more than its size.
    // Where the next frame starts, when the scan has found it, bounds this
    // frame's data: read in one piece of about that size.
    const size_t next = static_cast<size_t>(index) + 1;
    const uint64_t nextStart = next < layout_.frames.size() ? layout_.frames[next].descriptorOffset : 0;
    const uint64_t span = nextStart > f.dataOffset ? nextStart - f.dataOffset : 0;
    data_.reset(bytes_, f.dataOffset, uint64_t{needed} * 2 + 65536, span);
    const bool decoding = lzw_.start(data_, f.minCodeSize, needed);

    // Indices past the colour table, or a frame with no table at all, show
    // opaque black: a visible answer, the same every time. Minimum code
    // sizes over 8 have literal indices up to 2047, all past any table.
    uint32_t palette[2048];
    const uint32_t black = packOpaque(0, 0, 0);
    std::fill(std::begin(palette), f.minCodeSize > 8 ? std::end(palette) : palette + 256, black);
    uint8_t localTable[256 * 3];
    const uint8_t* table = layout_.globalPalette.data();
    size_t tableEntries = layout_.globalPalette.size() / 3;
    if (f.paletteEntries) {
        tableEntries = bytes_.read(f.paletteOffset, localTable, size_t{f.paletteEntries} * 3) / 3;
        table = localTable;
    }
    for (size_t i = 0; i < tableEntries && i < 256; ++i)
        palette[i] = packOpaque(table[i * 3], table[i * 3 + 1], table[i * 3 + 2]);

    RowPainter painter{screen_, size_t(layout_.screenWidth), f, c.x0, clipWidth, c.y1, palette};
    size_t written = 0; // screen pixels written, to tell a complete frame
    for (LzwRun run = decoding ? lzw_.next() : LzwRun{}; run.count > 0; run = lzw_.next())
        written += run.wide ? painter.paint(run.wideData(), run.count) : painter.paint(run.narrow(), run.count);

    if (f.transparentIndex < 0 && f.disposal != GifDisposal::restorePrevious && f.coversScreen &&
        written == clipWidth * static_cast<size_t>(c.y1 - c.y0))
        opaqueCover_[static_cast<size_t>(index)] = true;
}

} // namespace zarvel::platform
