// The decode pool, measured by hand through the real binary, in two cases:
//
// - "quick beside huge": a 50 fps 48 x 32 GIF beside a huge GIF (--side,
//   8192 by default) that repaints its whole screen twice a second and
//   otherwise changes a corner, so that now and then one decode runs far
//   longer than the ones before it. Both in one Zarvel ("together", sharing
//   one pool) against each in a Zarvel of its own ("apart"), on the same X
//   server, taking turns: the quick GIF's rate and late frames from its
//   statistics lines. Apart is what the quick GIF gets when nothing waits.
// - "many small": --count windows (1000 by default) of a 48 x 32 GIF at
//   20 fps in one Zarvel: CPU-s per second of Zarvel and of its X server, and
//   the slowest window's rate, the case that costs most where workers wake
//   one another too often.
//
// With --before PATH, a second build runs every case too, taking turns with
// --zarvel, and the ratios of the two builds are printed. Every run is
// checked: the windows it should show are listed, and every GIF measured
// prints statistics lines with frames in them; a run that fails a check is
// named and left out of the figures.
//
//   build/bench/decode_pool_bench [--rounds N] [--seconds S] [--warmup S] [--zarvel PATH]
//                                 [--before PATH] [--side N] [--count N]

#include "bench/support/bench_options.h"
#include "bench/support/child_process.h"
#include "bench/support/process_stats.h"
#include "bench/support/viewer_run.h"
#include "bench/support/x_display.h"
#include "tests/support/gif_writer.h"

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

struct Options : PlaySettings {
    Options() : PlaySettings{3, 10, 4, {}} {}
    std::string before;
    int side = 8192;
    int count = 1000;
};

const fs::path& gifDir()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "zarvel-bench-pool";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

bool writeFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    if (fs::exists(path) && fs::file_size(path) == bytes.size())
        return true;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && ok;
}

// Frames of 48 x 32 in 16 colours, each a shifted pattern, at `delay` centiseconds.
zarvel::test::GifSpec smallGif(int frames, int delay)
{
    zarvel::test::GifSpec spec{48, 32, {}, {}, true};
    for (int i = 0; i < 16; ++i)
        spec.globalPalette.push_back(uint32_t(0x101010 * i) ^ uint32_t(0x3060c0 * (i & 3)));
    for (int f = 0; f < frames; ++f) {
        zarvel::test::GifFrameSpec frame;
        frame.width = 48;
        frame.height = 32;
        frame.delayCentiseconds = delay;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x)
                frame.indices.push_back(uint8_t((x / 6 + y / 4 + f) % 16));
        spec.frames.push_back(frame);
    }
    return spec;
}

// side x side at 50 fps: frames 0 and 25 repaint the whole screen, the
// others a 16 x 16 corner.
std::string writeHuge(int side)
{
    const fs::path path = gifDir() / ("huge" + std::to_string(side) + ".gif");
    zarvel::test::GifSpec spec{side, side, {}, {}, true};
    for (int i = 0; i < 16; ++i)
        spec.globalPalette.push_back(uint32_t(0x0f0f0f * i) ^ uint32_t(0x402010 * (i & 7)));
    for (int i = 0; i < 50; ++i) {
        zarvel::test::GifFrameSpec frame;
        frame.delayCentiseconds = 2;
        if (i % 25 == 0) {
            frame.width = frame.height = side;
            frame.indices.resize(size_t(side) * size_t(side));
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    frame.indices[size_t(y) * size_t(side) + size_t(x)] = uint8_t(((x >> 3) ^ (y >> 2) ^ i) & 15);
        } else {
            frame.width = frame.height = 16;
            frame.indices.assign(16 * 16, uint8_t(i & 15));
        }
        spec.frames.push_back(std::move(frame));
    }
    if (!fs::exists(path) && !writeFile(path, zarvel::test::encodeGif(spec)))
        return {};
    return path.string();
}

// What one window's statistics lines say over (from, to]: frames per second
// (frames over the time the lines cover) and late frames.
struct WindowRate {
    double rate = 0;
    long late = 0;
    bool measured = false;
};

std::map<std::string, WindowRate> ratesOf(const std::vector<OutputLine>& lines, Clock::time_point from,
                                          Clock::time_point to)
{
    struct Sum {
        std::optional<Clock::time_point> previous;
        double frames = 0, seconds = 0;
        long late = 0;
    };
    std::map<std::string, Sum> sums;
    for (const OutputLine& line : lines) {
        char name[64] = {};
        double rate = 0;
        long late = 0;
        if (std::sscanf(line.text.c_str(), "%63[^:]: %lf frames per second, %ld late", name, &rate, &late) != 3)
            continue;
        Sum& s = sums[name];
        if (s.previous && line.at > from && line.at <= to) {
            const double period = std::chrono::duration<double>(line.at - *s.previous).count();
            s.frames += rate * period;
            s.seconds += period;
            s.late += late;
        }
        s.previous = line.at;
    }
    std::map<std::string, WindowRate> rates;
    for (const auto& [name, s] : sums)
        if (s.seconds > 0 && s.frames > 0)
            rates[name] = {s.frames / s.seconds, s.late, true};
    return rates;
}

