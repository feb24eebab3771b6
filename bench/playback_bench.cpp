// Playback cost, Zarvel against gifview, in one run: each case plays the same
// reference GIF in a fresh private Xvfb with openbox, in one window or in
// several (hard links to the file, one window each), the viewers taking
// turns (each round starts with the next one) over --rounds interleaved
// rounds. The scaled-screen cases set Zarvel at QT_SCALE_FACTOR 2 or 1.5
// against Zarvel at x1 in a window resized to the same device pixels, so
// both resample the same frames to the same size and put as many pixels. Over each measuring period it reads
// the CPU time of the viewer and of its X server from /proc, the viewer's peak
// and resident memory, and the frames that really reached the windows, counted
// by the X server (DAMAGE) for both viewers alike. Zarvel's own count from its
// statistics lines is printed beside it as a cross-check.
//
//   build-rel/bench/playback_bench [--rounds N] [--seconds S] [--warmup S] [--zarvel PATH] [--only TEXT]
//
// The "others" column shows how much CPU everything else on the machine took
// meanwhile: figures taken while it is high are not worth comparing.

#include "bench/support/bench_options.h"
#include "bench/support/damage_counter.h"
#include "bench/support/process_stats.h"
#include "bench/support/reference_gifs.h"
#include "bench/support/viewer_run.h"
#include "bench/support/x_display.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace zarvel::bench;
using namespace std::chrono_literals;

namespace {

constexpr auto kWindowTimeout = 30s;
// Other work on the machine, in CPU-s per second, above which a row is
// marked busy.
constexpr double kBusyFrom = 0.3;
// Delivered at least this share of the nominal rate counts as the full rate:
// a measuring period cut between two frames loses up to one at either end.
constexpr double kFullRate = 0.97;

struct Options : PlaySettings {
    Options() : PlaySettings{5, 5, 2, {}} {}
    std::string only; // run only cases whose label contains this
};

// One viewer as a case runs it.
struct Contender {
    std::string name; // in the table
    bool zarvel = true;
    std::string scaleFactor; // QT_SCALE_FACTOR; empty: unset
    // Device pixels the window is resized to before measuring; 0: as opened.
    int width = 0, height = 0;
};

// Zarvel at QT_SCALE_FACTOR `scaleFactor` (empty: unset), its windows
// resized to width x height device pixels (0: as opened).
Contender zarvelViewer(std::string name, std::string scaleFactor = {}, int width = 0, int height = 0)
{
    return {std::move(name), true, std::move(scaleFactor), width, height};
}

const std::vector<Contender> kZarvelAndGifview = {zarvelViewer("zarvel"), {"gifview", false, {}, 0, 0}};

struct Case {
    Case(std::string label, int screenWidth, int screenHeight, ReferenceGif gif, int windows, std::string note,
         std::vector<Contender> contenders = kZarvelAndGifview, std::string expectedSize = {})
        : label(std::move(label)), screenWidth(screenWidth), screenHeight(screenHeight), gif(std::move(gif)),
          windows(windows), note(std::move(note)), contenders(std::move(contenders)),
          expectedSize(std::move(expectedSize))
    {
    }

    std::string label;
    int screenWidth = 0;
    int screenHeight = 0;
    ReferenceGif gif;
    int windows = 1; // copies of the GIF open at once, one window each
    // How the contenders' work compares, said plainly in the summary.
    std::string note;
    std::vector<Contender> contenders;
    // The client size every window must have, "WxH" in device pixels;
    // empty: not checked.
    std::string expectedSize;
};

struct Run {
    std::string error; // empty when measured
    std::string shownSize;
    Costs costs;
    long long delivered = 0;      // frames that reached the windows, all together (X server)
    long long slowestWindow = 0;  // frames that reached the window that got fewest
    int windows = 1;
    std::optional<double> claimed; // frames Zarvel says it showed, per second
    double peakMiB = 0, rssMiB = 0;
    // gifview keeps its frames as pixmaps in the X server: the process alone
    // understates what it holds.
    double xGrowthMiB = 0;

