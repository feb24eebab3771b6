#pragma once

#include <QColor>
#include <QImage>
#include <QSize>

#include <string>

namespace zarvel::xtest {

// What is wrong with `bytes`, received as one of an image offer's types, as
// the picture of `size` whose mean colour is `mean`; empty when nothing is.
// The picture is read whatever its format says it is. Formats limited to
// 256 pixels a side (icons, cursors) may hold it scaled down to fit, its
// proportions kept; grey and black-and-white formats, and JPEG, are checked
// for their size alone.
std::string offeredPictureFault(const std::string& bytes, QSize size, QColor mean);

// The mean colour of every seventh pixel of every seventh row.
QColor meanColour(const QImage& picture);

} // namespace zarvel::xtest