struct QuickRun {
    std::string error;
    double rate = 0;      // the quick GIF's frames per second
    long late = 0;        // its late frames over the period
    double hugeRate = 0;  // the huge GIF's, as a check that it played
};

// The quick GIF beside the huge one, in one Zarvel (`together`) or in two.
QuickRun quickBesideHuge(const std::string& zarvel, const std::string& quick, const std::string& huge,
                         bool together, const Options& options, const std::string& logDir)
{
    QuickRun r;
    const auto x = XDisplay::start(1920, 1080, logDir + "/x-quick.log");
    if (!x)
        return {"Xvfb or openbox did not start"};
    const RuntimeDir first, second;
    std::vector<std::unique_ptr<ChildProcess>> viewers;
    if (together) {
        viewers.push_back(startZarvel(zarvel, {x->name(), {quick, huge}, logDir + "/together.log"}, first.path(), true));
    } else {
        // Runtime folders of their own: the second launch does not hand its file to the first.
        viewers.push_back(startZarvel(zarvel, {x->name(), {quick}, logDir + "/apart-quick.log"}, first.path(), true));
        viewers.push_back(startZarvel(zarvel, {x->name(), {huge}, logDir + "/apart-huge.log"}, second.path(), true));
    }
    for (const auto& viewer : viewers)
        if (!viewer)
            return {"zarvel could not be started"};
    if (waitForWindows(*x, 2, *viewers.front(), 60s, 100ms) < 2)
        return {"not both windows were listed"};
    std::this_thread::sleep_for(std::chrono::duration<double>(options.warmup));
    const auto from = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
    const auto to = Clock::now();
    std::map<std::string, WindowRate> rates;
    for (const auto& viewer : viewers) {
        if (!viewer->running())
            return {"zarvel ended during the measurement"};
        rates.merge(ratesOf(viewer->lines(), from, to));
        viewer->stop();
    }
    const std::string quickName = fs::path(quick).filename().string();
    const std::string hugeName = fs::path(huge).filename().string();
    if (!rates[quickName].measured || !rates[hugeName].measured)
        return {"no frames counted for one of the GIFs"};
    r.rate = rates[quickName].rate;
    r.late = rates[quickName].late;
    r.hugeRate = rates[hugeName].rate;
    return r;
}

struct ManyRun {
    std::string error;
    double cpu = 0, xCpu = 0;  // CPU-s per second
    double slowest = 0;        // the slowest window's frames per second
    int threads = 0;
};