    double sum() const { return costs.viewer + costs.server; }
    // Frames per second and window.
    double deliveredRate() const { return costs.seconds > 0 ? double(delivered) / costs.seconds / windows : 0; }
    double slowestRate() const { return costs.seconds > 0 ? double(slowestWindow) / costs.seconds : 0; }
    // CPU milliseconds of viewer and X server per delivered frame.
    double msPerFrame() const { return delivered > 0 ? sum() * costs.seconds * 1000 / double(delivered) : 0; }
};

// Frames per second and window Zarvel's statistics lines report over
// (from, to]: each window's line covers the time since that window's
// previous one, about a second.
std::optional<double> claimedRate(const std::vector<OutputLine>& lines, Clock::time_point from, Clock::time_point to)
{
    static const std::regex pattern(R"(^(.*): ([0-9.]+) frames per second, [0-9]+ late$)");
    std::map<std::string, Clock::time_point> previous;
    double frames = 0, seconds = 0;
    for (const OutputLine& line : lines) {
        std::smatch m;
        if (!std::regex_match(line.text, m, pattern))
            continue;
        const auto last = previous.find(m[1]);
        if (last != previous.end() && line.at > from && line.at <= to) {
            const double period = std::chrono::duration<double>(line.at - last->second).count();
            frames += std::stod(m[2]) * period;
            seconds += period;
        }
        previous[m[1]] = line.at;
    }
    return seconds > 0 ? std::optional<double>(frames / seconds) : std::nullopt;
}

// The GIF itself for one window; for more, that many hard links to it, so
// each window shows a file of its own name.
std::vector<std::string> filesFor(const Case& c)
{
    if (c.windows == 1)
        return {c.gif.path};
    const fs::path dir = fs::path(referenceGifDir()) / "copies";
    fs::create_directories(dir);
    std::vector<std::string> files;
    for (int i = 0; i < c.windows; ++i) {
        const fs::path link = dir / (fs::path(c.gif.path).stem().string() + "-" + std::to_string(i) + ".gif");
        std::error_code ignored;
        fs::remove(link, ignored);
        fs::create_hard_link(c.gif.path, link);
        files.push_back(link.string());
    }
    return files;
}

// Sets an environment variable for the children started while it lives
// (they inherit this process's environment); unset again after.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name), set_(!value.empty())
    {
        if (set_)
            ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (set_)
            ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    bool set_;
};

// Asks the window manager, as any client may, to give `window` a client
// area of width x height, and waits until it has had it for a moment: the
// viewer may still be placing the window when the first request arrives,
// so it is asked again while the size is not there.
bool resizeWindow(XDisplay& x, uint32_t window, int width, int height)
{
    xcb_connection_t* c = xcb_connect(x.name().c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const auto hasSize = [&] {
        for (const WindowSize& w : x.clientWindows())
            if (w.id == window)
                return w.width == width && w.height == height;
        return false;
    };
    const uint32_t size[] = {uint32_t(width), uint32_t(height)};
    const auto deadline = Clock::now() + 15s;
    int heldFor = 0; // checks in a row that found the size
    while (heldFor < 5 && Clock::now() < deadline) {
        if (hasSize()) {
            ++heldFor;
        } else {
            heldFor = 0;
            xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
            xcb_flush(c);
        }
        std::this_thread::sleep_for(100ms);
    }
    xcb_disconnect(c);
    return heldFor >= 5;
}

Run measure(const Case& c, const Contender& contender, const Options& options, const std::string& logDir)
{
    Run r;
    r.windows = c.windows;
    const bool zarvel = contender.zarvel;
    const std::string& name = contender.name;
    const auto x = XDisplay::start(c.screenWidth, c.screenHeight, logDir + "/x.log");
    if (!x) {
        r.error = "Xvfb or openbox did not start (see " + logDir + "/x.log)";
        return r;
    }
    const double xBaseline = memory(x->serverPid()).value_or(Memory{}).rssMiB;
    const ViewerLaunch launch{x->name(), filesFor(c), logDir + "/" + name + ".log"};
    const RuntimeDir runtime;
    std::unique_ptr<ChildProcess> viewer;
    {
        const ScopedVariable scale("QT_SCALE_FACTOR", contender.scaleFactor);
        viewer = zarvel ? startZarvel(options.zarvel, launch, runtime.path(), true) : startGifview(launch);
    }
    if (!viewer) {
        r.error = name + " could not be started";
        return r;
    }
    if (waitForWindows(*x, size_t(c.windows), *viewer, kWindowTimeout, 20ms) < size_t(c.windows)) {
        r.error = name + " showed too few windows (see " + launch.logPath + ")";
        return r;
    }
    if (contender.width > 0)
        for (const WindowSize& window : x->clientWindows())
            if (!resizeWindow(*x, window.id, contender.width, contender.height)) {
                r.error = name + "'s window did not take the size asked for";
                return r;
            }
    const std::vector<WindowSize> windows = x->clientWindows();
    r.shownSize = std::to_string(windows.front().width) + "x" + std::to_string(windows.front().height);
    for (const WindowSize& window : windows) {
        const std::string size = std::to_string(window.width) + "x" + std::to_string(window.height);
        if (!c.expectedSize.empty() && size != c.expectedSize) {
            r.error = name + " showed a window of " + size + ", not " + c.expectedSize;
            return r;
        }
    }
    std::vector<std::unique_ptr<DamageCounter>> damage;
    for (const WindowSize& window : windows) {
        // Two frames cannot legitimately begin within half a frame's delay.
        damage.push_back(DamageCounter::start(x->name(), window.id, c.gif.delaySeconds * 1000 / 2));
        if (!damage.back()) {
            r.error = "the X server's DAMAGE extension is not available";
            return r;
        }
    }
    const auto frames = [&] {
        std::vector<long long> each;
        for (const auto& counter : damage)
            each.push_back(counter->frames());
        return each;
    };
    // The first pass through a GIF is not its steady state (gifview fills its
    // pixmap cache): the warm-up covers one whole loop.
    const double loop = c.gif.frames * c.gif.delaySeconds;
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(options.warmup, loop + 0.5)));

