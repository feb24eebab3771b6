// Launch latency, measured by hand: how long from starting `zarvel FILE` to
// that GIF's first frame on screen, when Zarvel already runs (the launch hands
// the file to the running instance) against a fresh launch of the same kind
// of file. Both run in one private Xvfb with openbox, alternating, so they see
// the same machine. Each GIF is one colour of its own, and a launch counts as
// done when that colour shows in the middle of the window titled with the
// file's name (read back from the X server), which also checks every result.
//
// A second case opens a large GIF (1920x1080 full frames, about 34 MB), where
// the first frame must not wait for the rest of the file: fresh, handed to a
// running instance, and gifview started on the same file, on a screen large
// enough to show it at its own size, so that a patch of the middle of the
// window read back from the X server can be checked pixel for pixel against
// frame 0.
//
// With --cache cold, the large GIF's pages are dropped from the page cache
// before every launch, as for a file not read since the machine started.
//
//   build/bench/launch_bench [--rounds N] [--case small|large|both] [--cache warm|cold] [--zarvel PATH]

#include "bench/support/bench_options.h"
#include "bench/support/child_process.h"
#include "bench/support/reference_gifs.h"
#include "bench/support/viewer_run.h"
#include "bench/support/x_display.h"
#include "platform/gif/gif_source.h"
#include "tests/support/gif_writer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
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
    std::string which = "both";
    bool cold = false;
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

