#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace zarvel::platform {

// What a GIF source keeps so that stepping backwards is fast: full pictures
// of the screen (checkpoints) taken on the way through the file at evenly
// spaced frames, up to a budget of bytes, and, while steps are prepared, the
// picture the preparation moved away from (the return point). Pictures are
// screens of 32-bit pixels, rows without gaps.
class StepBackMemory {
public:
    struct ReturnPoint {
        int64_t index = -1;
        std::vector<uint32_t> screen;
        // The rectangle under frame `index` before it was drawn.
        std::vector<uint32_t> previous;
    };

    explicit StepBackMemory(size_t budgetBytes) : budgetBytes_(budgetBytes) {}

    // Spaces the checkpoints over the final frame count, for a screen of this
    // many pixels: none for a screen too small to keep (0 pixels), too large,
    // or a file of two frames or fewer.
    void plan(size_t frameCount, uint64_t screenPixels);
    // Checkpoints go at multiples of this; 0: none (also until planned).
    int64_t spacing() const { return spacing_; }
    bool isCheckpointFrame(int64_t k) const { return spacing_ > 0 && k % spacing_ == 0; }

    // Checkpoints are taken only once a frame behind the current one has been
    // asked for: playing in order never needs them, so a window that only
    // plays keeps no more than its one screen.
    bool isCollecting() const { return collecting_; }
    void startCollecting() { collecting_ = true; }
    // Lets go of everything kept, and collects nothing until asked again.
    void release();

    bool hasRoom() const { return checkpoints_.size() < limit_; }
    bool hasCheckpoint(int64_t k) const { return checkpoints_.count(k) != 0; }
    // The screen before frame k was drawn; nullptr when none is kept.
    const std::vector<uint32_t>* checkpoint(int64_t k) const;
    // Keeps the screen as the one before frame k is drawn.
    void keepCheckpoint(int64_t k, const uint32_t* screen, size_t pixels);

    bool hasReturnPoint() const { return returnPoint_.has_value(); }
    // Keeps the picture of frame `index` as the return point; nothing when
    // memory runs out.
    void keepReturnPoint(int64_t index, const uint32_t* screen, size_t pixels, const std::vector<uint32_t>& previous);
    // Whether drawing frame `target` starts by putting the return point's
    // picture back: the point lies at or before the target, and the screen's
    // picture (of frame `current`) is not already on the way there from it.
    bool resumesFromReturnPoint(int64_t target, int64_t current) const;
    int64_t returnPointIndex() const { return returnPoint_ ? returnPoint_->index : -1; }
    // The return point, used up.
    ReturnPoint takeReturnPoint();
    void dropReturnPoint() { returnPoint_.reset(); }

    // Bytes kept now.
    size_t bytes() const;

private:
    size_t budgetBytes_;
    int64_t spacing_ = 0;
    size_t limit_ = 0;
    bool collecting_ = false;
    std::map<int64_t, std::vector<uint32_t>> checkpoints_;
    std::optional<ReturnPoint> returnPoint_;
};

} // namespace zarvel::platform
