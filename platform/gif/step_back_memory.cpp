/*
 * Spreads a byte budget of full-screen pictures over a file's frames and holds one more picture to
 * return to. plan() fixes the count and spacing that hasRoom() and isCheckpointFrame() test.
 * Pixels are copied in, so the screen may change afterwards. The return point is not counted
 * against the budget.
 */
#include "platform/gif/step_back_memory.h"

#include "platform/gif/gif_blocks.h"

#include <algorithm>
#include <new>
#include <utility>

namespace zarvel::platform {

void StepBackMemory::plan(size_t frameCount, uint64_t screenPixels)
{
    if (screenPixels == 0 || screenPixels > kMaxFramePixels || frameCount <= 2)
        return;
    // With 64 MiB and 1920x1080, limit_ is 8; 100 frames then give spacing 108 / 9 = 12, so frames
    // 12 to 96.
    limit_ = budgetBytes_ / (screenPixels * 4);
    // Checkpoints at multiples of the spacing, below the frame count.
    spacing_ = static_cast<int64_t>((frameCount + limit_) / (limit_ + 1));
    spacing_ = limit_ ? std::max<int64_t>(spacing_, 1) : 0;
}

// The plan survives, so collecting can restart without another plan().
void StepBackMemory::release()
{
    returnPoint_.reset();
    checkpoints_.clear();
    collecting_ = false;
}

const std::vector<uint32_t>* StepBackMemory::checkpoint(int64_t k) const
{
    const auto it = checkpoints_.find(k);
    return it == checkpoints_.end() ? nullptr : &it->second;
}

void StepBackMemory::keepCheckpoint(int64_t k, const uint32_t* screen, size_t pixels)
{
    // An entry already kept for k stays unchanged; limit_ is not checked here.
    checkpoints_.emplace(k, std::vector<uint32_t>(screen, screen + pixels));
}

void StepBackMemory::keepReturnPoint(int64_t index, const uint32_t* screen, size_t pixels,
                                     const std::vector<uint32_t>& previous)
{
    try {
        returnPoint_ = ReturnPoint{index, std::vector<uint32_t>(screen, screen + pixels), previous};
    } catch (const std::bad_alloc&) {
        // Drops any older point too.
        returnPoint_.reset();
    }
}

bool StepBackMemory::resumesFromReturnPoint(int64_t target, int64_t current) const
{
    if (!returnPoint_ || target < returnPoint_->index)
        return false;
    // For a point at 10 and target 20, current 15 draws on, while 5 or 25 resumes.
    const bool onTheWay = current >= returnPoint_->index && current <= target;
    return !onTheWay;
}

StepBackMemory::ReturnPoint StepBackMemory::takeReturnPoint()
{
    ReturnPoint taken = std::move(*returnPoint_);
    // A moved-from optional still holds a value, hence the reset. Needs hasReturnPoint().
    returnPoint_.reset();
    return taken;
}

size_t StepBackMemory::bytes() const
{
    size_t bytes = 0;
    for (const auto& [index, screen] : checkpoints_)
        bytes += screen.capacity() * sizeof(uint32_t);
    if (returnPoint_)
        bytes += (returnPoint_->screen.capacity() + returnPoint_->previous.capacity()) * sizeof(uint32_t);
    return bytes;
}

} // namespace zarvel::platform
