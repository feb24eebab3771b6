// Quitting, measured by hand: the time from Ctrl+Q until the process has
// ended, in the cases that made it slow: freshly started; while a large
// frame decodes (an 8192 x 8192 GIF repainting its whole screen twice a
// second); right after a large paused frame was copied (its encoding
// running); and with a clipboard manager of the benchmark's own running, a
// GIF copied while playing, or a frame copied while paused whose PNG has
// been pasted once. Each run is a fresh Zarvel on a fresh Xvfb with
// openbox; the builds given take turns, case by case.
//
// Checked in every run: the process ended by itself with status 0, within
// 20 s; where a clipboard manager runs, it was handed the copy, and what it
// got is the file's bytes or a PNG of the frame's size.
//
//   build/bench/quit_bench [--rounds N] [--zarvel PATH] [--before PATH]

#include "bench/support/bench_options.h"
#include "bench/support/child_process.h"
#include "bench/support/viewer_run.h"
#include "bench/support/x_display.h"
#include "tests/support/clipboard_manager.h"
#include "tests/support/gif_writer.h"

#include <QImage>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace zarvel::bench;
using namespace std::chrono_literals;

namespace {

struct Options {
    int rounds = 3;
    std::string zarvel;
    std::string before;
};

fs::path gifDir()
{
    const fs::path dir = fs::temp_directory_path() / "zarvel-bench-quit";
    fs::create_directories(dir);
    return dir;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// `frames` whole frames of width x height in 16 colours, a shifted pattern
// each, at `delay` centiseconds; written once.
std::string writeGif(const std::string& name, int width, int height, int frames, int delay)
{
    const fs::path path = gifDir() / name;
    if (fs::exists(path))
        return path.string();
    zarvel::test::GifSpec spec{width, height, {}, {}, true};
    for (int i = 0; i < 16; ++i)
        spec.globalPalette.push_back(uint32_t(0x0f0f0f * i) ^ uint32_t(0x402010 * (i & 7)));
    for (int f = 0; f < frames; ++f) {
        zarvel::test::GifFrameSpec frame;
        frame.width = width;
        frame.height = height;
        frame.delayCentiseconds = delay;
        frame.indices.resize(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                frame.indices[size_t(y) * size_t(width) + size_t(x)] = uint8_t(((x >> 3) ^ (y >> 2) ^ f) & 15);
        spec.frames.push_back(std::move(frame));
    }
    const std::vector<uint8_t> bytes = zarvel::test::encodeGif(spec);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

bool xdotool(const std::string& display, const std::vector<std::string>& args)
{
    SpawnOptions spawn;
    spawn.env = {{"DISPLAY", display}};
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = ChildProcess::start(argv, spawn);
    if (!child)
        return false;
    const auto deadline = Clock::now() + 10s;
    while (child->running() && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    return child->exitStatus() == 0;
}

struct Case {
    std::string name;
    std::string gif;
    bool manager = false;
    // Keys before Ctrl+Q, "wait" for a second; then a pause to let them act.
    std::vector<std::string> keys;
    // With a manager: what it must have got, or an error.
    std::function<std::string(const std::map<std::string, std::string>&)> check;
};

struct Run {
    std::string error;
    double ms = 0;
};

Run quitOnce(const std::string& zarvel, const Case& c, const std::string& logDir)
{
    const auto x = XDisplay::start(1920, 1080, logDir + "/x.log");
    if (!x)
        return {"Xvfb or openbox did not start"};
    std::unique_ptr<zarvel::xtest::ClipboardManager> manager;
    if (c.manager && !(manager = zarvel::xtest::ClipboardManager::start(x->name())))
        return {"the clipboard manager did not start"};
    const RuntimeDir runtime;
    auto viewer = startZarvel(zarvel, {x->name(), {c.gif}, logDir + "/zarvel.log"}, runtime.path(), false);
    if (!viewer || waitForWindows(*x, 1, *viewer, 30s, 50ms) < 1)
        return {"no window"};
    std::this_thread::sleep_for(1500ms);
    const std::string window = std::to_string(x->clientIds().front());
    if (!xdotool(x->name(), {"windowactivate", "--sync", window}))
        return {"the window could not be activated"};
    for (const std::string& key : c.keys) {
        if (key == "wait")
            std::this_thread::sleep_for(1s);
        else if (key == "paste") {
            SpawnOptions spawn;
            spawn.env = {{"DISPLAY", x->name()}};
            auto xclip = ChildProcess::start({"xclip", "-selection", "clipboard", "-o", "-t", "image/png"}, spawn);
            const auto deadline = Clock::now() + 30s;
            while (xclip && xclip->running() && Clock::now() < deadline)
                std::this_thread::sleep_for(5ms);
        } else if (!xdotool(x->name(), {"key", key}))
            return {"xdotool failed"};
    }
    std::this_thread::sleep_for(200ms);
    // No delay after the key: the time runs from when it has been sent.
    if (!xdotool(x->name(), {"key", "--delay", "0", "ctrl+q"}))
        return {"xdotool failed"};
    const auto pressed = Clock::now();
    while (viewer->running() && Clock::now() < pressed + 20s)
        std::this_thread::sleep_for(500us);
    Run r;
    r.ms = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
    const auto status = viewer->exitStatus();
    if (!status)
        return {"still running 20 s after Ctrl+Q"};
    if (*status != 0)
        return {"ended with status " + std::to_string(*status)};
    if (manager) {
        const auto saved = manager->waitForSave(1s);
        if (!saved)
            return {"the clipboard manager was not handed the copy"};
        if (std::string fault = c.check(*saved); !fault.empty())
            return {fault};
    }
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    BenchOptions()
        .rounds(options.rounds)
        .zarvel(options.zarvel)
        .add("--before", "PATH", [&options](const std::string& v) { options.before = v; })
        .parse(argc, argv);
    if (!options.before.empty() && access(options.before.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "--before %s: not an executable\n", options.before.c_str());
        return 1;
    }
    const std::string logDir = (gifDir() / "logs").string();
    fs::create_directories(logDir);
    const std::string small = writeGif("small.gif", 48, 32, 8, 5);
    const std::string huge = writeGif("huge.gif", 8192, 8192, 2, 50);
    const std::string copied = writeGif("copied.gif", 1200, 900, 4, 10);
    const std::string large = writeGif("large.gif", 4000, 3000, 2, 20);
    const std::string copiedBytes = readFile(copied);
    const std::vector<Case> cases = {
        {"fresh", small, false, {}, {}},
        {"decoding 8192x8192", huge, false, {"wait"}, {}},
        {"8192x8192 frame just copied", huge, false, {"space", "wait", "ctrl+c"}, {}},
        {"manager, GIF copied", copied, true, {"ctrl+c"},
         [&](const std::map<std::string, std::string>& saved) {
             const auto gif = saved.find("image/gif");
             return gif != saved.end() && gif->second == copiedBytes ? std::string() : "image/gif not the file";
         }},
        {"manager, frame copied and pasted", large, true, {"space", "wait", "ctrl+c", "paste"},
         [](const std::map<std::string, std::string>& saved) {
             const auto png = saved.find("image/png");
             if (png == saved.end())
                 return std::string("no image/png saved");
             const QImage image = QImage::fromData(reinterpret_cast<const uchar*>(png->second.data()),
                                                   int(png->second.size()), "PNG");
             return image.size() == QSize(4000, 3000) ? std::string() : "image/png not the frame";
         }},
    };
    std::vector<std::pair<std::string, std::string>> builds = {{"zarvel", options.zarvel}};
    if (!options.before.empty())
        builds.push_back({"before", options.before});
    std::printf("quit: ms from Ctrl+Q until the process ended; %d cores, %d rounds\n\n",
                int(std::thread::hardware_concurrency()), options.rounds);
    std::map<std::string, std::map<std::string, std::vector<double>>> ms; // case, build
    std::map<std::string, std::vector<double>> ratios;                    // case: zarvel / before
    std::vector<std::string> failed;
    for (int round = 1; round <= options.rounds; ++round)
        for (const Case& c : cases) {
            std::map<std::string, double> thisRound;
            for (const auto& [label, binary] : builds) {
                const Run r = quitOnce(binary, c, logDir);
                if (!r.error.empty()) {
                    failed.push_back(label + ", " + c.name + ", round " + std::to_string(round) + ": " + r.error);
                    std::printf("round %d %-7s %-34s failed: %s\n", round, label.c_str(), c.name.c_str(), r.error.c_str());
                    continue;
                }
                std::printf("round %d %-7s %-34s %8.1f ms\n", round, label.c_str(), c.name.c_str(), r.ms);
                std::fflush(stdout);
                ms[c.name][label].push_back(r.ms);
                thisRound[label] = r.ms;
            }
            if (thisRound.count("zarvel") && thisRound.count("before"))
                ratios[c.name].push_back(thisRound["zarvel"] / thisRound["before"]);
        }
    std::printf("\nmedian [range] ms\n");
    for (const Case& c : cases) {
        std::printf("%-34s", c.name.c_str());
        for (const auto& [label, binary] : builds)
            std::printf("  %s %s", label.c_str(), medianAndRange(ms[c.name][label], 1).c_str());
        if (!options.before.empty())
            std::printf("  zarvel/before %s", medianAndRange(ratios[c.name], 3).c_str());
        std::printf("\n");
    }
    if (!failed.empty()) {
        std::printf("\nfailed runs (left out):\n");
        for (const std::string& f : failed)
            std::printf("  %s\n", f.c_str());
    }
    return failed.empty() ? 0 : 1;
}
