#pragma once

#include <QRect>
#include <QSize>

namespace zarvel {

// Where a picture of `image` logical pixels goes in a view of `view`: scaled
// to fit with its aspect ratio kept, centred, on black. A view whose own
// proportions miss the picture's by no more than one device pixel (window
// sizes are whole pixels, a fitted content area need not be) is filled
// whole, so no bar of black shows along its sides.
QRect fittedPictureRect(QSize image, QSize view, qreal devicePixelRatio);

// The device pixels a rectangle of logical pixels covers at
// `devicePixelRatio`: each edge rounded to the nearest device pixel, halves
// up, as the toolkit's painter rounds them, so that neighbouring rectangles
// neither overlap nor leave a gap. Its size may differ by one from the
// logical size times the ratio (at 1.5, 101 pixels from x 1 cover 151).
QRect devicePixelsOf(const QRect& logical, qreal devicePixelRatio);

} // namespace zarvel
