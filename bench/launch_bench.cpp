// Launch latency, measured by hand: how long from starting `zarvel FILE` to
// that GIF's first frame on screen, when Zarvel already runs (the launch hands
// the file to the running instance) against a fresh launch of the same kind
// of file. Both run in one private Xvfb with openbox, alternating, so they see
// the same machine. Each GIF is one colour of its own, and a launch counts as
// done when that colour shows in the middle of the window titled with the
// file's name (read back from the X server), which also checks every result.
//
//   build/bench/launch_bench [--rounds N] [--zarvel PATH]

#include "bench/support/bench_options.h"
#include "bench/support/child_process.h"
#include "bench/support/viewer_run.h"
#include "bench/support/x_display.h"
#include "tests/support/gif_writer.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace zarvel::bench;
using namespace std::chrono_literals;

namespace {

constexpr auto kTimeout = 30s;
constexpr int kGifWidth = 320;
constexpr int kGifHeight = 240;

struct Options {
    int rounds = 15;
    std::string zarvel;
};

// The colour (0xRRGGBB) in the middle of the window titled `title`, if there
// is one. Found by title once, then only its pixel is read: a look through
// every window's title on each poll would add milliseconds to what is
// measured, more as the instance gathers windows round by round.
class TitledWindows {
public:
    explicit TitledWindows(XDisplay& x) : x_(x) {}

    std::optional<uint32_t> centreColour(const std::string& title)
    {
        auto known = windows_.find(title);
        if (known == windows_.end()) {
            for (uint32_t w : x_.clientIds())
                if (x_.title(w) == title) {
                    known = windows_.emplace(title, w).first;
                    break;
                }
            if (known == windows_.end())
                return std::nullopt;
        }
        const auto [x, y] = x_.centre(known->second);
        const std::vector<uint32_t> pixel = x_.pixels(x, y, 1, 1);
        if (pixel.empty())
            return std::nullopt;
        return pixel.front();
    }

private:
    XDisplay& x_;
    std::map<std::string, uint32_t> windows_;
};

// A one-frame GIF of one colour; returns its path.
std::string writeSolidGif(const std::string& name, uint32_t colour)
{
    zarvel::test::GifSpec spec;
    spec.width = kGifWidth;
    spec.height = kGifHeight;
    spec.globalPalette = {colour, 0};
    zarvel::test::GifFrameSpec frame;
    frame.width = kGifWidth;
    frame.height = kGifHeight;
    frame.indices.assign(size_t(kGifWidth) * kGifHeight, 0);
    spec.frames.push_back(frame);
    return zarvel::test::writeTempFile(name, zarvel::test::encodeGif(spec));
}

// Starts `zarvel file` and returns the seconds until the file's colour is on
// screen, or nullopt on timeout. The process is handed back in `process`.
std::optional<double> timeToFirstFrame(TitledWindows& screen, const Options& o, const std::string& display,
                                       const std::string& runtime, const std::string& file, uint32_t colour,
                                       std::unique_ptr<ChildProcess>& process)
{
    const auto start = Clock::now();
    process = startZarvel(o.zarvel, {display, {file}}, runtime, false);
    if (!process)
        return std::nullopt;
    const std::string title = fs::path(file).filename().string();
    while (Clock::now() - start < kTimeout) {
        if (screen.centreColour(title) == colour)
            return std::chrono::duration<double>(Clock::now() - start).count();
        std::this_thread::sleep_for(200us);
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    BenchOptions().rounds(o.rounds).zarvel(o.zarvel).parse(argc, argv);
    auto x = XDisplay::start(1440, 900, "/dev/null");
    if (!x) {
        std::fprintf(stderr, "launch_bench: could not start Xvfb and openbox\n");
        return 1;
    }
    TitledWindows screen(*x);

    // The running instance, holding one GIF of its own.
    const RuntimeDir instanceRuntime;
    std::unique_ptr<ChildProcess> instance;
    if (!timeToFirstFrame(screen, o, x->name(), instanceRuntime.path(), writeSolidGif("first.gif", 0x102030), 0x102030,
                          instance)) {
        std::fprintf(stderr, "launch_bench: the instance did not show its GIF\n");
        return 1;
    }

    std::vector<double> fresh, handed, ratios;
    int failures = 0;
    for (int round = 0; round < o.rounds; ++round) {
        // Colours of their own, none black: a window still black has no frame yet.
        const uint32_t freshColour = 0x200000u + uint32_t(round) * 0x010203u + 0x000040u;
        const uint32_t handedColour = 0x002000u + uint32_t(round) * 0x030201u + 0x400000u;
        const std::string freshFile = writeSolidGif("fresh-" + std::to_string(round) + ".gif", freshColour);
        const std::string handedFile = writeSolidGif("handed-" + std::to_string(round) + ".gif", handedColour);

        std::unique_ptr<ChildProcess> launch;
        std::optional<double> f;
        {
            const RuntimeDir runtime;
            f = timeToFirstFrame(screen, o, x->name(), runtime.path(), freshFile, freshColour, launch);
            if (launch)
                launch->stop();
        }

        const auto h = timeToFirstFrame(screen, o, x->name(), instanceRuntime.path(), handedFile, handedColour, launch);
        if (launch)
            launch->stop();
        if (!f || !h) {
            ++failures;
            std::printf("round %2d: %s\n", round, !f ? "fresh launch showed no frame" : "handed file showed no frame");
            continue;
        }
        fresh.push_back(*f);
        handed.push_back(*h);
        ratios.push_back(*h / *f);
        std::printf("round %2d: fresh %7.1f ms, to the running instance %6.1f ms, ratio %.3f\n", round, *f * 1000,
                    *h * 1000, *h / *f);
    }
    instance->stop();
    if (ratios.empty())
        return 1;
    const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("\n%zu rounds (%d failed), %dx%d one-frame GIFs, medians:\n", ratios.size(), failures, kGifWidth,
                kGifHeight);
    std::printf("  fresh launch to first frame:              %7.1f ms\n", median(fresh) * 1000);
    std::printf("  launch handing to the running instance:   %7.1f ms\n", median(handed) * 1000);
    std::printf("  ratio handed / fresh: median %.3f, range %.3f to %.3f (goal: under 0.2)\n", median(ratios), *lo,
                *hi);
    return failures ? 1 : 0;
}
