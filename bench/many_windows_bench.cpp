// Many windows at once, measured by hand: Zarvel, then gifview, open the same
// N small GIFs (one window each) in a private Xvfb with openbox. Once every
// window is up and a warm-up has passed, it measures over a period the CPU
// time of the viewer and of the X server, the viewer's resident memory,
// threads and open descriptors, and for Zarvel the frame rate each window
// reached from its statistics lines (ZARVEL_STATS). gifview shows no rate;
// for it only the windows that appeared are checked.
//
// Each count runs --rounds times, Zarvel and gifview in turn, and the ratios
// of their costs are given as a median with their range. Each also runs
// beside each background load of --loads (CPU-s per second that a process of
// the benchmark's own burns meanwhile, from the launch on), so that the rate
// and the opening are seen on a machine doing something else as well.
//
//   build/bench/many_windows_bench [--counts 100,1000] [--loads 0,0.3] [--rounds N] [--seconds S] [--warmup S]
//                                  [--zarvel PATH] [--gifview no]

#include "bench/support/background_load.h"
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace zarvel::bench;
using namespace std::chrono_literals;

namespace {

// The small GIF: 48 x 32, 8 full frames of 50 ms (20 frames a second).
constexpr int kWidth = 48;
constexpr int kHeight = 32;
constexpr int kFrames = 8;
constexpr int kDelayCentiseconds = 5;
constexpr double kNominalRate = 100.0 / kDelayCentiseconds;

struct Options : PlaySettings {
    Options() : PlaySettings{3, 10, 5, {}} {}
    std::vector<int> counts = {100, 1000};
    std::vector<double> loads = {0, 0.3};
    bool zarvelOnly = false; // a quick look at Zarvel alone: no comparison
};

// What Zarvel is to reach with up to 0.3 CPU-s per second of other load.
constexpr double kRateGoal = 0.99;
constexpr double kTitledGoalSeconds = 5;
constexpr double kPingGoalMs = 100;

struct Result {
    std::string error;
    int windows = 0;
    double openSeconds = 0;   // launch until every window was listed
    double titledSeconds = 0; // launch until every window had its file's name as title
    int titled = 0;
    double loadCpu = 0;       // the background load's CPU-s per second, as measured
    double cpu = 0, xCpu = 0; // CPU-s per second
    double rssMiB = 0, peakMiB = 0;
    int threads = 0, descriptors = 0;
    // Zarvel: the mean of the windows' rates over the period, and the
    // slowest and fastest window, as shares of the nominal rate.
    bool hasRate = false;
    int windowsWithRate = 0;
    double meanRate = 0, minRate = 0, maxRate = 0;
    // Responsiveness: windows spread over the list pinged one after another
    // at the end (_NET_WM_PING); none asked where the viewer does not answer
    // pings at all.
    int pingsAsked = 0, pingsAnswered = 0;
    double medianPingMs = 0, slowestPingMs = 0;
};

constexpr int kPings = 10;
constexpr auto kPingTimeout = 5s;

void addPings(Result& r, XDisplay& x)
{
    const std::vector<WindowSize> windows = x.clientWindows();
    if (windows.empty() || !x.answersPing(windows.front().id))
        return;
    std::vector<double> ms;
    for (int i = 0; i < kPings; ++i) {
        const size_t index = windows.size() == 1 ? 0 : i * (windows.size() - 1) / (kPings - 1);
        ++r.pingsAsked;
        if (const auto seconds = x.pingSeconds(windows[index].id, kPingTimeout))
            ms.push_back(*seconds * 1000);
    }
    r.pingsAnswered = int(ms.size());
    if (!ms.empty()) {
        r.medianPingMs = median(ms);
        r.slowestPingMs = *std::max_element(ms.begin(), ms.end());
    }
}

std::vector<std::string> writeGifs(int count)
{
    const fs::path dir = fs::temp_directory_path() / "zarvel-bench-many";
    fs::create_directories(dir);
    zarvel::test::GifSpec spec{kWidth, kHeight, {}, {}, true};
    for (int i = 0; i < 16; ++i)
        spec.globalPalette.push_back(uint32_t(0x101010 * i) ^ uint32_t(0x3060c0 * (i & 3)));
    for (int f = 0; f < kFrames; ++f) {
        zarvel::test::GifFrameSpec frame;
        frame.width = kWidth;
        frame.height = kHeight;
        frame.delayCentiseconds = kDelayCentiseconds;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                frame.indices.push_back(uint8_t((x / 6 + y / 4 + f) % 16));
        spec.frames.push_back(frame);
    }
    std::vector<uint8_t> bytes = zarvel::test::encodeGif(spec);
    // Loop for ever (the NETSCAPE2.0 extension, right after the global colour
    // table): gifview otherwise plays each GIF once and then idles.
    const uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                            0x03, 0x01, 0x00, 0x00, 0x00};
    const size_t afterTable = 13 + spec.globalPalette.size() * 3;
    bytes.insert(bytes.begin() + long(afterTable), std::begin(loop), std::end(loop));
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "small%04d.gif", i);
        const fs::path path = dir / name;
        if (!fs::exists(path) || fs::file_size(path) != bytes.size()) {
            FILE* out = std::fopen(path.c_str(), "wb");
            if (!out)
                return {};
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
        files.push_back(path.string());
    }
    return files;
}

