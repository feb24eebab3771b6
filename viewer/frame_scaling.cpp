#include "viewer/frame_scaling.h"

#include <algorithm>
#include <cmath>

namespace zarvel {

FrameScaler::FrameScaler(QSize from, QSize to)
    : from_(from), to_(to), x_(axis(from.width(), to.width())), y_(axis(from.height(), to.height()))
{
}

FrameScaler::Axis FrameScaler::axis(int from, int to)
{
    Axis a;
    if (from <= 0 || to <= 0)
        return a;
    const double step = double(from) / to;
    std::vector<double> overlaps;
    for (int out = 0; out < to; ++out) {
        a.start.push_back(int(a.weights.size()));
        if (to % from == 0) {
            a.first.push_back(out / (to / from));
            a.count.push_back(1);
            a.weights.push_back(256);
            continue;
        }
        if (2 * to >= from) {
            // Bilinear between the two source pixels around the centre.
            const double centre = (out + 0.5) * step - 0.5;
            int left = int(std::floor(centre));
            int right = int(std::lround((centre - left) * 256));
            if (left < 0)
                left = 0, right = 0;
            if (left >= from - 1)
                left = from - 1, right = 0;
            if (right == 256)
                ++left, right = 0;
            a.first.push_back(left);
            a.count.push_back(right ? 2 : 1);
            a.weights.push_back(uint16_t(256 - right));
            if (right)
                a.weights.push_back(uint16_t(right));
            continue;
        }
        // Shrinking below half: the mean of the source pixels covered.
        const double low = out * step, high = (out + 1) * step;
        const int first = int(std::floor(low));
        const int end = std::min(from, int(std::ceil(high)));
        int sum = 0;
        size_t largest = a.weights.size();
        for (int i = first; i < end; ++i) {
            const double overlap = std::min(high, double(i + 1)) - std::max(low, double(i));
            const auto w = uint16_t(std::lround(overlap / step * 256));
            if (a.weights.size() == largest || w > a.weights[largest])
                largest = a.weights.size();
            a.weights.push_back(w);
            sum += w;
        }
        a.weights[largest] = uint16_t(a.weights[largest] + 256 - sum); // rounding goes to the largest
        a.first.push_back(first);
        a.count.push_back(end - first);
    }
    return a;
}

std::pair<int, int> FrameScaler::reach(const Axis& axis, int from, int end)
{
    int low = int(axis.first.size()), high = -1;
    for (int out = 0; out < int(axis.first.size()); ++out)
        if (axis.first[size_t(out)] < end && axis.first[size_t(out)] + axis.count[size_t(out)] > from) {
            low = std::min(low, out);
            high = out;
        }
    return {low, high + 1};
}

QRect FrameScaler::reach(const QRect& changed) const
{
    if (changed.isEmpty())
        return {};
    const auto [x0, x1] = reach(x_, changed.left(), changed.right() + 1);
    const auto [y0, y1] = reach(y_, changed.top(), changed.bottom() + 1);
    if (x0 >= x1 || y0 >= y1)
        return {};
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

void FrameScaler::scale(const QImage& source, QImage& out, const QRect& area) const
{
    const QRect clipped = area & QRect(QPoint(0, 0), to_);
    if (clipped.isEmpty() || source.size() != from_ || out.size() != to_)
        return;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        const int rowFirst = y_.first[size_t(y)];
        const int rows = y_.count[size_t(y)];
        const uint16_t* rowWeights = &y_.weights[size_t(y_.start[size_t(y)])];
        auto* to = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const int columnFirst = x_.first[size_t(x)];
            const int columns = x_.count[size_t(x)];
            const uint16_t* columnWeights = &x_.weights[size_t(x_.start[size_t(x)])];
            if (rows == 1 && columns == 1) {
                to[x] = reinterpret_cast<const uint32_t*>(source.constScanLine(rowFirst))[columnFirst];
                continue;
            }
            uint32_t a = 0, r = 0, g = 0, b = 0;
            for (int j = 0; j < rows; ++j) {
                const auto* row = reinterpret_cast<const uint32_t*>(source.constScanLine(rowFirst + j)) + columnFirst;
                for (int i = 0; i < columns; ++i) {
                    const uint32_t p = row[i];
                    const uint32_t w = uint32_t(rowWeights[j]) * columnWeights[i];
                    a += (p >> 24) * w;
                    r += (p >> 16 & 0xFF) * w;
                    g += (p >> 8 & 0xFF) * w;
                    b += (p & 0xFF) * w;
                }
            }
            to[x] = ((a + 32768) >> 16) << 24 | ((r + 32768) >> 16) << 16 | ((g + 32768) >> 16) << 8
                    | ((b + 32768) >> 16);
        }
    }
}

} // namespace zarvel
