// Where windows go, and what it costs the main thread.
//
// 1. One more window among N open ones (--windows, 1,000 by default) of mixed
//    real sizes, placed one after another on a 1920 x 1080 usable area:
//    spiralFrame as built (shrunk to fit, else where it hides least) against
//    the plain spiral (the same search at the fitted size only, centred when
//    nothing fits), round by round, a new GIF size each round.
// 2. Rebuilding the spiral of the same N windows (Ctrl+G): spiralArrangement
//    (one common scale, then where they hide least) against the plain rebuild
//    (each window at its fitted size by the plain spiral).
// 3. With --before PATH: 30 GIFs of mixed real sizes opened in one launch, in
//    a private Xvfb with openbox, by the Zarvel under test and by the build
//    at PATH, taking turns: the time until every window whose middle no other
//    window's frame covers shows its GIF's colour there.
//
// Every result is checked: the plain contenders' frames are what the plain
// rule gives (and ours equal them wherever the window fits at its size);
// ours lie inside the area, keep their proportions, and overlap nothing
// unless no spot was left; in case 3 every window is titled with its file.
//
// Usage: placement_bench [--rounds N] [--windows N] [--zarvel PATH] [--before PATH]
#include "bench/support/bench_options.h"
#include "bench/support/child_process.h"
#include "bench/support/viewer_run.h"
#include "bench/support/x_display.h"
#include "layout/arrangement.h"
#include "layout/fitted_size.h"
#include "layout/spiral_frame.h"
#include "layout/spiral_search.h"
#include "tests/support/gif_writer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zarvel::Decoration;
using zarvel::Rect;
using zarvel::Size;
using zarvel::bench::Clock;

namespace {

const Rect kArea{0, 0, 1920, 1080};
// openbox's default theme: 1 + 1 of borders, a title bar of 20 and 5 below.
const Decoration kDecoration{{2, 25}, 20};

// Sizes of GIFs found in the wild: screen recordings, demos, reactions.
const std::vector<Size> kGifSizes{
    {686, 379},  {800, 528},   {500, 664},  {1312, 272}, {940, 480},   {472, 298}, {1280, 720}, {640, 360},
    {1165, 859}, {1280, 1067}, {320, 240},  {1024, 768}, {720, 405},   {600, 600}, {1920, 1080}, {854, 480},
    {400, 300},  {1200, 630},  {960, 540},  {498, 280},  {1100, 500},  {750, 422}, {300, 533},  {1366, 768},
    {540, 960},  {256, 256},   {1000, 250}, {820, 312},  {640, 480},   {1440, 900}};

Size frameSize(Size gif)
{
    const Size content = zarvel::fittedContentSize(gif, kArea);
    return {content.width + kDecoration.size.width, content.height + kDecoration.size.height};
}

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

bool overlap(const Rect& a, const Rect& b)
{
    return std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX()) > 0.5
           && std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY()) > 0.5;
}

bool inside(const Rect& r, const Rect& area)
{
    return r.minX() >= area.minX() - 1e-9 && r.maxX() <= area.maxX() + 1e-9 && r.minY() >= area.minY() - 1e-9
           && r.maxY() <= area.maxY() + 1e-9;
}

// The content's proportions kept, the decoration's size.
bool keepsProportions(const Rect& r, Size fitted)
{
    const double w = r.width - kDecoration.size.width, h = r.height - kDecoration.size.height;
    const double fw = fitted.width - kDecoration.size.width, fh = fitted.height - kDecoration.size.height;
    return std::abs(w / h - fw / fh) < 1e-9 * (fw / fh) && w <= fw + 1e-9;
}

// The plain spiral: the search at the fitted size, centred when nothing fits.
Rect plainFrame(Size size, const std::vector<Rect>& others, int64_t& step)
{
    if (others.empty()) {
        step = 0;
        return zarvel::centred(size, kArea);
    }
    const int start = int(step % 4);
    ++step;
    const zarvel::SpiralSearch search(others, kArea, 0);
    return search.position(size, start).value_or(zarvel::centred(size, kArea));
}

