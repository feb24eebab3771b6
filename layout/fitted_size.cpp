#include "layout/fitted_size.h"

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
    return {gifSize.width * scale, gifSize.height * scale};
}

} // namespace zarvel
