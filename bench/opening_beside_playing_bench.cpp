// Opening many files beside a GIF that plays, measured by hand: Zarvel shows
// a 50 fps GIF (kept above the others) in a private Xvfb with openbox; a
// second launch then hands it 5,000 files (4,500 small one-frame GIFs, 500
// files that are not GIFs). The frames that reach the playing window are
// counted by the X server (DAMAGE) alone before the hand-over, while it
// opens the files (until the launch returns), and for a while after. Each
// round checks that every GIF got its window. With --before, an older
// build runs the same rounds, in turn with this one.
//
//   build/bench/opening_beside_playing_bench [--rounds N] [--gifs N] [--others N] [--seconds S]
//                                            [--zarvel PATH] [--before PATH]

#include "bench/support/bench_options.h"
#include "bench/support/child_process.h"
#include "bench/support/damage_counter.h"
#include "bench/support/viewer_run.h"
#include "bench/support/x_display.h"
#include "tests/support/gif_writer.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace zarvel::bench;
using namespace std::chrono_literals;

namespace {

// The playing GIF: 160 x 120, 10 frames of 20 ms.
constexpr int kPlayDelayCentiseconds = 2;
constexpr double kGoal = 0.97;

struct Options : PlaySettings {
    Options() : PlaySettings{3, 5, 2, {}} {}
    int gifs = 4500;
    int others = 500;
    std::string before;
};

struct Run {
    double alone = 0;   // frames a second before the hand-over
    double opening = 0; // while the files open
    double after = 0;   // in the seconds after
    double openSeconds = 0;
    size_t windows = 0;
};

zarvel::test::GifSpec playingGif()
{
    zarvel::test::GifSpec spec{160, 120, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF}, {}, true};
    for (int f = 0; f < 10; ++f) {
        zarvel::test::GifFrameSpec frame;
        frame.width = 160;
        frame.height = 120;
        frame.delayCentiseconds = kPlayDelayCentiseconds;
        frame.indices.assign(size_t(160) * 120, uint8_t(1 + f % 3));
        // A bar that moves, so each frame differs from the one before.
        for (int y = 0; y < 120; ++y)
            for (int x = f * 16; x < f * 16 + 16; ++x)
                frame.indices[size_t(y) * 160 + size_t(x)] = 0;
        spec.frames.push_back(std::move(frame));
    }
    return spec;
}

void write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The playing GIF, then the files to hand over: nine GIFs, then a file that
// is not one, and so on.
std::vector<std::string> makeFiles(const std::string& folder, const Options& o)
{
    fs::create_directories(folder);
    write(folder + "/play.gif", zarvel::test::encodeGif(playingGif()));
    const auto small = zarvel::test::encodeGif(zarvel::test::solidGif(24, 16, 0x808080));
    const std::vector<uint8_t> text(64, 'n');
    std::vector<std::string> files;
    int gifs = 0, others = 0;
    while (gifs < o.gifs || others < o.others) {
        const bool other = others < o.others && (gifs >= o.gifs || (gifs + others) % 10 == 9);
        char name[64];
        std::snprintf(name, sizeof name, other ? "/notes-%04d.gif" : "/small-%04d.gif", other ? others++ : gifs++);
        const std::string path = folder + name;
        if (!fs::exists(path))
            write(path, other ? text : small);
        files.push_back(path);
    }
    return files;
}

bool keepAbove(const std::string& display, uint32_t window)
{
    SpawnOptions options;
    options.env["DISPLAY"] = display;
    auto xdotool = ChildProcess::start(
        {"xdotool", "windowactivate", "--sync", std::to_string(window), "key", "--clearmodifiers", "ctrl+t"}, options);
    for (int i = 0; xdotool && i < 500 && xdotool->running(); ++i)
        std::this_thread::sleep_for(10ms);
    return xdotool && !xdotool->running();
}

