#include "platform/x11/frame_scaler.h"

#include "platform/x11/scaling_kernels.h"

#include <algorithm>
#include <cmath>

namespace zarvel::platform {

FrameScaler::FrameScaler(QSize from, QSize to)
    : from_(from), to_(to), x_(axis(from.width(), to.width())), y_(axis(from.height(), to.height()))
{
    for (int count : y_.count)
        mostRows_ = std::max(mostRows_, count);
    const auto single = [](const Axis& a) {
        return std::all_of(a.count.begin(), a.count.end(), [](int c) { return c == 1; });
    };
    sharp_ = single(x_) && single(y_);
    twoColumns_ = twoTaps(x_);
    twoRows_ = twoTaps(y_);
    if (twoColumns_.empty() && !x_.first.empty()) {
        for (size_t out = 0; out < x_.first.size(); ++out) {
            groupStart_.push_back(int32_t(groupWeights_.size() / 16));
            const int count = x_.count[out];
            const uint16_t* w = &x_.weights[size_t(x_.start[out])];
            for (int i = 0; i < (count + 3) / 4 * 4; ++i)
                groupWeights_.insert(groupWeights_.end(), 4, i < count ? w[i] : uint16_t(0));
        }
        groupStart_.push_back(int32_t(groupWeights_.size() / 16));
    }
}

FrameScaler::Axis FrameScaler::axis(int from, int to)
{
    Axis a;
    if (from <= 0 || to <= 0)
        return a;
    const double step = double(from) / to;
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
        // Shrinking below half: the mean of the source pixels covered. Each
        // weight is the rounded running total minus the one before it, so
        // they add up to 256 exactly and none goes below zero, however many
        // pixels one output pixel covers.
        const double low = out * step, high = (out + 1) * step;
        const int first = int(std::floor(low));
        const int end = std::min(from, int(std::ceil(high)));
        double covered = 0;
        int given = 0;
        for (int i = first; i < end; ++i) {
            covered += std::min(high, double(i + 1)) - std::max(low, double(i));
            const int total = i + 1 == end ? 256 : int(std::lround(covered / step * 256));
            a.weights.push_back(uint16_t(total - given));
            given = total;
        }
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

FrameScaler::TwoTaps FrameScaler::twoTaps(const Axis& a)
{
    TwoTaps t;
    if (!std::all_of(a.count.begin(), a.count.end(), [](int c) { return c <= 2; }))
        return t;
    for (size_t out = 0; out < a.first.size(); ++out) {
        const int first = a.first[out], start = a.start[out];
        const bool two = a.count[out] == 2;
        t.first.push_back(first);
        t.second.push_back(two ? first + 1 : first);
        t.firstWeight.insert(t.firstWeight.end(), 4, a.weights[size_t(start)]);
        t.secondWeight.insert(t.secondWeight.end(), 4, two ? a.weights[size_t(start) + 1] : uint16_t(0));
    }
    return t;
}

void FrameScaler::scale(const QImage& source, QImage& out, const QRect& area)
{
    scale(source, out, area, scalingKernels());
}

void FrameScaler::scale(const QImage& source, QImage& out, const QRect& area, const ScalingKernels& kernels)
{
    const QRect clipped = area & QRect(QPoint(0, 0), to_);
    if (clipped.isEmpty() || source.size() != from_ || out.size() != to_)
        return;
    if (sharp_)
        scaleSharp(source, out, clipped);
    else if (!twoColumns_.empty() && !twoRows_.empty())
        scaleTwoByTwo(source, out, clipped, kernels);
    else
        scaleWeighed(source, out, clipped, kernels);
}

void FrameScaler::scaleSharp(const QImage& source, QImage& out, const QRect& area) const
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* from = reinterpret_cast<const uint32_t*>(source.constScanLine(y_.first[size_t(y)]));
        auto* to = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x)
            to[x] = from[x_.first[size_t(x)]];
    }
}

void FrameScaler::relativeTaps(int left, int width, int columnFirst)
{
    working_.first.resize(size_t(width));
    working_.second.resize(size_t(width));
    for (int x = 0; x < width; ++x) {
        working_.first[size_t(x)] = twoColumns_.first[size_t(left + x)] - columnFirst;
        working_.second[size_t(x)] = twoColumns_.second[size_t(left + x)] - columnFirst;
    }
}