ManyRun manySmall(const std::string& zarvel, const std::vector<std::string>& files, const Options& options,
                  const std::string& logDir)
{
    ManyRun r;
    const auto x = XDisplay::start(3400, 2000, logDir + "/x-many.log");
    if (!x)
        return {"Xvfb or openbox did not start"};
    const RuntimeDir runtime;
    auto viewer = startZarvel(zarvel, {x->name(), files, logDir + "/many.log"}, runtime.path(), true);
    if (!viewer)
        return {"zarvel could not be started"};
    if (waitForWindows(*x, files.size(), *viewer, 300s, 200ms) < files.size())
        return {"not every window was listed"};
    std::this_thread::sleep_for(std::chrono::duration<double>(options.warmup));
    const CostSample before = sampleCosts(viewer->pid(), *x);
    std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
    const CostSample after = sampleCosts(viewer->pid(), *x);
    const auto costs = costsBetween(before, after);
    const auto threads = threadCount(viewer->pid());
    if (!costs || !threads || !viewer->running())
        return {"zarvel ended during the measurement"};
    const auto rates = ratesOf(viewer->lines(), before.at, after.at);
    viewer->stop();
    if (rates.size() != files.size())
        return {std::to_string(rates.size()) + " of " + std::to_string(files.size()) + " windows counted frames"};
    r.cpu = costs->viewer;
    r.xCpu = costs->server;
    r.threads = *threads;
    r.slowest = 1e9;
    for (const auto& [name, rate] : rates)
        r.slowest = std::min(r.slowest, rate.rate);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    BenchOptions()
        .add("--before", "PATH", [&options](const std::string& v) { options.before = v; })
        .add("--side", "N", [&options](const std::string& v) { options.side = std::max(64, std::atoi(v.c_str())); })
        .add("--count", "N", [&options](const std::string& v) { options.count = std::max(1, std::atoi(v.c_str())); })
        .play(options)
        .parse(argc, argv);
    if (!options.before.empty() && access(options.before.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "--before %s: not an executable\n", options.before.c_str());
        return 1;
    }
    const std::string logDir = (gifDir() / "logs").string();
    fs::create_directories(logDir);
    const fs::path quickPath = gifDir() / "quick.gif";
    if (!writeFile(quickPath, zarvel::test::encodeGif(smallGif(10, 2)))) {
        std::fprintf(stderr, "could not write the GIFs\n");
        return 1;
    }
    const std::string quick = quickPath.string();
    const std::string huge = writeHuge(options.side);
    const std::vector<uint8_t> small = zarvel::test::encodeGif(smallGif(8, 5));
    std::vector<std::string> files;
    for (int i = 0; i < options.count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "small%04d.gif", i);
        if (!writeFile(gifDir() / name, small)) {
            std::fprintf(stderr, "could not write the GIFs\n");
            return 1;
        }
        files.push_back((gifDir() / name).string());
    }
    if (huge.empty()) {
        std::fprintf(stderr, "could not write the GIFs\n");
        return 1;
    }

    std::vector<std::pair<std::string, std::string>> builds = {{"zarvel", options.zarvel}};
    if (!options.before.empty())
        builds.push_back({"before", options.before});
    std::printf("decode pool: %d cores; %d rounds, %.0f s warm-up, %.0f s measured\n",
                int(std::thread::hardware_concurrency()), options.rounds, options.warmup, options.seconds);
    std::printf("quick beside huge: 48x32 at 50 fps beside %dx%d at 50 fps, whole frames twice a second\n",
                options.side, options.side);
    std::printf("many small: %d windows of 48x32 at 20 fps\n\n", options.count);

    struct Figures {
        std::vector<double> rateRatio;   // together / apart, the quick GIF's rate
        std::vector<double> lateTogether, lateApart, rateTogether;
        std::vector<double> cpu, slowest;
    };
    std::map<std::string, Figures> figures;
    std::vector<double> cpuRatio;   // zarvel / before, many small, with the X server
    std::vector<std::string> failed;
    for (int round = 1; round <= options.rounds; ++round) {
        std::map<std::string, double> roundCpu;
        for (const auto& [label, binary] : builds) {
            Figures& f = figures[label];
            const QuickRun together = quickBesideHuge(binary, quick, huge, true, options, logDir);
            const QuickRun apart = quickBesideHuge(binary, quick, huge, false, options, logDir);
            for (const auto* run : {&together, &apart}) {
                const char* how = run == &together ? "together" : "apart";
                if (!run->error.empty()) {
                    failed.push_back(label + ", quick beside huge " + how + ", round " + std::to_string(round) + ": " +
                                     run->error);
                    continue;
                }
                std::printf("round %d %-7s quick beside huge, %-8s quick %5.1f fps, %3ld late; huge %5.1f fps\n",
                            round, label.c_str(), how, run->rate, run->late, run->hugeRate);
            }
            if (together.error.empty() && apart.error.empty()) {
                f.rateRatio.push_back(together.rate / apart.rate);
                f.rateTogether.push_back(together.rate);
                f.lateTogether.push_back(double(together.late));
                f.lateApart.push_back(double(apart.late));
            }
            const ManyRun many = manySmall(binary, files, options, logDir);
            if (!many.error.empty()) {
                failed.push_back(label + ", many small, round " + std::to_string(round) + ": " + many.error);
            } else {
                std::printf("round %d %-7s many small: CPU %.3f, X %.3f, sum %.3f CPU-s/s; slowest window %.1f fps; "
                            "%d threads\n",
                            round, label.c_str(), many.cpu, many.xCpu, many.cpu + many.xCpu, many.slowest,
                            many.threads);
                f.cpu.push_back(many.cpu + many.xCpu);
                f.slowest.push_back(many.slowest);
                roundCpu[label] = many.cpu + many.xCpu;
            }
            std::fflush(stdout);
        }
        if (roundCpu.count("zarvel") && roundCpu.count("before"))
            cpuRatio.push_back(roundCpu["zarvel"] / roundCpu["before"]);
    }

    std::printf("\nmedian [range] over the rounds\n");
    for (const auto& [label, binary] : builds) {
        const Figures& f = figures[label];
        std::printf("%-7s quick beside huge: together/apart rate %s (together %s fps), late in %.0f s together %s, "
                    "apart %s\n",
                    label.c_str(), medianAndRange(f.rateRatio, 3).c_str(), medianAndRange(f.rateTogether, 1).c_str(),
                    options.seconds, medianAndRange(f.lateTogether, 0).c_str(), medianAndRange(f.lateApart, 0).c_str());
        std::printf("%-7s many small: CPU-s/s with X %s, slowest window %s fps\n", label.c_str(),
                    medianAndRange(f.cpu, 3).c_str(), medianAndRange(f.slowest, 1).c_str());
    }
    if (!options.before.empty())
        std::printf("many small, CPU with X zarvel / before: %s\n", medianAndRange(cpuRatio, 3).c_str());
    if (!failed.empty()) {
        std::printf("\nfailed runs (left out):\n");
        for (const std::string& f : failed)
            std::printf("  %s\n", f.c_str());
    }
    std::printf("\nlogs: %s\n", logDir.c_str());
    return failed.empty() ? 0 : 1;
}