std::optional<Run> measure(const std::string& binary, const std::string& folder, const std::vector<std::string>& files,
                           const Options& o)
{
    auto x = XDisplay::start(1440, 900, "/tmp/zarvel-opening-bench-x.log");
    if (!x)
        return std::nullopt;
    RuntimeDir runtime;
    auto viewer = startZarvel(binary, ViewerLaunch{x->name(), {folder + "/play.gif"}}, runtime.path(), false);
    if (!viewer || waitForWindows(*x, 1, *viewer, 20s, 20ms) != 1)
        return std::nullopt;
    const uint32_t playing = x->clientIds().front();
    if (!keepAbove(x->name(), playing))
        std::fprintf(stderr, "could not keep the playing window above the others\n");
    auto damage = DamageCounter::start(x->name(), playing, 1000.0 * kPlayDelayCentiseconds / 100 / 2);
    if (!damage)
        return std::nullopt;
    const auto rateOver = [&](auto seconds) {
        const long long from = damage->frames();
        const auto start = Clock::now();
        std::this_thread::sleep_for(seconds);
        return double(damage->frames() - from) / std::chrono::duration<double>(Clock::now() - start).count();
    };
    Run run;
    std::this_thread::sleep_for(std::chrono::duration<double>(o.warmup));
    run.alone = rateOver(std::chrono::duration<double>(o.seconds));

    SpawnOptions spawn;
    spawn.env = {{"DISPLAY", x->name()}, {"QT_QPA_PLATFORM", "xcb"}, {"XDG_RUNTIME_DIR", runtime.path()}};
    spawn.logPath = "/tmp/zarvel-opening-bench-launch.log";
    std::vector<std::string> argv = {binary};
    argv.insert(argv.end(), files.begin(), files.end());
    const long long before = damage->frames();
    const auto start = Clock::now();
    auto launch = ChildProcess::start(argv, spawn);
    if (!launch)
        return std::nullopt;
    while (launch->running() && Clock::now() - start < 600s)
        std::this_thread::sleep_for(5ms);
    run.openSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.opening = double(damage->frames() - before) / run.openSeconds;
    run.after = rateOver(std::chrono::duration<double>(o.seconds));
    run.windows = x->clientIds().size();
    viewer->stop();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    BenchOptions()
        .play(o)
        .add("--gifs", "N", [&](const std::string& v) { o.gifs = std::stoi(v); })
        .add("--others", "N", [&](const std::string& v) { o.others = std::stoi(v); })
        .add("--before", "PATH", [&](const std::string& v) { o.before = v; })
        .parse(argc, argv);
    const std::string folder = "/tmp/zarvel-opening-bench";
    const std::vector<std::string> files = makeFiles(folder, o);
    struct Contender {
        std::string name;
        std::string binary;
        std::vector<double> opening, after, seconds;
    };
    std::vector<Contender> contenders = {{"this build", o.zarvel, {}, {}, {}}};
    if (!o.before.empty())
        contenders.push_back({"before", o.before, {}, {}, {}});
    std::printf("%d GIFs of 24x16 (one frame) and %d files that are not GIFs handed to a Zarvel playing a 50 fps "
                "GIF; %ld cores\n",
                o.gifs, o.others, sysconf(_SC_NPROCESSORS_ONLN));
    bool allWindows = true;
    for (int round = 0; round < o.rounds; ++round) {
        for (Contender& c : contenders) {
            const auto run = measure(c.binary, folder, files, o);
            if (!run) {
                std::printf("round %d, %s: could not be measured\n", round + 1, c.name.c_str());
                allWindows = false;
                continue;
            }
            const bool complete = run->windows == size_t(o.gifs) + 1;
            allWindows = allWindows && complete;
            std::printf("round %d, %s: alone %.1f fps, opening %.1f fps (%.3f) for %.1f s, after %.1f fps (%.3f); "
                        "%zu windows%s\n",
                        round + 1, c.name.c_str(), run->alone, run->opening, run->opening / run->alone,
                        run->openSeconds, run->after, run->after / run->alone, run->windows,
                        complete ? "" : " (not every GIF's)");
            std::fflush(stdout);
            c.opening.push_back(run->opening / run->alone);
            c.after.push_back(run->after / run->alone);
            c.seconds.push_back(run->openSeconds);
        }
    }
    for (const Contender& c : contenders)
        std::printf("%s: rate while opening / alone %s, after / alone %s, opening took %s s; goal >= %.2f %s\n",
                    c.name.c_str(), medianAndRange(c.opening, 3).c_str(), medianAndRange(c.after, 3).c_str(),
                    medianAndRange(c.seconds, 1).c_str(), kGoal,
                    !c.opening.empty() && median(c.opening) >= kGoal ? "met" : "NOT met");
    return allWindows ? 0 : 1;
}