void FrameScaler::scaleTwoByTwo(const QImage& source, QImage& out, const QRect& area, const ScalingKernels& kernels)
{
    const int left = area.left(), width = area.width();
    // Rows first, then columns: when shrinking, an output row reads fewer
    // pixels across than its two source rows hold, so the costlier column
    // blend runs once per output pixel.
    const int columnFirst = twoColumns_.first[size_t(left)];
    const int columnEnd = twoColumns_.second[size_t(area.right())] + 1;
    const size_t channels = 4 * size_t(columnEnd - columnFirst);
    // Sixteen pixels past the end, read and left unused by the last columns.
    working_.blended.resize(size_t(columnEnd - columnFirst) + 16);
    relativeTaps(left, width, columnFirst);
    const uint16_t* firstWeight = twoColumns_.firstWeight.data() + 4 * size_t(left);
    const uint16_t* secondWeight = twoColumns_.secondWeight.data() + 4 * size_t(left);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const int firstRow = twoRows_.first[size_t(y)];
        const uint16_t wa = twoRows_.firstWeight[4 * size_t(y)], wb = twoRows_.secondWeight[4 * size_t(y)];
        const auto* row = reinterpret_cast<const uint32_t*>(source.constScanLine(firstRow)) + columnFirst;
        // A row read alone is used as it is, when the sixteen pixels read
        // past the area's end still lie in the picture (in the next row).
        if (wb != 0 || firstRow + 1 >= from_.height() || from_.width() < 16) {
            const uint8_t* b = source.constScanLine(twoRows_.second[size_t(y)]) + 4 * size_t(columnFirst);
            kernels.blendRows(reinterpret_cast<const uint8_t*>(row), wa, b, wb, channels,
                              reinterpret_cast<uint8_t*>(working_.blended.data()));
            row = working_.blended.data();
        }
        auto* to = reinterpret_cast<uint32_t*>(out.scanLine(y)) + left;
        kernels.blendColumns(row, working_.first.data(), working_.second.data(), firstWeight, secondWeight, width,
                             to);
    }
}

void FrameScaler::scaleWeighed(const QImage& source, QImage& out, const QRect& area, const ScalingKernels& kernels)
{
    // The weights are a row weight times a column weight, so for each output
    // row the source rows it reads are weighed first, across the columns the
    // area reads (a plain run over memory, which vectorises), and the
    // columns after. The sums are the same integers as weighing every source
    // pixel by both weights at once.
    const int left = area.left(), width = area.width();
    const auto right = size_t(area.right());
    const int columnFirst = x_.first[size_t(left)];
    const int columnEnd = x_.first[right] + x_.count[right];
    const size_t channels = 4 * static_cast<size_t>(columnEnd - columnFirst);
    // A group of four source pixels past the end, read with zero weights.
    working_.weighed.resize(channels + 16);
    working_.rows.resize(size_t(mostRows_));
    const bool twoColumns = !twoColumns_.empty();
    if (twoColumns) {
        relativeTaps(left, width, columnFirst);
    } else {
        working_.first.resize(size_t(width));
        for (int x = 0; x < width; ++x)
            working_.first[size_t(x)] = x_.first[size_t(left + x)] - columnFirst;
    }
    uint16_t* weighed = working_.weighed.data();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const int rowFirst = y_.first[size_t(y)];
        const int count = y_.count[size_t(y)];
        for (int j = 0; j < count; ++j)
            working_.rows[size_t(j)] = source.constScanLine(rowFirst + j) + 4 * size_t(columnFirst);
        const uint16_t* rowWeights = &y_.weights[size_t(y_.start[size_t(y)])];
        kernels.weighRows(working_.rows.data(), rowWeights, count, channels, weighed);
        auto* to = reinterpret_cast<uint32_t*>(out.scanLine(y)) + left;
        if (twoColumns)
            kernels.weighTwoColumns(weighed, working_.first.data(), working_.second.data(),
                                    twoColumns_.firstWeight.data() + 4 * size_t(left),
                                    twoColumns_.secondWeight.data() + 4 * size_t(left), width, to);
        else
            kernels.weighColumns(weighed, working_.first.data(), groupStart_.data() + left, groupWeights_.data(),
                                 width, to);
    }
}

} // namespace zarvel::platform
