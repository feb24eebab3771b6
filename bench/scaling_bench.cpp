// The frame scaler's kernel sets side by side: the portable loops against
// the set this processor runs fastest (the one windows use), resampling the
// same noisy picture on each path the scaler has: two rows and two columns
// (shrinking above half, enlarging), and many rows and columns (shrinking
// below half). Interleaved rounds; every output is compared with the
// portable one's and a mismatch fails the run. Prints milliseconds per
// picture and the ratio of each set's time to the portable one's, as the
// median [lowest-highest] of the rounds' ratios.
//
// Run by hand: build/bench/scaling_bench [--rounds N] [--pictures N]
#include "bench/support/bench_options.h"
#include "platform/x11/frame_scaler.h"
#include "platform/x11/scaling_kernels.h"

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using zarvel::platform::FrameScaler;
using zarvel::platform::ScalingKernels;

QImage noise(QSize size)
{
    std::mt19937 random(7);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = random() % 5 ? 0xFF000000u | (random() & 0xFFFFFF) : 0u;
    }
    return image;
}

struct Spread {
    double median = 0, low = 0, high = 0;
};

Spread spreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return {n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2, values.front(), values.back()};
}

struct Case {
    const char* name;
    QSize from, to;
};

} // namespace

int main(int argc, char** argv)
{
    int rounds = 9;
    int pictures = 20;
    zarvel::bench::BenchOptions options;
    options.rounds(rounds).add("--pictures", "N", [&](const std::string& v) {
        pictures = std::max(1, std::atoi(v.c_str()));
    });
    options.parse(argc, argv);

    const std::vector<const ScalingKernels*> sets = zarvel::platform::runnableScalingKernels();
    std::printf("kernel sets: ");
    for (const auto* set : sets)
        std::printf("%s%s", set->name, set == sets.back() ? "\n" : ", ");
    std::printf("%d rounds of %d pictures each, %u hardware threads\n\n", rounds, pictures,
                std::thread::hardware_concurrency());
    const Case cases[] = {
        {"1920x1080 to 1152x648 (two rows, two columns)", {1920, 1080}, {1152, 648}},
        {"1280x720 to 1920x1080 (enlarged x1.5)", {1280, 720}, {1920, 1080}},
        {"1920x1080 to 480x270 (many rows, many columns)", {1920, 1080}, {480, 270}},
    };
    bool allSame = true;
    for (const Case& c : cases) {
        const QImage source = noise(c.from);
        FrameScaler scaler(c.from, c.to);
        std::vector<QImage> outs;
        for (size_t i = 0; i < sets.size(); ++i)
            outs.emplace_back(c.to, QImage::Format_ARGB32_Premultiplied);
        std::vector<std::vector<double>> seconds(sets.size());
        for (int r = 0; r < rounds; ++r)
            for (size_t i = 0; i < sets.size(); ++i) {
                const auto started = std::chrono::steady_clock::now();
                for (int p = 0; p < pictures; ++p)
                    scaler.scale(source, outs[i], QRect(QPoint(0, 0), c.to), *sets[i]);
                seconds[i].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
                                     / pictures);
            }
        std::printf("%s\n", c.name);
        for (size_t i = 0; i < sets.size(); ++i) {
            const bool same = outs[i] == outs[0];
            allSame = allSame && same;
            std::vector<double> ratios;
            for (int r = 0; r < rounds; ++r)
                ratios.push_back(seconds[i][size_t(r)] / seconds[0][size_t(r)]);
            const Spread ms = spreadOf(seconds[i]);
            const Spread ratio = spreadOf(ratios);
            std::printf("  %-9s %7.3f ms [%.3f-%.3f]   ratio to portable %.2f [%.2f-%.2f]   %s\n", sets[i]->name,
                        ms.median * 1000, ms.low * 1000, ms.high * 1000, ratio.median, ratio.low, ratio.high,
                        same ? "same pixels" : "PIXELS DIFFER");
        }
    }
    return allSame ? 0 : 1;
}
