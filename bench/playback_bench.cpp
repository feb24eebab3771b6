// Playback cost, measured by hand: Zarvel and gifview play the same reference
// GIFs, one after the other in one run, each in a private Xvfb with openbox.
// For every case it reads, over the measuring period, the CPU time of the
// viewer and of the X server from /proc, the viewer's peak and resident
// memory, and for Zarvel the frames shown and the late frames from its
// statistics lines (ZARVEL_STATS). Prints a table and the ratios.
//
//   build/bench/playback_bench [--seconds S] [--warmup S] [--idle-wait S] [--zarvel PATH] [--only TEXT]
//
// Run it on an otherwise idle machine: the "others" column shows how much
// CPU everything else took meanwhile, and numbers taken while it is high are
// not worth comparing.

#include "bench/support/child_process.h"
#include "bench/support/process_stats.h"
#include "bench/support/reference_gifs.h"
#include "bench/support/x_display.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace zarvel::bench;
using namespace std::chrono_literals;

namespace {

// Opening 16 windows and decoding their first frames on a loaded 2-core
// machine takes a few seconds; past this the case is reported as failed.
constexpr auto kWindowsTimeout = 30s;

// Frame rate counted as the full rate: the statistics lines are periods of
// about a second that end on a frame, so a viewer that keeps up still reads
// a few tenths of a percent either side of 100.
constexpr double kFullRate = 0.99;

// The multi-window goals: the share of the nominal rate and of late frames.
constexpr double kManyWindowsRate = 0.98;
constexpr double kManyWindowsLate = 0.01;

// Other work on the machine, in CPU-s per second, under which it counts as
// idle: before each case the benchmark waits (up to --idle-wait seconds) for
// the machine to fall below it, and marks rows measured above it.
constexpr double kIdleBelow = 0.3;

struct Options {
    double seconds = 10;
    double warmup = 3;
    std::string zarvel;
    std::string only; // run only cases whose label contains this
    double idleWait = 120;
};

struct Case {
    std::string label;
    int screenWidth = 0;
    int screenHeight = 0;
    ReferenceGif gif;
    std::vector<std::string> files; // one window each
    bool withGifview = true;
    bool withGoals = false; // the cases the rate and memory goals are stated for
};

struct Result {
    std::string viewer;
    std::string error; // empty when measured
    int windowsSeen = 0;
    std::string shownSize;
    double cpu = 0, xCpu = 0, others = 0; // CPU-s per second of playback
    double peakMiB = 0, rssMiB = 0, xGrowthMiB = 0;
    bool hasRate = false;
    long long startupLate = 0; // late frames before the measuring period (the first loop)
    double rate = 0;    // frames shown over nominal, mean of the windows
    double minRate = 0; // of the slowest window
    long long frames = 0, late = 0;
    double measuredSeconds = 0;

