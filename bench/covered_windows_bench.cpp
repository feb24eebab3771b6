// What windows out of sight cost: 16 Zarvel windows of the 480 x 270 GIF,
// all in sight, against the same 16 with all but one covered by other
// windows, in one run, the two taking turns over --rounds interleaved rounds
// (in sight first in even rounds). Each run gets a fresh private Xvfb with
// openbox. Over each measuring period it reads the CPU time of Zarvel and of
// its X server from /proc, the frames that reached each window as the X
// server counts them (DAMAGE), and the rate each window's statistics lines
// claim, which must not change when a window is covered: its clock goes on.
//
//   build-rel/bench/covered_windows_bench [--rounds N] [--seconds S] [--warmup S] [--zarvel PATH]
//
// Goal: the covered case costs at most half of the one in sight, with every
// window's clock at the GIF's rate and the window left in sight still
// receiving every frame.

#include "bench/support/bench_options.h"
#include "bench/support/damage_counter.h"
#include "bench/support/process_stats.h"
#include "bench/support/reference_gifs.h"
#include "bench/support/viewer_run.h"
#include "bench/support/x_display.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace zarvel::bench;
using namespace std::chrono_literals;

namespace {

constexpr int kWindows = 16;
constexpr int kScreenWidth = 3400, kScreenHeight = 1600; // all 16 fit side by side
constexpr double kFullRate = 0.97; // a measuring period may cut one frame at either end
constexpr double kGoal = 0.5;      // covered cost at most this share of the cost in sight
constexpr double kBusyFrom = 0.3;

struct Options : PlaySettings {
    Options() : PlaySettings{5, 5, 3, {}} {}
};

struct Run {
    std::string error; // empty when measured
    Costs costs;
    // Frames per second the X server counted in the slowest window in sight,
    // and in all covered windows together.
    double seenRate = 0;
    double coveredRate = 0;
    // Frames per second the slowest window's statistics lines claim.
    double slowestClaimed = 0;
    double sum() const { return costs.viewer + costs.server; }
};

// Hard links to the GIF, one a window, so that each window's statistics
// lines carry a name of their own.
std::vector<std::string> links(const ReferenceGif& gif)
{
    const fs::path dir = fs::path(referenceGifDir()) / "covered";
    fs::create_directories(dir);
    std::vector<std::string> files;
    for (int i = 0; i < kWindows; ++i) {
        const fs::path link = dir / ("w" + std::to_string(i) + ".gif");
        if (!fs::exists(link))
            fs::create_hard_link(gif.path, link);
        files.push_back(link.string());
    }
    return files;
}

// Per file name, the rate its statistics lines claim over (from, to],
// weighted by the span of each line.
std::map<std::string, double> claimedRates(const std::vector<OutputLine>& lines, Clock::time_point from,
                                           Clock::time_point to)
{
    static const std::regex pattern(R"(^(.*): ([0-9.]+) frames per second, [0-9]+ late$)");
    std::map<std::string, Clock::time_point> previous;
    std::map<std::string, std::pair<double, double>> framesAndSeconds;
    for (const OutputLine& line : lines) {
        std::smatch m;
        if (!std::regex_match(line.text, m, pattern))
            continue;
        if (previous.count(m[1]) && line.at > from && line.at <= to) {
            const double span = std::chrono::duration<double>(line.at - previous[m[1]]).count();
            auto& [frames, seconds] = framesAndSeconds[m[1]];
            frames += std::stod(m[2]) * span;
            seconds += span;
        }
        previous[m[1]] = line.at;
    }
    std::map<std::string, double> rates;
    for (const auto& [name, counted] : framesAndSeconds)
        rates[name] = counted.first / counted.second;
    return rates;
}

// Maps a plain window over each given client window, as other applications'
// windows would lie over them; they go with the connection.
void coverWindows(xcb_connection_t* c, const std::vector<WindowSize>& windows)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    for (const WindowSize& w : windows) {
        xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, w.id, screen->root, 0, 0), nullptr);
        if (!at)
            continue;
        const xcb_window_t cover = xcb_generate_id(c);
        const uint32_t values[] = {screen->black_pixel, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, screen->root, at->dst_x, at->dst_y, uint16_t(w.width),
                          uint16_t(w.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, cover);
        std::free(at);
    }
    xcb_flush(c);
}

