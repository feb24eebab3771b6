#pragma once

#include "platform/x11/geometry.h"

#include <cstdint>
#include <optional>

namespace zarvel::platform {

// A window's WM_NORMAL_HINTS property (WM_SIZE_HINTS), field by field as the
// X server holds it: eighteen 32-bit values.
struct SizeHints {
    static constexpr uint32_t incrementFlag = 1u << 6;
    static constexpr uint32_t aspectFlag = 1u << 7;
    static constexpr uint32_t baseSizeFlag = 1u << 8;

    uint32_t flags = 0;
    // Obsolete position and size, kept as the toolkit wrote them.
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t minWidth = 0;
    uint32_t minHeight = 0;
    uint32_t maxWidth = 0;
    uint32_t maxHeight = 0;
    uint32_t widthIncrement = 0;
    uint32_t heightIncrement = 0;
    uint32_t minAspectNumerator = 0;
    uint32_t minAspectDenominator = 0;
    uint32_t maxAspectNumerator = 0;
    uint32_t maxAspectDenominator = 0;
    uint32_t baseWidth = 0;
    uint32_t baseHeight = 0;
    uint32_t gravity = 0;

    friend bool operator==(const SizeHints&, const SizeHints&) = default;
};
static_assert(sizeof(SizeHints) == 18 * sizeof(uint32_t));

// The hints the toolkit wrote, mended: no size increment, and the content's
// width:height kept at `aspect` (whole pixels), or no ratio at all.
SizeHints mendedSizeHints(SizeHints written, std::optional<Size> aspect);

// Reads and writes the property of X window `window` on the toolkit's
// connection; reading gives all zeros where the window has none.
SizeHints readSizeHints(uint32_t window);
void writeSizeHints(uint32_t window, const SizeHints& hints);

} // namespace zarvel::platform