// The contenders take turns going first, round by round.
void inTurns(int round, const std::function<void()>& ours, const std::function<void()>& theirs)
{
    (round % 2 ? ours : theirs)();
    (round % 2 ? theirs : ours)();
}

int fail(const std::string& what)
{
    std::fprintf(stderr, "placement_bench: wrong result: %s\n", what.c_str());
    return 1;
}

size_t overlappingPairs(const std::vector<Rect>& frames)
{
    size_t pairs = 0;
    for (size_t i = 0; i < frames.size(); ++i)
        for (size_t j = i + 1; j < frames.size(); ++j)
            pairs += overlap(frames[i], frames[j]);
    return pairs;
}

std::string ratios(const std::vector<double>& ours, const std::vector<double>& theirs)
{
    std::vector<double> r;
    for (size_t i = 0; i < ours.size(); ++i)
        r.push_back(ours[i] / theirs[i]);
    return zarvel::bench::medianAndRange(r, 2);
}

int placeOneMore(const std::vector<Size>& opened, int rounds, std::mt19937& random)
{
    // The open windows as opening them one after another leaves them.
    std::vector<Rect> frames;
    int64_t step = 0;
    for (const Size& s : opened)
        frames.push_back(zarvel::spiralFrame(s, frames, kArea, step, 0, kDecoration));
    std::printf("1. one more window among %zu open ones (%zu overlapping pairs among them)\n", frames.size(),
                overlappingPairs(frames));

    std::vector<double> ours, plain;
    for (int round = 0; round < rounds; ++round) {
        const Size size = frameSize(kGifSizes[random() % kGifSizes.size()]);
        Rect mine{}, theirs{};
        const auto runOurs = [&] {
            int64_t s = step;
            const auto t0 = Clock::now();
            mine = zarvel::spiralFrame(size, frames, kArea, s, 0, kDecoration);
            ours.push_back(msSince(t0));
        };
        const auto runPlain = [&] {
            int64_t s = step;
            const auto t0 = Clock::now();
            theirs = plainFrame(size, frames, s);
            plain.push_back(msSince(t0));
        };
        inTurns(round, runOurs, runPlain);
        int64_t s = step;
        const zarvel::SpiralSearch search(frames, kArea, 0);
        const std::optional<Rect> atSize = search.position(size, int(s % 4));
        if (theirs != atSize.value_or(zarvel::centred(size, kArea)))
            return fail("plain spiral, round " + std::to_string(round));
        if (atSize && mine != *atSize)
            return fail("ours where the window fits at its size, round " + std::to_string(round));
        if (!inside(mine, kArea) || !keepsProportions(mine, size))
            return fail("ours outside the area or out of proportion, round " + std::to_string(round));
        const bool clear = std::none_of(frames.begin(), frames.end(), [&](const Rect& o) { return overlap(o, mine); });
        const Size content{size.width - kDecoration.size.width, size.height - kDecoration.size.height};
        const Size smallest = zarvel::scaledFrameSize(size, kDecoration, zarvel::shrinkFloor(content));
        if (!clear && std::abs(mine.width - smallest.width) > 1e-9)
            return fail("ours overlaps, yet is not at its smallest, round " + std::to_string(round));
    }
    std::printf("   ours: %s ms; plain spiral: %s ms; ratio %s\n", zarvel::bench::medianAndRange(ours, 3).c_str(),
                zarvel::bench::medianAndRange(plain, 3).c_str(), ratios(ours, plain).c_str());
    std::printf("   goal: ours at most 2 ms: %s (slowest %.3f ms)\n",
                *std::max_element(ours.begin(), ours.end()) <= 2 ? "met" : "NOT met",
                *std::max_element(ours.begin(), ours.end()));
    return 0;
}