// Every window's rate over (from, to], as the frames its lines counted over
// the time they covered.
void addRates(Result& r, const std::vector<OutputLine>& lines, Clock::time_point from,
              Clock::time_point to)
{
    struct Window {
        std::optional<Clock::time_point> previous;
        double frames = 0, seconds = 0;
    };
    std::map<std::string, Window> windows;
    for (const OutputLine& line : lines) {
        char name[64] = {};
        double rate = 0;
        if (std::sscanf(line.text.c_str(), "%63[^:]: %lf frames per second", name, &rate) != 2)
            continue;
        Window& w = windows[name];
        if (w.previous && line.at > from && line.at <= to) {
            const double period = std::chrono::duration<double>(line.at - *w.previous).count();
            w.frames += rate * period;
            w.seconds += period;
        }
        w.previous = line.at;
    }
    r.hasRate = true;
    r.minRate = 1e9;
    double sum = 0;
    for (const auto& [name, w] : windows) {
        if (w.seconds <= 0)
            continue;
        const double rate = w.frames / w.seconds / kNominalRate;
        ++r.windowsWithRate;
        sum += rate;
        r.minRate = std::min(r.minRate, rate);
        r.maxRate = std::max(r.maxRate, rate);
    }
    r.meanRate = r.windowsWithRate ? sum / r.windowsWithRate : 0;
    if (!r.windowsWithRate)
        r.minRate = 0;
}

// Waits until every window's title names a GIF; returns how many do.
int waitForTitles(XDisplay& x, ChildProcess& viewer, std::chrono::duration<double> timeout)
{
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    for (;;) {
        const std::vector<WindowSize> windows = x.clientWindows();
        int titled = 0;
        for (const WindowSize& w : windows)
            titled += x.title(w.id).find(".gif") != std::string::npos;
        if (titled == int(windows.size()) || !viewer.running() || Clock::now() >= deadline)
            return titled;
        std::this_thread::sleep_for(100ms);
    }
}