    // CPU milliseconds per frame shown, viewer and X server: comparable even
    // when a busy machine made the viewer fall behind.
    double msPerFrame() const
    {
        return frames > 0 ? (cpu + xCpu) * measuredSeconds * 1000 / static_cast<double>(frames) : 0;
    }
};

struct StatsLine {
    Clock::time_point at;
    std::string name;
    double rate = 0;
    long long late = 0;
};

std::vector<StatsLine> parseStats(const std::vector<OutputLine>& lines)
{
    static const std::regex pattern(R"(^(.*): ([0-9.]+) frames per second, ([0-9]+) late$)");
    std::vector<StatsLine> out;
    for (const OutputLine& line : lines) {
        std::smatch m;
        if (std::regex_match(line.text, m, pattern))
            out.push_back({line.at, m[1], std::stod(m[2]), std::stoll(m[3])});
    }
    return out;
}

// Frames and late frames per window over (from, to]: each line covers the
// time since the window's previous line, about a second, so its rate times
// that time is the frames it counted.
void addRates(Result& r, const std::vector<StatsLine>& stats, const std::vector<std::string>& names, double nominal,
              Clock::time_point from, Clock::time_point to)
{
    r.hasRate = true;
    double sum = 0;
    r.minRate = 1e9;
    for (const std::string& name : names) {
        std::optional<Clock::time_point> previous;
        double frames = 0, seconds = 0;
        for (const StatsLine& s : stats) {
            if (s.name != name)
                continue;
            if (s.at <= from)
                r.startupLate += s.late;
            if (previous && s.at > from && s.at <= to) {
                const double period = std::chrono::duration<double>(s.at - *previous).count();
                frames += s.rate * period;
                seconds += period;
                r.late += s.late;
            }
            previous = s.at;
        }
        const double rate = seconds > 0 ? frames / seconds / nominal : 0;
        r.frames += std::llround(frames);
        sum += rate;
        r.minRate = std::min(r.minRate, rate);
    }
    r.rate = names.empty() ? 0 : sum / static_cast<double>(names.size());
}

std::string privateRuntimeDir()
{
    // Zarvel's runtime files (and any other instance's) stay apart from the
    // user's session.
    std::string pattern = (fs::temp_directory_path() / "zarvel-bench-runtime-XXXXXX").string();
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

// Waits until the rest of the machine uses less than kIdleBelow, for at most
// maxWait seconds; false when it never did.
bool waitForIdle(double maxWait)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(maxWait);
    bool told = false;
    for (;;) {
        const double before = machineBusySeconds();
        std::this_thread::sleep_for(1s);
        if (machineBusySeconds() - before < kIdleBelow)
            return true;
        if (Clock::now() >= deadline)
            return false;
        if (!told) {
            std::fprintf(stderr, "waiting for the machine to become idle...\n");
            told = true;
        }
    }
}

Result measure(const Case& c, bool zarvel, const Options& options, const std::string& logDir)
{
    if (options.idleWait > 0)
        waitForIdle(options.idleWait);
    Result r;
    r.viewer = zarvel ? "zarvel" : "gifview";
    const auto x = XDisplay::start(c.screenWidth, c.screenHeight, logDir + "/x.log");
    if (!x) {
        r.error = "Xvfb or openbox did not start (see " + logDir + "/x.log)";
        return r;
    }
    const double xBaseline = memory(x->serverPid()).value_or(Memory{}).rssMiB;

    SpawnOptions spawn;
    spawn.env["DISPLAY"] = x->name();
    spawn.logPath = logDir + "/" + r.viewer + ".log";
    std::vector<std::string> argv;
    std::string runtimeDir;
    if (zarvel) {
        runtimeDir = privateRuntimeDir();
        argv = {options.zarvel};
        spawn.env["ZARVEL_STATS"] = "1";
        spawn.env["QT_QPA_PLATFORM"] = "xcb";
        spawn.env["XDG_RUNTIME_DIR"] = runtimeDir;
        spawn.captureOutput = true;
    } else {
        argv = {"gifview", "-a"};
    }
    argv.insert(argv.end(), c.files.begin(), c.files.end());
    auto viewer = ChildProcess::start(argv, spawn);
    if (!viewer) {
        r.error = argv[0] + " could not be started";
        return r;
    }

    const auto deadline = Clock::now() + kWindowsTimeout;
    while (x->clientWindows().size() < c.files.size() && viewer->running() && Clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    // The first pass through a GIF is not its steady state (the decoder
    // takes its random-access checkpoints, gifview fills its pixmap cache):
    // the warm-up covers one whole loop. Late frames in it are still shown.
    const double loopSeconds = c.gif.frames * c.gif.delaySeconds;
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(options.warmup, loopSeconds + 1)));

    const pid_t pid = viewer->pid();
    const auto t0 = Clock::now();
    const auto cpu0 = cpuSeconds(pid);
    const auto x0 = cpuSeconds(x->serverPid());
    const auto wm0 = cpuSeconds(x->windowManagerPid());
    const double busy0 = machineBusySeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
    const auto t1 = Clock::now();
    const auto cpu1 = cpuSeconds(pid);
    const auto x1 = cpuSeconds(x->serverPid());
    const auto wm1 = cpuSeconds(x->windowManagerPid());
    const double busy1 = machineBusySeconds();
    const auto mem = memory(pid);
    const auto xMem = memory(x->serverPid());
    const auto windows = x->clientWindows();