int rebuild(const std::vector<Size>& sizes, int rounds)
{
    std::vector<double> ours, plain;
    std::vector<Rect> mine, theirs;
    for (int round = 0; round < rounds; ++round) {
        const auto runOurs = [&] {
            int64_t step = 5;
            const auto t0 = Clock::now();
            mine = zarvel::spiralArrangement(sizes, kArea, step, 0, kDecoration);
            ours.push_back(msSince(t0));
        };
        const auto runPlain = [&] {
            int64_t step = 5;
            const auto t0 = Clock::now();
            theirs.clear();
            for (const Size& s : sizes)
                theirs.push_back(plainFrame(s, theirs, step));
            plain.push_back(msSince(t0));
        };
        inTurns(round, runOurs, runPlain);
    }
    // Checked once: every run computes the same.
    std::vector<Rect> expected;
    int64_t step = 0;
    for (const Size& s : sizes)
        expected.push_back(plainFrame(s, expected, step));
    if (theirs != expected)
        return fail("plain rebuild");
    if (mine.size() != sizes.size())
        return fail("ours: a window left out");
    double lowest = 1, highest = 0;
    for (size_t i = 0; i < mine.size(); ++i) {
        if (!inside(mine[i], kArea) || !keepsProportions(mine[i], sizes[i]))
            return fail("ours outside the area or out of proportion, window " + std::to_string(i));
        const double scale =
            (mine[i].width - kDecoration.size.width) / (sizes[i].width - kDecoration.size.width);
        lowest = std::min(lowest, scale);
        highest = std::max(highest, scale);
    }
    std::printf("2. rebuilding the spiral of %zu windows: ours at scale %.4f to %.4f, %zu overlapping pairs; "
                "plain: %zu overlapping pairs\n",
                sizes.size(), lowest, highest, overlappingPairs(mine), overlappingPairs(theirs));
    std::printf("   ours: %s ms; plain rebuild: %s ms; ratio %s\n", zarvel::bench::medianAndRange(ours, 1).c_str(),
                zarvel::bench::medianAndRange(plain, 1).c_str(), ratios(ours, plain).c_str());
    std::printf("   goal: ours at most 100 ms: %s (slowest %.1f ms)\n",
                *std::max_element(ours.begin(), ours.end()) <= 100 ? "met" : "NOT met",
                *std::max_element(ours.begin(), ours.end()));
    return 0;
}

// Case 3: the 30 GIFs opened in one launch.
struct LaunchResult {
    double seconds = 0;
    size_t checked = 0; // windows whose middle no other frame covers
};

uint32_t colourOf(size_t i)
{
    const uint32_t r = 40 + 50 * (i % 5), g = 40 + 50 * ((i / 5) % 5), b = 60 + 60 * ((i / 25) % 4);
    return r << 16 | g << 8 | b;
}

bool near(uint32_t a, uint32_t b)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 6)
            return false;
    return true;
}

std::optional<LaunchResult> launchThirty(const std::string& binary, const std::vector<std::string>& files,
                                         std::string& error)
{
    using namespace zarvel::bench;
    auto x = XDisplay::start(int(kArea.width), int(kArea.height), "/dev/null");
    if (!x) {
        error = "no Xvfb with openbox";
        return std::nullopt;
    }
    RuntimeDir runtime;
    const auto t0 = Clock::now();
    auto viewer = startZarvel(binary, ViewerLaunch{x->name(), files}, runtime.path(), false);
    if (!viewer) {
        error = "cannot start " + binary;
        return std::nullopt;
    }
    const auto deadline = t0 + 60s;
    while (Clock::now() < deadline) {
        const std::vector<WindowSize> windows = x->clientWindows();
        if (windows.size() == files.size()) {
            // Each window's client area, from its middle and size.
            struct Client {
                int x, y, width, height;
                size_t file;
            };
            std::vector<Client> clients;
            bool titled = true;
            for (const WindowSize& w : windows) {
                const std::string title = x->title(w.id);
                const auto it = std::find_if(files.begin(), files.end(),
                                             [&](const std::string& f) { return fs::path(f).filename() == title; });
                if (it == files.end()) {
                    titled = false;
                    break;
                }
                const auto [cx, cy] = x->centre(w.id);
                clients.push_back({cx - w.width / 2, cy - w.height / 2, w.width, w.height, size_t(it - files.begin())});
            }
            if (titled) {
                bool shown = true;
                size_t checked = 0;
                for (const Client& c : clients) {
                    const int mx = c.x + c.width / 2, my = c.y + c.height / 2;
                    // Decorations reach a little beyond the client area.
                    const bool covered = std::any_of(clients.begin(), clients.end(), [&](const Client& o) {
                        return &o != &c && mx >= o.x - 2 && mx < o.x + o.width + 2 && my >= o.y - 25
                               && my < o.y + o.height + 6;
                    });
                    if (covered)
                        continue;
                    ++checked;
                    const std::vector<uint32_t> p = x->pixels(mx, my, 1, 1);
                    if (p.empty() || !near(p[0], colourOf(c.file))) {
                        shown = false;
                        break;
                    }
                }
                if (shown) {
                    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
                    viewer->stop();
                    return LaunchResult{seconds, checked};
                }
            }
        }
        std::this_thread::sleep_for(5ms);
    }
    viewer->stop();
    error = binary + ": the windows did not all show within 60 s";
    return std::nullopt;
}