Run measure(const ReferenceGif& gif, bool covered, const Options& options, const std::string& logDir)
{
    Run r;
    const auto x = XDisplay::start(kScreenWidth, kScreenHeight, logDir + "/x.log");
    if (!x) {
        r.error = "Xvfb or openbox did not start (see " + logDir + "/x.log)";
        return r;
    }
    const ViewerLaunch launch{x->name(), links(gif), logDir + "/zarvel.log"};
    const RuntimeDir runtime;
    auto viewer = startZarvel(options.zarvel, launch, runtime.path(), true);
    if (!viewer || waitForWindows(*x, kWindows, *viewer, 30s, 20ms) < kWindows) {
        r.error = "Zarvel did not show its windows (see " + launch.logPath + ")";
        return r;
    }
    // The oldest window, in the middle of the spiral, stays in sight.
    const std::vector<WindowSize> windows = x->clientWindows();
    xcb_connection_t* covers = xcb_connect(x->name().c_str(), nullptr);
    if (covered)
        coverWindows(covers, {windows.begin() + 1, windows.end()});
    std::vector<std::unique_ptr<DamageCounter>> damage;
    for (const WindowSize& w : windows) {
        damage.push_back(DamageCounter::start(x->name(), w.id, gif.delaySeconds * 1000 / 2));
        if (!damage.back()) {
            r.error = "the X server's DAMAGE extension is not available";
            xcb_disconnect(covers);
            return r;
        }
    }
    const auto counts = [&] {
        std::vector<long long> n;
        for (const auto& d : damage)
            n.push_back(d->frames());
        return n;
    };
    std::this_thread::sleep_for(std::chrono::duration<double>(options.warmup));

    const std::vector<long long> frames0 = counts();
    const CostSample before = sampleCosts(viewer->pid(), *x);
    std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
    const CostSample after = sampleCosts(viewer->pid(), *x);
    const std::vector<long long> frames1 = counts();
    const auto costs = costsBetween(before, after);
    if (!costs || !viewer->running()) {
        r.error = "Zarvel ended during the measurement (see " + launch.logPath + ")";
    } else {
        r.costs = *costs;
        r.seenRate = 1e9;
        for (size_t i = 0; i < windows.size(); ++i) {
            const double rate = double(frames1[i] - frames0[i]) / costs->seconds;
            if (covered && i > 0)
                r.coveredRate += rate;
            else
                r.seenRate = std::min(r.seenRate, rate);
        }
        const auto claimed = claimedRates(viewer->lines(), before.at, after.at);
        r.slowestClaimed = claimed.size() == windows.size() ? 1e9 : 0;
        for (const auto& [name, rate] : claimed)
            r.slowestClaimed = std::min(r.slowestClaimed, rate);
    }
    viewer->stop();
    xcb_disconnect(covers);
    return r;
}

void printRow(int round, bool covered, const Run& r)
{
    const char* label = covered ? "covered" : "in sight";
    if (!r.error.empty()) {
        std::printf("%2d %-9s %s\n", round, label, r.error.c_str());
        return;
    }
    std::printf("%2d %-9s %6.3f %6.3f %6.3f %7.1f %7.1f %7.1f %6.2f%s\n", round, label, r.costs.viewer,
                r.costs.server, r.sum(), r.seenRate, r.coveredRate, r.slowestClaimed, r.costs.others,
                r.costs.others >= kBusyFrom ? " busy" : "");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    BenchOptions().play(options).parse(argc, argv);
    const ReferenceGif gif = small480x270();
    const double nominal = 1 / gif.delaySeconds;
    const std::string logDir = referenceGifDir() + "/logs-covered";
    fs::create_directories(logDir);
    std::printf("Zarvel covered-windows benchmark: %d windows of %s\n", kWindows, gif.description.c_str());
    std::printf("zarvel: %s; %d interleaved rounds, %.0f s warm-up, %.0f s measured; %dx%d screen\n",
                options.zarvel.c_str(), options.rounds, options.warmup, options.seconds, kScreenWidth, kScreenHeight);
    std::printf("CPU, X CPU, sum: CPU-s per second of Zarvel, its X server, both; seen fps: the slowest window in "
                "sight, counted by the X server (DAMAGE); covered fps: all covered windows together (none reach "
                "the screen); claimed: the slowest window's own statistics; others: CPU-s/s of everything else\n\n");
    std::printf("%2s %-9s %6s %6s %6s %7s %7s %7s %6s\n", "rd", "case", "CPU", "X CPU", "sum", "seen", "covered",
                "claimed", "others");

    std::vector<Run> inSight, covered;
    for (int round = 0; round < options.rounds; ++round)
        for (int turn = 0; turn < 2; ++turn) {
            const bool cover = (turn == 0) != (round % 2 == 0);
            const Run r = measure(gif, cover, options, logDir);
            printRow(round + 1, cover, r);
            (cover ? covered : inSight).push_back(r);
        }

    // Every run's output checked: each window's clock at the GIF's rate, and
    // every window in sight receiving its frames.
    bool outputsRight = true;
    std::vector<double> inSightSums, coveredSums, ratios;
    for (int i = 0; i < options.rounds; ++i) {
        for (const Run* r : {&inSight[size_t(i)], &covered[size_t(i)]})
            outputsRight = outputsRight && r->error.empty() && r->seenRate >= kFullRate * nominal
                           && r->slowestClaimed >= kFullRate * nominal;
        if (!inSight[size_t(i)].error.empty() || !covered[size_t(i)].error.empty())
            continue;
        inSightSums.push_back(inSight[size_t(i)].sum());
        coveredSums.push_back(covered[size_t(i)].sum());
        ratios.push_back(covered[size_t(i)].sum() / inSight[size_t(i)].sum());
    }
    std::printf("\nSummary: medians [ranges] over the rounds\n");
    std::printf("  CPU-s/s with X server: in sight %s, covered %s\n", medianAndRange(inSightSums, 3).c_str(),
                medianAndRange(coveredSums, 3).c_str());
    std::printf("  covered / in sight: %s -> goal (at most %.1f): %s\n", medianAndRange(ratios).c_str(), kGoal,
                !ratios.empty() && median(ratios) <= kGoal ? "met" : "NOT met");
    std::printf("  every window's clock and every window in sight at %.0f%% of %.0f fps or more: %s\n",
                kFullRate * 100, nominal, outputsRight ? "yes" : "NO");
    std::printf("\nlogs: %s\n", logDir.c_str());
    return 0;
}