Result measure(const std::vector<std::string>& files, bool zarvel, const Options& options, double load,
               const std::string& logDir)
{
    Result r;
    const std::string viewerName = zarvel ? "zarvel" : "gifview";
    const auto x = XDisplay::start(3400, 2000, logDir + "/x-" + viewerName + ".log");
    if (!x) {
        r.error = "Xvfb or openbox did not start";
        return r;
    }
    const ViewerLaunch launch{x->name(), files, logDir + "/" + viewerName + "-" + std::to_string(files.size()) + ".log"};
    const RuntimeDir runtime;
    const BackgroundLoad burner(load);
    const auto launched = Clock::now();
    auto viewer = zarvel ? startZarvel(options.zarvel, launch, runtime.path(), true) : startGifview(launch);
    if (!viewer) {
        r.error = viewerName + " could not be started";
        return r;
    }
    r.windows = int(waitForWindows(*x, files.size(), *viewer, 300s, 200ms));
    r.openSeconds = std::chrono::duration<double>(Clock::now() - launched).count();
    r.titled = waitForTitles(*x, *viewer, 60s);
    r.titledSeconds = std::chrono::duration<double>(Clock::now() - launched).count();
    std::this_thread::sleep_for(std::chrono::duration<double>(options.warmup));

    const pid_t pid = viewer->pid();
    const CostSample before = sampleCosts(pid, *x);
    const std::optional<double> loadBefore = burner.cpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
    const CostSample after = sampleCosts(pid, *x);
    const std::optional<double> loadAfter = burner.cpuSeconds();
    if (loadBefore && loadAfter)
        r.loadCpu = (*loadAfter - *loadBefore) / std::chrono::duration<double>(after.at - before.at).count();
    const auto costs = costsBetween(before, after);
    const auto mem = memory(pid);
    const auto threads = threadCount(pid);
    const auto fds = descriptorCount(pid);
    if (!costs || !mem || !threads || !fds || !viewer->running()) {
        r.error = viewerName + " ended during the measurement (see " + launch.logPath + ")";
    } else {
        r.cpu = costs->viewer;
        r.xCpu = costs->server;
        r.rssMiB = mem->rssMiB;
        r.peakMiB = mem->peakMiB;
        r.threads = *threads;
        r.descriptors = *fds;
        if (zarvel)
            addRates(r, viewer->lines(), before.at, after.at);
        addPings(r, *x);
    }
    viewer->stop();
    return r;
}

void printRow(size_t count, const std::string& viewer, const Result& r)
{
    if (!r.error.empty()) {
        std::printf("%6zu %-8s %s\n", count, viewer.c_str(), r.error.c_str());
        return;
    }
    char titled[32];
    std::snprintf(titled, sizeof titled, r.titled == r.windows ? "%.1f" : "%.1f(%d)", r.titledSeconds, r.titled);
    char rate[64] = "-";
    if (r.hasRate)
        std::snprintf(rate, sizeof rate, "%d: %.1f%% (%.1f-%.1f)", r.windowsWithRate, r.meanRate * 100,
                      r.minRate * 100, r.maxRate * 100);
    char ping[64] = "-";
    if (r.pingsAsked)
        std::snprintf(ping, sizeof ping, "%d/%d: %.1f (%.1f)", r.pingsAnswered, r.pingsAsked, r.medianPingMs,
                      r.slowestPingMs);
    std::printf("%6zu %-8s %5.2f %5d/%-5zu %6.1f %8s %7.3f %7.3f %7.3f %8.1f %8.1f %7d %7d  %-22s %s\n", count,
                viewer.c_str(), r.loadCpu, r.windows, count, r.openSeconds, titled, r.cpu, r.xCpu, r.cpu + r.xCpu,
                r.rssMiB, r.peakMiB, r.threads, r.descriptors, ping, rate);
    std::fflush(stdout);
}

