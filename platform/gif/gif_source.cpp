#include "platform/gif/gif_source.h"

#include "platform/gif/gif_lzw.h"
#include "platform/gif/row_painter.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zarvel::platform {

std::unique_ptr<GifSource> GifSource::open(std::optional<GifBytes> bytes, const Options& options)
{
    if (!bytes)
        return nullptr;
    std::unique_ptr<GifSource> source(new GifSource(std::move(*bytes), options));
    source->scanner_ = GifScanner::start(source->bytes_, source->layout_);
    if (!source->scanner_)
        return nullptr;
    source->scan(options.openingScanBytes, SIZE_MAX);
    source->findFrame(1);
    return source;
}

GifSource::GifSource(GifBytes bytes, const Options& options)
    : bytes_(std::move(bytes)), steps_(options.checkpointBudgetBytes), lzw_(options.lzwWindowIndices)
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
    steps_.plan(found, uint64_t{layout_.screenWidth} * layout_.screenHeight);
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
        bytesGone_ = true;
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
    if (steps_.resumesFromReturnPoint(index, current_))
        return false; // the return point's picture is put back first
    return restartPoint(index) == current_ + 1;
}

int64_t GifSource::framesToDraw(int64_t index) const
{
    if (index < 0 || index >= count())
        return 0;
    if (index == current_ && screenHoldsCurrent_)
        return 0;
    if (steps_.resumesFromReturnPoint(index, current_))
        return index - steps_.returnPointIndex();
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
        steps_.startCollecting();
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
            if (steps_.isCollecting() && wantsCheckpoint(k) && steps_.hasRoom() && !steps_.hasCheckpoint(k))
                steps_.keepCheckpoint(k, screen_, screenPixels());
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
    if (!steps_.isCheckpointFrame(k) || startsBlank_[static_cast<size_t>(k)])
        return false;
    // None at a frame that paints every pixel (as far as its header tells; a
    // damaged one only costs a longer restart).
    const GifFrameEntry f = layout_.frames[static_cast<size_t>(k)];
    return !(f.coversScreen && f.transparentIndex < 0 && f.disposal != GifDisposal::restorePrevious);
}

void GifSource::resumeFromReturnPoint(int64_t index)
{
    if (!steps_.resumesFromReturnPoint(index, current_))
        return;
    StepBackMemory::ReturnPoint point = steps_.takeReturnPoint();
    std::memcpy(screen_, point.screen.data(), point.screen.size() * 4);
    previous_ = std::move(point.previous);
    current_ = point.index;
}

bool GifSource::prepareSteps(int64_t shown)
{
    if (shown < 0 || shown >= count())
        return false;
    steps_.startCollecting();
    if (!screenHoldsCurrent_) {
        current_ = -1; // nothing to keep or go on from
        screenHoldsCurrent_ = true;
    }
    if (scanMore())
        return true; // the checkpoints are spaced over the final count: find it first
    const int64_t spacing = steps_.spacing();
    if (!steps_.hasReturnPoint() && current_ == shown && spacing > 0)
        steps_.keepReturnPoint(shown, screen_, screenPixels(), previous_);
    int64_t missing = -1;
    for (int64_t k = spacing; spacing > 0 && k < count(); k += spacing) {
        if (!steps_.hasRoom())
            break;
        if (wantsCheckpoint(k) && !steps_.hasCheckpoint(k)) {
            missing = k;
            break;
        }
    }
    if (missing < 0) {
        // All kept: back to the frame shown, from the nearest point.
        if (current_ != shown)
            frame(shown);
        steps_.dropReturnPoint();
        return false;
    }
    // One frame towards the missing checkpoint, which frame() keeps on the
    // way; from the nearest restart point when it lies behind.
    const int64_t next = (current_ >= 0 && current_ < missing) ? current_ + 1 : restartPoint(missing);
    return frame(next) != nullptr;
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
        if (steps_.isCheckpointFrame(j) && steps_.hasCheckpoint(j))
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
    if (const std::vector<uint32_t>* checkpoint = steps_.checkpoint(start)) {
        std::memcpy(screen_, checkpoint->data(), checkpoint->size() * 4);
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
