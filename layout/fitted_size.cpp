#include "layout/fitted_size.h"

#include "platform/x11/window.h"

#include <algorithm>

namespace zarvel {
namespace {

// Share of the usable area a new window's content may take in each direction,
// leaving room for the windows that spiral around it.
constexpr double kMaxScreenShare = 0.6;

} // namespace

Size fittedContentSize(Size gifSize, Rect screen)
{
    // The share of the area is taken first and then divided by the GIF's size:
    // other orders of the same arithmetic round differently in the last bit.
    const double byWidth = (screen.width * kMaxScreenShare) / gifSize.width;
    const double notEnlarged = byWidth < 1 ? byWidth : 1;
    const double byHeight = (screen.height * kMaxScreenShare) / gifSize.height;
    const double scale = byHeight < notEnlarged ? byHeight : notEnlarged;
    const Size fitted{gifSize.width * scale, gifSize.height * scale};

    const double shortSide = std::min(fitted.width, fitted.height);
    if (shortSide >= platform::minimumContentSide)
        return fitted;
    const double grow = platform::minimumContentSide / shortSide;
    const Size grown{fitted.width * grow, fitted.height * grow};
    if (grown.width <= screen.width && grown.height <= screen.height)
        return grown;
    return {std::max(fitted.width, platform::minimumContentSide),
            std::max(fitted.height, platform::minimumContentSide)};
}

} // namespace zarvel