    const pid_t pid = viewer->pid();
    const std::vector<long long> frames0 = frames();
    const CostSample before = sampleCosts(pid, *x);
    std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
    const CostSample after = sampleCosts(pid, *x);
    const std::vector<long long> frames1 = frames();
    const auto costs = costsBetween(before, after);
    const auto mem = memory(pid);
    if (!costs || !mem || !viewer->running()) {
        r.error = name + " ended during the measurement (see " + launch.logPath + ")";
    } else {
        r.costs = *costs;
        r.slowestWindow = frames1.front() - frames0.front();
        for (size_t i = 0; i < frames1.size(); ++i) {
            r.delivered += frames1[i] - frames0[i];
            r.slowestWindow = std::min(r.slowestWindow, frames1[i] - frames0[i]);
        }
        r.peakMiB = mem->peakMiB;
        r.rssMiB = mem->rssMiB;
        r.xGrowthMiB = memory(x->serverPid()).value_or(Memory{}).rssMiB - xBaseline;
        if (zarvel)
            r.claimed = claimedRate(viewer->lines(), before.at, after.at);
    }
    viewer->stop();
    return r;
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

void printRow(const Case& c, int round, const std::string& viewer, const Run& r)
{
    if (!r.error.empty()) {
        std::printf("%-15s %2d %-11s %s\n", c.label.c_str(), round, viewer.c_str(), r.error.c_str());
        return;
    }
    char claimed[16] = "-";
    if (r.claimed)
        std::snprintf(claimed, sizeof claimed, "%.1f", *r.claimed);
    std::printf("%-15s %2d %-11s %-9s %6.1f %6.1f %6s %6.3f %6.3f %6.3f %6.2f %7.1f %7.1f %7.1f %6.2f%s\n",
                c.label.c_str(), round, viewer.c_str(), r.shownSize.c_str(), r.deliveredRate(), r.slowestRate(),
                claimed, r.costs.viewer, r.costs.server, r.sum(), r.msPerFrame(), r.peakMiB, r.rssMiB, r.xGrowthMiB,
                r.costs.others, r.costs.others >= kBusyFrom ? " busy" : "");
    std::fflush(stdout);
}

const char* verdict(bool ok)
{
    return ok ? "met" : "NOT met";
}

// Values of the runs where both (or the one) succeeded.
std::vector<double> collect(const std::vector<Run>& runs, const std::function<double(const Run&)>& f)
{
    std::vector<double> v;
    for (const Run& r : runs)
        if (r.error.empty())
            v.push_back(f(r));
    return v;
}

std::vector<double> ratios(const std::vector<Run>& a, const std::vector<Run>& b,
                           const std::function<double(const Run&)>& f)
{
    std::vector<double> v;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i].error.empty() && b[i].error.empty() && f(b[i]) > 0)
            v.push_back(f(a[i]) / f(b[i]));
    return v;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    BenchOptions()
        .play(options)
        .add("--only", "TEXT", [&options](const std::string& v) { options.only = v; })
        .parse(argc, argv);
    for (const char* tool : {"Xvfb", "openbox", "gifview"})
        if (findProgram(tool).empty()) {
            std::fprintf(stderr, "%s is missing (tools/install-deps.sh installs it)\n", tool);
            return 1;
        }

    const ReferenceGif big = photoDelta1080p();
    const ReferenceGif medium = fullFrames640x480();
    const ReferenceGif small = small480x270();
    const ReferenceGif small25 = small480x270At25fps();
    const ReferenceGif delta25 = photoDelta480x270At25fps();
    const ReferenceGif huge = photoDelta4096();
    // The same GIF at x1, in a window resized to the device pixels the
    // scaled window shows it at: equal resampling, equal puts.
    const auto scaledAgainstX1 = [](const std::string& factor, int width, int height) {
        return std::vector<Contender>{zarvelViewer("zarvel x" + factor, factor),
                                      zarvelViewer("zarvel x1", {}, width, height)};
    };
    // On a screen where 60 % of each side holds the GIF, Zarvel shows it at its
    // own size; on a 1920 x 1080 screen it scales the 1080p GIF down.
    std::vector<Case> cases = {
        {"1080p", 3400, 2000, big, 1, "equal work: both show every pixel"},
        {"1080p scaled", 1920, 1080, big, 1,
         "NOT equal work: gifview never scales; it shows the GIF at its own size, cut by the screen"},
        {"640x480", 1920, 1200, medium, 1, "equal work: both show every pixel"},
        {"480x270", 1920, 1200, small, 1, "equal work: both show every pixel"},
        {"480x270 x8", 2600, 1400, small, 8, "equal work: both show every pixel of every window"},
        {"480x270 x16", 3400, 1600, small, 16, "equal work: both show every pixel of every window"},
        {"25fps x64", 7680, 4320, small25, 64, "equal work: both show every pixel of every window", kZarvelAndGifview,
         "480x270"},
        {"25fps delta x64", 7680, 4320, delta25, 64, "equal work: both show every pixel of every window",
         kZarvelAndGifview, "480x270"},
        {"480x270 at x2", 1920, 1200, small, 1,
         "equal work: the same frames resampled to 960x540 device pixels and put, at x2 and at x1",
         scaledAgainstX1("2", 960, 540), "960x540"},
        {"480x270 at x1.5", 1920, 1200, small, 1,
         "equal work: the same frames resampled to 720x405 device pixels and put, at x1.5 and at x1",
         scaledAgainstX1("1.5", 720, 405), "720x405"},
        {"4096x4096", 2560, 1440, huge, 1,
         "NOT equal work: Zarvel scales the GIF to fit the screen, gifview shows it at its own size, cut by the "
         "screen"},
    };
    std::erase_if(cases, [&](const Case& c) { return c.label.find(options.only) == std::string::npos; });

    const std::string logDir = referenceGifDir() + "/logs";
    fs::remove_all(logDir);
    fs::create_directories(logDir);
    std::time_t now = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    std::printf("Zarvel playback benchmark, %s\n", date);
    std::printf("machine: %s\n", machineDescription().c_str());
    std::printf("zarvel: %s\n", options.zarvel.c_str());
    std::printf("%d interleaved rounds; each run: fresh Xvfb + openbox, one window per copy of the GIF, a warm-up of "
                "%.0f s or one loop of the GIF, whichever is longer, then %.0f s measured\n",
                options.rounds, options.warmup, options.seconds);
    std::printf("GIFs (in %s):\n", referenceGifDir().c_str());
    for (const Case& c : cases)
        std::printf("  %-15s %s\n", c.label.c_str(), c.gif.description.c_str());
    std::printf("\nfps: frames per second that reached each window, counted by the X server (DAMAGE), on average and "
                "in the window that got fewest (slow); claimed: what Zarvel's statistics say it showed\n"
                "CPU, X CPU, sum: CPU-s per second of the viewer, of its X server, both; ms/fr: their CPU ms per "
                "delivered frame\n"
                "peak, RSS: the viewer's VmHWM and VmRSS in MiB; X +MiB: the X server's growth since it started; others: CPU-s per second of everything else "
                "(\"busy\" from %.1f)\n\n",
                kBusyFrom);
    std::printf("%-15s %2s %-11s %-9s %6s %6s %6s %6s %6s %6s %6s %7s %7s %7s %6s\n", "case", "rd", "viewer", "shown",
                "fps", "slow", "claim", "CPU", "X CPU", "sum", "ms/fr", "peak", "RSS", "X +MiB", "others");
    std::fflush(stdout);

    // Runs by case and contender.
    std::map<std::string, std::map<std::string, std::vector<Run>>> runs;
    for (int round = 0; round < options.rounds; ++round)
        for (const Case& c : cases)
            for (size_t turn = 0; turn < c.contenders.size(); ++turn) {
                const Contender& contender = c.contenders[(turn + size_t(round)) % c.contenders.size()];
                const Run r = measure(c, contender, options, logDir);
                printRow(c, round + 1, contender.name, r);
                runs[c.label][contender.name].push_back(r);
            }

    // Goals: Zarvel plus X server per delivered frame, as a share of gifview's.
    const std::map<std::string, double> cpuGoals = {{"1080p", 0.25}, {"640x480", 0.4}, {"480x270", 1.0}};
    constexpr double kPeakGoalMiB = 56;
    constexpr double kScaledGoal = 1.1;
    // Zarvel plus X server, CPU-s per second, for 64 windows.
    constexpr double kManyWindowsGoal = 0.30;
    // A scaled window's cost, Zarvel plus X server, as a share of the x1
    // window's of the same device pixels.
    constexpr double kScaledScreenGoal = 1.3;

    std::printf("\nSummary: medians [ranges] over the rounds\n");
    const auto sum = [](const Run& r) { return r.sum(); };
    const auto perFrame = [](const Run& r) { return r.msPerFrame(); };
    const auto rate = [](const Run& r) { return r.deliveredRate(); };
    for (const Case& c : cases) {
        const double nominal = 1 / c.gif.delaySeconds;
        std::printf("\n%s (%dx%d screen; %s)\n", c.label.c_str(), c.screenWidth, c.screenHeight, c.note.c_str());
        if (c.contenders[0].scaleFactor.size()) {
            const auto& scaled = runs[c.label][c.contenders[0].name];
            const auto& x1 = runs[c.label][c.contenders[1].name];
            std::printf("  delivered fps of %.0f: %s %s, %s %s\n", nominal, c.contenders[0].name.c_str(),
                        medianAndRange(collect(scaled, rate), 1).c_str(), c.contenders[1].name.c_str(),
                        medianAndRange(collect(x1, rate), 1).c_str());
            const auto ratio = ratios(scaled, x1, sum);
            std::printf("  CPU-s/s with X server: %s %s, %s %s; ratio %s", c.contenders[0].name.c_str(),
                        medianAndRange(collect(scaled, sum), 3).c_str(), c.contenders[1].name.c_str(),
                        medianAndRange(collect(x1, sum), 3).c_str(), medianAndRange(ratio).c_str());
            const auto scaledRate = collect(scaled, rate);
            if (!ratio.empty() && !scaledRate.empty())
                std::printf(" -> goal (at most %.1f, at full rate): %s", kScaledScreenGoal,
                            verdict(median(ratio) <= kScaledScreenGoal && median(scaledRate) >= kFullRate * nominal));
            std::printf("\n");
            continue;
        }
        const auto& z = runs[c.label]["zarvel"];
        const auto& g = runs[c.label]["gifview"];
        const auto zRate = collect(z, rate);
        std::printf("  delivered fps of %.0f: Zarvel %s, gifview %s\n", nominal, medianAndRange(zRate, 1).c_str(),
                    medianAndRange(collect(g, rate), 1).c_str());
        if (c.windows > 1) {
            const auto slowest = [nominal](const Run& r) { return 100 * r.slowestRate() / nominal; };
            std::printf("  the window that got fewest, %% of the rate: Zarvel %s, gifview %s\n",
                        medianAndRange(collect(z, slowest), 1).c_str(), medianAndRange(collect(g, slowest), 1).c_str());
        }
        std::printf("  CPU-s/s with X server: Zarvel %s, gifview %s; ratio %s",
                    medianAndRange(collect(z, sum), 3).c_str(), medianAndRange(collect(g, sum), 3).c_str(),
                    medianAndRange(ratios(z, g, sum)).c_str());
        const auto zSum = collect(z, sum);
        if (c.windows == 64 && !zSum.empty()) {
            const auto slowest = collect(z, [](const Run& r) { return r.slowestRate(); });
            std::printf(" -> goal (Zarvel at most %.2f, every window at least %.0f%% of its rate): %s", kManyWindowsGoal,
                        kFullRate * 100,
                        verdict(median(zSum) <= kManyWindowsGoal && median(slowest) >= kFullRate * nominal));
        }
        std::printf("\n");
        const auto perFrameRatio = ratios(z, g, perFrame);
        std::printf("  CPU ms per delivered frame: Zarvel %s, gifview %s; ratio %s", medianAndRange(collect(z, perFrame)).c_str(),
                    medianAndRange(collect(g, perFrame)).c_str(), medianAndRange(perFrameRatio).c_str());
        if (cpuGoals.count(c.label) && !perFrameRatio.empty())
            std::printf(" -> goal (at most %.2f): %s", cpuGoals.at(c.label),
                        verdict(median(perFrameRatio) <= cpuGoals.at(c.label)));
        std::printf("\n");
        const auto peak = collect(z, [](const Run& r) { return r.peakMiB; });
        std::printf("  peak memory MiB: Zarvel %s, gifview %s (plus X server growth %s)", medianAndRange(peak, 1).c_str(),
                    medianAndRange(collect(g, [](const Run& r) { return r.peakMiB; }), 1).c_str(),
                    medianAndRange(collect(g, [](const Run& r) { return r.xGrowthMiB; }), 1).c_str());
        if (c.label == "1080p" && !peak.empty())
            std::printf(" -> goal (Zarvel at most %.0f): %s", kPeakGoalMiB, verdict(median(peak) <= kPeakGoalMiB));
        std::printf("\n");
        if (c.label == "4096x4096" && !zRate.empty())
            std::printf("  Zarvel at full rate (at least %.0f%% of %.0f fps delivered): %s\n", kFullRate * 100, nominal,
                        verdict(median(zRate) >= kFullRate * nominal));
        if (c.label == "1080p scaled" && runs.count("1080p")) {
            const auto scaled = ratios(z, runs["1080p"]["zarvel"], sum);
            std::printf("  Zarvel scaled / unscaled, CPU-s/s with X server: %s", medianAndRange(scaled).c_str());
            if (!scaled.empty())
                std::printf(" -> goal (at most %.1f): %s", kScaledGoal, verdict(median(scaled) <= kScaledGoal));
            std::printf("\n");
        }
    }
    std::printf("\nlogs of the viewers and X servers: %s\n", logDir.c_str());
    return 0;
}