    if (!cpu0 || !cpu1 || !mem || !viewer->running()) {
        r.error = r.viewer + " ended during the measurement (see " + spawn.logPath + ")";
    } else {
        const double elapsed = std::chrono::duration<double>(t1 - t0).count();
        r.measuredSeconds = elapsed;
        r.cpu = (*cpu1 - *cpu0) / elapsed;
        r.xCpu = (x1.value_or(0) - x0.value_or(0)) / elapsed;
        const double wm = wm1.value_or(0) - wm0.value_or(0);
        r.others = std::max(0.0, (busy1 - busy0) - (*cpu1 - *cpu0) - (x1.value_or(0) - x0.value_or(0)) - wm) / elapsed;
        r.peakMiB = mem->peakMiB;
        r.rssMiB = mem->rssMiB;
        r.xGrowthMiB = xMem ? xMem->rssMiB - xBaseline : 0;
        r.windowsSeen = static_cast<int>(windows.size());
        if (!windows.empty())
            r.shownSize = std::to_string(windows.front().width) + "x" + std::to_string(windows.front().height);
        if (zarvel) {
            std::vector<std::string> names;
            for (const std::string& f : c.files)
                names.push_back(fs::path(f).filename().string());
            addRates(r, parseStats(viewer->lines()), names, 1.0 / c.gif.delaySeconds, t0, t1);
        }
    }
    viewer->stop();
    if (!runtimeDir.empty())
        fs::remove_all(runtimeDir);
    return r;
}

// n copies of the file under distinct names, so every window's statistics
// lines can be told apart.
std::vector<std::string> copies(const ReferenceGif& gif, int n)
{
    std::vector<std::string> files;
    const fs::path source(gif.path);
    for (int i = 1; i <= n; ++i) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%02d.gif", i);
        const fs::path copy = source.parent_path() / (source.stem().string() + suffix);
        if (!fs::exists(copy) || fs::file_size(copy) != fs::file_size(source))
            fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
        files.push_back(copy.string());
    }
    return files;
}

std::string machineDescription()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, model;
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    std::ifstream loadavg("/proc/loadavg");
    double load = 0;
    loadavg >> load;
    char text[256];
    std::snprintf(text, sizeof text, "%s, %ld cores, load average %.2f at start", model.c_str(),
                  ::sysconf(_SC_NPROCESSORS_ONLN), load);
    return text;
}

std::string percent(double fraction)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", fraction * 100);
    return text;
}

void printRow(const Case& c, const Result& r)
{
    const std::string screen = std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight);
    if (!r.error.empty()) {
        std::printf("%-22s %-9s %-8s  %s\n", c.label.c_str(), screen.c_str(), r.viewer.c_str(), r.error.c_str());
        return;
    }
    std::string rate = "-", late = "-";
    if (r.hasRate) {
        rate = percent(r.rate);
        if (c.files.size() > 1)
            rate += " (min " + percent(r.minRate) + ")";
        late = std::to_string(r.late);
        if (r.frames > 0 && r.late > 0)
            late += " (" + percent(double(r.late) / double(r.frames)) + ")";
        late += " [" + std::to_string(r.startupLate) + "]";
    }
    const std::string windows = std::to_string(r.windowsSeen) + "/" + std::to_string(c.files.size());
    char perFrame[16] = "-";
    if (r.hasRate)
        std::snprintf(perFrame, sizeof perFrame, "%.2f", r.msPerFrame());
    std::printf("%-22s %-9s %-8s %5s %-9s %-22s %-16s %6.3f %6.3f %6.3f %6s %7.1f %7.1f %7.1f %6.2f%s\n",
                c.label.c_str(), screen.c_str(), r.viewer.c_str(), windows.c_str(), r.shownSize.c_str(), rate.c_str(),
                late.c_str(), r.cpu, r.xCpu, r.cpu + r.xCpu, perFrame, r.peakMiB, r.rssMiB, r.xGrowthMiB, r.others,
                r.others >= kIdleBelow ? " busy" : "");
}

const char* verdict(bool ok)
{
    return ok ? "met" : "NOT met";
}