int runSmall(const Options& o)
{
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

// The large case. The patch checked: kPatch x kPatch pixels around the middle.
constexpr int kPatch = 16;

// Frame 0's pixels (0xRRGGBB) in the patch around the GIF's middle, as the
// screen should show them at the GIF's own size.
std::vector<uint32_t> expectedPatch(const std::string& path, int width, int height)
{
    auto source = zarvel::platform::GifSource::open(zarvel::platform::GifBytes::openFile(path));
    const QImage* picture = source ? source->frame(0) : nullptr;
    std::vector<uint32_t> patch;
    if (!picture)
        return patch;
    const int x0 = width / 2 - kPatch / 2, y0 = height / 2 - kPatch / 2;
    for (int y = y0; y < y0 + kPatch; ++y)
        for (int x = x0; x < x0 + kPatch; ++x)
            patch.push_back(picture->pixel(x, y) & 0xffffff);
    return patch;
}

// The patch around the middle of `window`, or empty when unreadable.
std::vector<uint32_t> shownPatch(XDisplay& x, uint32_t window)
{
    const auto [cx, cy] = x.centre(window);
    return x.pixels(cx - kPatch / 2, cy - kPatch / 2, kPatch, kPatch);
}

// Runs `start` and returns the seconds until a client window that was not
// there before (titled `title`, when not empty) shows `patch`; nullopt on
// timeout, with what was seen instead in `failure`.
std::optional<double> timeToPatch(XDisplay& x, const std::function<std::unique_ptr<ChildProcess>()>& start,
                                  const std::string& title, const std::vector<uint32_t>& patch,
                                  std::unique_ptr<ChildProcess>& process, std::string& failure)
{
    const std::vector<uint32_t> before = x.clientIds();
    const auto clock = Clock::now();
    process = start();
    if (!process) {
        failure = "did not start";
        return std::nullopt;
    }
    uint32_t window = 0;
    std::vector<uint32_t> last;
    while (Clock::now() - clock < kTimeout) {
        if (!window) {
            for (uint32_t w : x.clientIds())
                if (std::find(before.begin(), before.end(), w) == before.end() && (title.empty() || x.title(w) == title))
                    window = w;
        }
        if (window) {
            last = shownPatch(x, window);
            if (last == patch)
                return std::chrono::duration<double>(Clock::now() - clock).count();
        }
        std::this_thread::sleep_for(200us);
    }
    failure = !window ? "no window" : last.empty() ? "window unreadable" : "never showed frame 0";
    return std::nullopt;
}

// Drops the file's pages from the page cache, so the next reader waits for
// the disk.
void evictFromCache(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

int runLarge(const Options& o)
{
    const ReferenceGif gif = fullFrames1080p();
    std::printf("large case: %s, %s\n", gif.description.c_str(),
                o.cold ? "dropped from the page cache before every launch" : "in the page cache");
    const std::vector<uint32_t> patch = expectedPatch(gif.path, gif.width, gif.height);
    if (patch.empty()) {
        std::fprintf(stderr, "launch_bench: cannot decode %s\n", gif.path.c_str());
        return 1;
    }
    // Large enough that a window fitted to 60 % of it shows 1920x1080 unscaled.
    auto x = XDisplay::start(3840, 2160, "/dev/null");
    if (!x) {
        std::fprintf(stderr, "launch_bench: could not start Xvfb and openbox\n");
        return 1;
    }
    const bool haveGifview = !findProgram("gifview").empty();
    const fs::path dir = fs::temp_directory_path() / ("zarvel-launch-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string small = writeSolidGif("first.gif", 0x102030);

    std::map<std::string, std::vector<double>> times;
    std::vector<double> handedRatio, gifviewRatio;
    int failures = 0;
    for (int round = 0; round < o.rounds; ++round) {
        // A name of its own for every launch (hard links to the one file), so
        // a window is told from the last round's by its title.
        auto linkTo = [&](const std::string& what) {
            const fs::path link = dir / (what + "-" + std::to_string(round) + ".gif");
            fs::create_hard_link(gif.path, link);
            return link.string();
        };
        std::map<std::string, double> got;
        std::string failure;
        auto measure = [&](const std::string& contender, const std::function<std::unique_ptr<ChildProcess>()>& start,
                           const std::string& title) {
            if (o.cold)
                evictFromCache(gif.path);
            std::unique_ptr<ChildProcess> process;
            const auto t = timeToPatch(*x, start, title, patch, process, failure);
            if (process)
                process->stop();
            if (t)
                got[contender] = *t;
            else
                std::printf("round %2d: %s: %s\n", round, contender.c_str(), failure.c_str());
        };
        // Fresh launch.
        const std::string freshFile = linkTo("fresh");
        {
            const RuntimeDir runtime;
            measure("fresh", [&] { return startZarvel(o.zarvel, {x->name(), {freshFile}}, runtime.path(), false); },
                    fs::path(freshFile).filename().string());
        }
        // Handed to a running instance, started for the round and settled
        // first, so the windows of earlier rounds do not play on beside it.
        {
            const RuntimeDir runtime;
            TitledWindows screen(*x);
            std::unique_ptr<ChildProcess> instance;
            if (!timeToFirstFrame(screen, o, x->name(), runtime.path(), small, 0x102030, instance)) {
                std::printf("round %2d: the instance did not show its GIF\n", round);
            } else {
                std::this_thread::sleep_for(500ms);
                const std::string handedFile = linkTo("handed");
                measure("handed", [&] { return startZarvel(o.zarvel, {x->name(), {handedFile}}, runtime.path(), false); },
                        fs::path(handedFile).filename().string());
            }
            if (instance)
                instance->stop();
        }
        if (haveGifview) {
            const std::string gifviewFile = linkTo("gifview");
            measure("gifview", [&] { return startGifview({x->name(), {gifviewFile}}); }, "");
        }
        if (!got.count("fresh") || !got.count("handed") || (haveGifview && !got.count("gifview"))) {
            ++failures;
            continue;
        }
        for (const auto& [name, t] : got)
            times[name].push_back(t * 1000);
        handedRatio.push_back(got["handed"] / got["fresh"]);
        std::printf("round %2d: fresh %7.1f ms, handed %7.1f ms", round, got["fresh"] * 1000, got["handed"] * 1000);
        if (haveGifview) {
            gifviewRatio.push_back(got["gifview"] / got["fresh"]);
            std::printf(", gifview %7.1f ms", got["gifview"] * 1000);
        }
        std::printf("\n");
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    if (handedRatio.empty())
        return 1;
    std::printf("\n%zu rounds (%d failed), time to frame 0 of the 1920x1080 GIF on screen, median [range]:\n",
                handedRatio.size(), failures);
    std::printf("  Zarvel, fresh launch:                  %s ms (goal <= 100: %s)\n",
                medianAndRange(times["fresh"], 1).c_str(), median(times["fresh"]) <= 100 ? "met" : "NOT met");
    std::printf("  Zarvel, handed to the running instance: %s ms (goal <= 50: %s)\n",
                medianAndRange(times["handed"], 1).c_str(), median(times["handed"]) <= 50 ? "met" : "NOT met");
    if (haveGifview)
        std::printf("  gifview:                                %s ms\n", medianAndRange(times["gifview"], 1).c_str());
    std::printf("  ratio handed / fresh: %s\n", medianAndRange(handedRatio, 3).c_str());
    if (haveGifview)
        std::printf("  ratio gifview / Zarvel fresh: %s\n", medianAndRange(gifviewRatio, 2).c_str());
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    BenchOptions()
        .rounds(o.rounds)
        .add("--case", "small|large|both", [&](const std::string& v) { o.which = v; })
        .add("--cache", "warm|cold", [&](const std::string& v) { o.cold = v == "cold"; })
        .zarvel(o.zarvel)
        .parse(argc, argv);
    int status = 0;
    if (o.which == "small" || o.which == "both")
        status |= runSmall(o);
    if (o.which == "large" || o.which == "both")
        status |= runLarge(o);
    return status;
}