int openThirty(const std::string& zarvel, const std::string& before, int rounds)
{
    const fs::path folder = fs::temp_directory_path() / ("zarvel-placement-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::vector<std::string> files;
    for (size_t i = 0; i < kGifSizes.size(); ++i) {
        const std::string path = (folder / ("g" + std::to_string(100 + i) + ".gif")).string();
        const std::vector<uint8_t> bytes = zarvel::test::encodeGif(
            zarvel::test::solidGif(int(kGifSizes[i].width), int(kGifSizes[i].height), colourOf(i)));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        files.push_back(path);
    }
    std::vector<double> ours, theirs;
    std::vector<size_t> oursChecked, theirsChecked;
    int status = 0;
    for (int round = 0; round < rounds && status == 0; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool mine = (round + turn) % 2 == 0;
            std::string error;
            const auto r = launchThirty(mine ? zarvel : before, files, error);
            if (!r) {
                status = fail(error);
                break;
            }
            (mine ? ours : theirs).push_back(r->seconds * 1000);
            (mine ? oursChecked : theirsChecked).push_back(r->checked);
        }
    }
    fs::remove_all(folder);
    if (status)
        return status;
    std::printf("3. 30 GIFs of mixed real sizes in one launch, until every window in sight shows its GIF\n");
    std::printf("   ours: %s ms (%zu to %zu windows in sight); before: %s ms (%zu to %zu in sight); ratio %s\n",
                zarvel::bench::medianAndRange(ours, 0).c_str(), *std::min_element(oursChecked.begin(), oursChecked.end()),
                *std::max_element(oursChecked.begin(), oursChecked.end()),
                zarvel::bench::medianAndRange(theirs, 0).c_str(),
                *std::min_element(theirsChecked.begin(), theirsChecked.end()),
                *std::max_element(theirsChecked.begin(), theirsChecked.end()), ratios(ours, theirs).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 15;
    int windows = 1000;
    std::string zarvel = zarvel::bench::defaultZarvelPath();
    std::string before;
    zarvel::bench::BenchOptions()
        .rounds(rounds)
        .add("--windows", "N", [&](const std::string& v) { windows = std::max(1, std::atoi(v.c_str())); })
        .zarvel(zarvel)
        .add("--before", "PATH", [&](const std::string& v) { before = v; })
        .parse(argc, argv);

    std::mt19937 random(28);
    std::vector<Size> sizes;
    for (int i = 0; i < windows; ++i)
        sizes.push_back(frameSize(kGifSizes[random() % kGifSizes.size()]));
    std::printf("placement_bench: %d rounds, %u cores\n", rounds, std::thread::hardware_concurrency());
    if (const int status = placeOneMore(sizes, rounds, random))
        return status;
    if (const int status = rebuild(sizes, std::max(3, rounds / 3)))
        return status;
    if (!before.empty())
        if (const int status = openThirty(zarvel, before, std::max(3, rounds / 3)))
            return status;
    return 0;
}