void printComparison(const Case& c, const Result& z, const Result& g)
{
    std::printf("\n%s on %dx%d:\n", c.label.c_str(), c.screenWidth, c.screenHeight);
    if (!z.error.empty() || !g.error.empty()) {
        std::printf("  no comparison: a run failed\n");
        return;
    }
    const double canvasMiB = double(c.gif.width) * c.gif.height * 4 / (1024.0 * 1024.0);
    const bool full = z.rate >= kFullRate && z.late == 0;
    std::printf("  rate: Zarvel %s of %.0f fps, %lld late (%lld during the first loop)", percent(z.rate).c_str(),
                1.0 / c.gif.delaySeconds, z.late, z.startupLate);
    if (c.withGoals)
        std::printf(" -> must (full rate, taken as %.0f%%, no late frames): %s", kFullRate * 100, verdict(full));
    std::printf("\n");
    std::printf("  CPU incl. X server: Zarvel %.3f + %.3f = %.3f, gifview %.3f + %.3f = %.3f CPU-s/s; "
                "ratio %.2f -> aim (below 1): %s\n",
                z.cpu, z.xCpu, z.cpu + z.xCpu, g.cpu, g.xCpu, g.cpu + g.xCpu, (z.cpu + z.xCpu) / (g.cpu + g.xCpu),
                verdict(z.cpu + z.xCpu < g.cpu + g.xCpu));
    std::printf("  CPU of the viewer alone: ratio %.2f; of the X server alone: ratio %.2f\n", z.cpu / g.cpu,
                g.xCpu > 0 ? z.xCpu / g.xCpu : 0.0);
    std::printf("  peak memory: Zarvel %.1f MiB, gifview %.1f MiB, difference %+.1f MiB against one canvas of %.1f MiB",
                z.peakMiB, g.peakMiB, z.peakMiB - g.peakMiB, canvasMiB);
    if (c.withGoals)
        std::printf(" -> must (under gifview's plus one canvas): %s", verdict(z.peakMiB < g.peakMiB + canvasMiB));
    std::printf("\n");
    // gifview keeps rendered frames as pixmaps in the X server, up to its
    // memory limit: the process alone understates what it holds.
    std::printf("  X server memory growth while playing: Zarvel %+.1f MiB, gifview %+.1f MiB; viewer peak plus X "
                "growth: Zarvel %.1f MiB, gifview %.1f MiB\n",
                z.xGrowthMiB, g.xGrowthMiB, z.peakMiB + z.xGrowthMiB, g.peakMiB + g.xGrowthMiB);
}