// A comma-separated list of numbers.
template <typename T>
std::vector<T> listOf(const std::string& text)
{
    std::vector<T> values;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');)
        values.push_back(T(std::atof(item.c_str())));
    return values;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    BenchOptions()
        .add("--counts", "100,1000", [&options](const std::string& v) { options.counts = listOf<int>(v); })
        .add("--loads", "0,0.3", [&options](const std::string& v) { options.loads = listOf<double>(v); })
        .add("--gifview", "yes|no", [&options](const std::string& v) { options.zarvelOnly = v == "no"; })
        .play(options)
        .parse(argc, argv);
    const bool haveGifview = !options.zarvelOnly && !findProgram("gifview").empty();
    const std::string logDir = (fs::temp_directory_path() / "zarvel-bench-many-logs").string();
    fs::create_directories(logDir);
    std::printf("many windows: %dx%d GIFs of %d frames at %.0f fps, one window each; %.0f s warm-up "
                "once all are up, %.0f s measured\n",
                kWidth, kHeight, kFrames, kNominalRate, options.warmup, options.seconds);
    if (options.zarvelOnly)
        std::printf("gifview left out (--gifview no): no comparison\n");
    else if (!haveGifview)
        std::printf("gifview not found (Debian package gifsicle): its rows are left out\n");
    std::printf("load: CPU-s per second the background load took meanwhile; open: seconds until every window\n"
                "was listed; titled: until every title named its GIF (how many did, if not all);\n"
                "CPU: CPU-s per second (viewer, X server, sum);\n"
                "RSS, peak: MiB; ping: pings answered/asked: median ms (slowest), for viewers that answer pings;\n"
                "rate: windows with statistics: mean share of the nominal rate (slowest-fastest)\n\n");
    std::printf("%6s %-8s %5s %11s %6s %8s %7s %7s %7s %8s %8s %7s %7s  %-22s %s\n", "GIFs", "viewer", "load",
                "windows", "open", "titled", "CPU", "X CPU", "sum", "RSS", "peak", "threads", "fds", "ping ms",
                "rate");
    struct Summary {
        int count;
        double load;
        std::vector<double> cpu, rss;
    };
    // Zarvel's goals, every round of every count and load.
    std::vector<std::string> missed;
    std::vector<Summary> summaries;
    for (const int count : options.counts) {
        const std::vector<std::string> files = writeGifs(count);
        if (files.size() != size_t(count)) {
            std::fprintf(stderr, "could not write the GIFs\n");
            return 1;
        }
        for (const double load : options.loads) {
            std::vector<double> cpuRatios, rssRatios;
            for (int round = 0; round < options.rounds; ++round) {
                const Result z = measure(files, true, options, load, logDir);
                printRow(files.size(), "zarvel", z);
                char what[64];
                std::snprintf(what, sizeof what, "%d GIFs, load %.2f, round %d: ", count, load, round + 1);
                if (!z.error.empty())
                    missed.push_back(what + z.error);
                else {
                    if (z.minRate < kRateGoal)
                        missed.push_back(what + std::string("a window below 99 % of its rate"));
                    if (z.titled < count || z.titledSeconds > kTitledGoalSeconds)
                        missed.push_back(what + std::string("not all titled within 5 s"));
                    if (z.pingsAnswered < z.pingsAsked || z.slowestPingMs > kPingGoalMs)
                        missed.push_back(what + std::string("a ping unanswered or slower than 100 ms"));
                }
                if (!haveGifview)
                    continue;
                const Result g = measure(files, false, options, load, logDir);
                printRow(files.size(), "gifview", g);
                if (z.error.empty() && g.error.empty() && g.cpu + g.xCpu > 0 && g.rssMiB > 0) {
                    cpuRatios.push_back((z.cpu + z.xCpu) / (g.cpu + g.xCpu));
                    rssRatios.push_back(z.rssMiB / g.rssMiB);
                }
            }
            summaries.push_back({count, load, cpuRatios, rssRatios});
        }
    }
    std::printf("\nratios zarvel / gifview, median [range] over the rounds both completed\n");
    for (const auto& [count, load, cpu, rss] : summaries) {
        if (cpu.empty()) {
            std::printf("%6d GIFs, load %.2f: no round where both completed\n", count, load);
            continue;
        }
        std::printf("%6d GIFs, load %.2f: CPU with X server %s, RSS %s (%zu rounds)\n", count, load,
                    medianAndRange(cpu).c_str(), medianAndRange(rss).c_str(), cpu.size());
    }
    std::printf("\nZarvel's goals (every window >= 99 %% of its rate, all titled within 5 s, every ping answered "
                "within 100 ms): %s\n",
                missed.empty() ? "met in every round" : "NOT met");
    for (const std::string& m : missed)
        std::printf("  %s\n", m.c_str());
    std::printf("\nlogs: %s\n", logDir.c_str());
    return 0;
}