Options parseOptions(int argc, char** argv)
{
    Options o;
    o.zarvel = (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "zarvel").string();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--seconds")
            o.seconds = std::stod(value());
        else if (arg == "--warmup")
            o.warmup = std::stod(value());
        else if (arg == "--zarvel")
            o.zarvel = value();
        else if (arg == "--only")
            o.only = value();
        else if (arg == "--idle-wait")
            o.idleWait = std::stod(value());
        else {
            std::fprintf(stderr, "usage: %s [--seconds S] [--warmup S] [--idle-wait S] [--zarvel PATH] [--only TEXT]\n", argv[0]);
            std::exit(2);
        }
    }
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    if (::access(options.zarvel.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "no Zarvel binary at %s (build it, or pass --zarvel)\n", options.zarvel.c_str());
        return 1;
    }
    for (const char* tool : {"Xvfb", "openbox"})
        if (findProgram(tool).empty()) {
            std::fprintf(stderr, "%s is missing (tools/install-deps.sh installs it)\n", tool);
            return 1;
        }
    const bool haveGifview = !findProgram("gifview").empty();

    const ReferenceGif big = photoDelta1080p();
    const ReferenceGif medium = fullFrames640x480();
    const ReferenceGif small = small480x270();
    // A screen on which 60 % of each side still holds 1920 x 1080 shows the
    // GIF at its own size; on a 1920 x 1080 screen Zarvel scales it to 60 %.
    const std::vector<Case> cases = {
        {"1080p delta, unscaled", 3400, 2000, big, {big.path}, true, true},
        {"1080p delta, scaled", 1920, 1080, big, {big.path}, true, false},
        {"640x480 full", 1920, 1200, medium, {medium.path}, true, true},
        {"480x270 x1", 3400, 2000, small, copies(small, 1), true, false},
        {"480x270 x8", 3400, 2000, small, copies(small, 8), true, false},
        {"480x270 x16", 3400, 2000, small, copies(small, 16), true, false},
    };

    const std::string logDir = referenceGifDir() + "/logs";
    fs::remove_all(logDir);
    fs::create_directories(logDir);
    std::time_t now = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    std::printf("Zarvel playback benchmark, %s\n", date);
    std::printf("machine: %s\n", machineDescription().c_str());
    std::printf("zarvel: %s\n", options.zarvel.c_str());
    std::printf("each case: fresh Xvfb + openbox; once the windows appear, a warm-up of %.0f s or one loop of the GIF "
                "and 1 s, whichever is longer; then %.0f s measured\n",
                options.warmup, options.seconds);
    std::printf("GIFs (in %s):\n  1080p:   %s\n  640x480: %s\n  480x270: %s\n", referenceGifDir().c_str(),
                big.description.c_str(), medium.description.c_str(), small.description.c_str());
    if (!haveGifview)
        std::printf("gifview not found (Debian package gifsicle): its rows are left out\n");
    std::printf("\nrate: frames shown over the file's nominal rate, from the ZARVEL_STATS lines (mean of the windows)\n"
                "late: late frames while measured (share of frames) [and before, from the start through the first loop]\n"
                "CPU, X CPU: CPU-s per second of the viewer and of the X server; ms/fr: their CPU ms per frame shown\n"
                "others: CPU-s per second of everything else on the machine (\"busy\" from %.1f: not representative)\n"
                "peak, RSS: the viewer's VmHWM and VmRSS in MiB; X +MiB: the X server's RSS growth since "
                "it started\n\n",
                kIdleBelow);
    std::printf("%-22s %-9s %-8s %5s %-9s %-22s %-16s %6s %6s %6s %6s %7s %7s %7s %6s\n", "case", "screen", "viewer",
                "wins", "shown", "rate", "late", "CPU", "X CPU", "sum", "ms/fr", "peak", "RSS", "X +MiB", "others");
    std::fflush(stdout);

    std::vector<std::pair<const Case*, std::pair<Result, std::optional<Result>>>> results;
    for (const Case& c : cases) {
        if (!options.only.empty() && c.label.find(options.only) == std::string::npos)
            continue;
        Result z = measure(c, true, options, logDir);
        printRow(c, z);
        std::fflush(stdout);
        std::optional<Result> g;
        if (c.withGifview && haveGifview) {
            g = measure(c, false, options, logDir);
            printRow(c, *g);
            std::fflush(stdout);
        }
        results.push_back({&c, {z, g}});
    }

    std::printf("\nRatios and goals\n");
    for (const auto& [c, pair] : results) {
        const auto& [z, g] = pair;
        if (c->files.size() == 1 && g)
            printComparison(*c, z, *g);
    }
    for (const auto& [c, pair] : results) {
        const auto& [z, g] = pair;
        if (c->files.size() <= 1 || !z.error.empty())
            continue;
        const double latePart = z.frames > 0 ? double(z.late) / double(z.frames) : 1.0;
        std::printf("\n%s: %s of the nominal rate (slowest window %s), %s late, Zarvel %.3f + X %.3f CPU-s/s",
                    c->label.c_str(), percent(z.rate).c_str(), percent(z.minRate).c_str(), percent(latePart).c_str(),
                    z.cpu, z.xCpu);
        if (g && g->error.empty())
            std::printf(" (gifview %.3f + X %.3f, ratio %.2f)", g->cpu, g->xCpu, (z.cpu + z.xCpu) / (g->cpu + g->xCpu));
        if (c->files.size() >= 16)
            std::printf("\n  must (at least %.0f%% of the rate, under %.0f%% late): %s", kManyWindowsRate * 100,
                        kManyWindowsLate * 100, verdict(z.rate >= kManyWindowsRate && latePart < kManyWindowsLate));
        std::printf("\n");
    }
    std::printf("\nlogs of the viewers and X servers: %s\n", logDir.c_str());
    return 0;
}
