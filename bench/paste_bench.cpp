// Pasting a paused 1080p frame while another window plays.
//
// One Zarvel on a private X server (Xvfb and openbox, a screen large enough
// that the 1080p window shows its frame unscaled) shows two GIFs: a 1920 x
// 1080 clip, paused, and a 480 x 270 clip playing at 50 frames a second.
// Each round has two phases of the same length, side by side:
//
//   quiet    nothing but playback;
//   pasting  Ctrl+C on the paused window (a fresh copy, so its frame is
//            encoded again), then a client of our own pastes image/png ten
//            times, one after another, as an editor pasting would.
//
// Throughout, a _NET_WM_PING goes to the viewer as soon as the last one was
// answered: the viewer answers on its main thread, so the slowest answer of
// a phase bounds how long that thread was held (and how long a key press
// would have waited). The playing window's rate is read from its statistics
// lines (ZARVEL_STATS) and counted from the frames that reached the X server
// (DAMAGE). Every pasted PNG is checked against the paused frame decoded
// here.
//
// Prints per round the pasting phase's rate as a share of the quiet phase's,
// and the slowest ping of each phase; then medians with ranges. The goal:
// the playing window keeps at least 97 % of its rate, and no ping waits more
// than 20 ms.
//
//   build/bench/paste_bench [--rounds N] [--seconds S] [--zarvel PATH]

#include "bench/support/child_process.h"
#include "bench/support/damage_counter.h"
#include "bench/support/reference_gifs.h"
#include "bench/support/viewer_run.h"
#include "bench/support/x_display.h"
#include "platform/gif/gif_source.h"
#include "tests/support/selection_reader.h"

#include <QGuiApplication>
#include <QImage>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace zarvel::bench;
using namespace std::chrono_literals;

namespace {

struct Options {
    int rounds = 5;
    double seconds = 4;
    std::string zarvel;
};

constexpr int kPastes = 10;
constexpr double kNominalRate = 50.0;

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Pings the viewer's window back to back from a thread of its own, keeping
// every answer's wait with the time it was asked.
class PingLoop {
public:
    PingLoop(XDisplay& x, uint32_t window) : thread_([this, &x, window] {
        while (!stop_) {
            const Clock::time_point asked = Clock::now();
            const auto seconds = x.pingSeconds(window, 5s);
            std::lock_guard lock(mutex_);
            pings_.push_back({asked, seconds ? *seconds * 1000 : 5000.0});
        }
    }) {}
    ~PingLoop()
    {
        stop_ = true;
        thread_.join();
    }
    // The answers to pings asked within [from, to), in milliseconds.
    std::vector<double> answersMs(Clock::time_point from, Clock::time_point to)
    {
        std::lock_guard lock(mutex_);
        std::vector<double> ms;
        for (const auto& [at, wait] : pings_)
            if (at >= from && at < to)
                ms.push_back(wait);
        return ms;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<Clock::time_point, double>> pings_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The playing window's mean rate over [from, to] from its statistics lines:
// each line counts the frames of the second before it.
std::optional<double> statsRate(const std::vector<OutputLine>& lines, const std::string& name,
                                Clock::time_point from, Clock::time_point to)
{
    std::vector<double> rates;
    for (const OutputLine& line : lines) {
        if (line.at < from + 1s || line.at > to || !line.text.starts_with(name + ": "))
            continue;
        double rate = 0;
        if (std::sscanf(line.text.c_str() + name.size() + 2, "%lf", &rate) == 1)
            rates.push_back(rate);
    }
    if (rates.empty())
        return std::nullopt;
    double sum = 0;
    for (double r : rates)
        sum += r;
    return sum / double(rates.size());
}

bool pressKeys(const std::string& display, uint32_t window, const std::string& keys)
{
    SpawnOptions options;
    options.env["DISPLAY"] = display;
    auto xdotool = ChildProcess::start({"xdotool", "windowactivate", "--sync", std::to_string(window), "key",
                                        "--clearmodifiers", keys},
                                       options);
    if (!xdotool)
        return false;
    for (int i = 0; i < 500 && xdotool->running(); ++i)
        std::this_thread::sleep_for(10ms);
    return !xdotool->running();
}

std::string windowTitle(xcb_connection_t* c, uint32_t window)
{
    const xcb_atom_t name = zarvel::xtest::internAtom(c, "_NET_WM_NAME");
    auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                         nullptr);
    std::string title;
    if (reply)
        title.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                     size_t(xcb_get_property_value_length(reply)));
    free(reply);
    return title;
}

struct Round {
    double damageShare = 0;                // pasting rate / quiet rate, frames that reached the server
    std::optional<double> statsShare;      // the same from the statistics lines
    double quietPingMs = 0, pastePingMs = 0;             // the slowest answer
    double quietMedianPingMs = 0, pasteMedianPingMs = 0;
    double pasteSeconds = 0;               // Ctrl+C until the tenth paste arrived
    int pastesChecked = 0;
};

int run(const Options& options)
{
    const ReferenceGif paused = noisyDelta1080p();
    const ReferenceGif playing = small480x270();
    const std::string binary = options.zarvel.empty() ? defaultZarvelPath() : options.zarvel;
    auto x = XDisplay::start(3400, 1900, "/dev/null");
    if (!x) {
        std::fprintf(stderr, "paste_bench: Xvfb or openbox did not start\n");
        return 1;
    }
    RuntimeDir runtime;
    auto viewer = startZarvel(binary, {x->name(), {paused.path, playing.path}}, runtime.path(), true);
    if (!viewer || waitForWindows(*x, 2, *viewer, 30s, 50ms) < 2) {
        std::fprintf(stderr, "paste_bench: the viewer did not show its two windows\n");
        return 1;
    }
    uint32_t pausedWindow = 0, playingWindow = 0;
    for (const WindowSize& w : x->clientWindows()) {
        if (w.width == paused.width && w.height == paused.height)
            pausedWindow = w.id;
        else if (w.width == playing.width && w.height == playing.height)
            playingWindow = w.id;
    }
    if (!pausedWindow || !playingWindow) {
        std::fprintf(stderr, "paste_bench: the 1080p window is not shown at its own size\n");
        return 1;
    }
    xcb_connection_t* titles = xcb_connect(x->name().c_str(), nullptr);
    std::this_thread::sleep_for(2s); // both playing
    const std::string pausedName = paused.path.substr(paused.path.rfind('/') + 1);
    pressKeys(x->name(), pausedWindow, "space");
    int frame = 0;
    for (int i = 0; i < 100 && !frame; ++i) {
        std::sscanf(windowTitle(titles, pausedWindow).c_str(), (pausedName + " (frame %d").c_str(), &frame);
        std::this_thread::sleep_for(50ms);
    }
    xcb_disconnect(titles);
    if (!frame) {
        std::fprintf(stderr, "paste_bench: the 1080p window did not pause\n");
        return 1;
    }
    auto source = zarvel::platform::GifSource::open(zarvel::platform::GifBytes::openFile(paused.path));
    const QImage* decoded = source ? source->frame(frame - 1) : nullptr;
    if (!decoded) {
        std::fprintf(stderr, "paste_bench: frame %d of %s does not decode here\n", frame, paused.path.c_str());
        return 1;
    }
    const QImage expected = decoded->convertToFormat(QImage::Format_RGB32);
    std::this_thread::sleep_for(500ms); // the paused frame on screen

    auto paste = zarvel::xtest::PasteClient::connect(x->name());
    auto damage = DamageCounter::start(x->name(), playingWindow, 5);
    if (!paste || !damage) {
        std::fprintf(stderr, "paste_bench: cannot connect the paste client or count frames\n");
        return 1;
    }
    PingLoop pings(*x, pausedWindow);
    const std::string playingName = playing.path.substr(playing.path.rfind('/') + 1);
    const auto phase = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));

    std::printf("paste_bench: %s paused on frame %d, %s playing at %.0f frames a second; %d rounds of %.1f s "
                "quiet then %.1f s with Ctrl+C and %d pastes of image/png\n",
                pausedName.c_str(), frame, playingName.c_str(), kNominalRate, options.rounds, options.seconds,
                options.seconds, kPastes);
    std::printf("%5s %12s %12s %10s %10s %9s %7s\n", "round", "rate share", "stats share", "quiet ping",
                "paste ping", "pastes s", "checked");
    std::vector<Round> rounds;
    bool allPastesRight = true;
    for (int r = 0; r < options.rounds; ++r) {
        Round round;
        const Clock::time_point quietStart = Clock::now();
        const long long quietFrames = damage->frames();
        std::this_thread::sleep_until(quietStart + phase);
        const Clock::time_point quietEnd = Clock::now();
        const long long quietCount = damage->frames() - quietFrames;

        const Clock::time_point pasteStart = Clock::now();
        const long long pasteFrames = damage->frames();
        pressKeys(x->name(), pausedWindow, "ctrl+c");
        for (int p = 0; p < kPastes; ++p) {
            const auto png = paste->paste("image/png", 30s);
            QImage image;
            if (png)
                image = QImage::fromData(reinterpret_cast<const uchar*>(png->data()), int(png->size()), "PNG")
                            .convertToFormat(QImage::Format_RGB32);
            if (image == expected)
                ++round.pastesChecked;
        }
        round.pasteSeconds = secondsBetween(pasteStart, Clock::now());
        std::this_thread::sleep_until(pasteStart + phase);
        const Clock::time_point pasteEnd = Clock::now();
        const long long pasteCount = damage->frames() - pasteFrames;

        round.damageShare = (pasteCount / secondsBetween(pasteStart, pasteEnd))
                            / (quietCount / secondsBetween(quietStart, quietEnd));
        const auto lines = viewer->lines();
        const auto quietRate = statsRate(lines, playingName, quietStart, quietEnd);
        const auto pasteRate = statsRate(lines, playingName, pasteStart, pasteEnd);
        if (quietRate && pasteRate && *quietRate > 0)
            round.statsShare = *pasteRate / *quietRate;
        const auto quietPings = pings.answersMs(quietStart, quietEnd);
        const auto pastePings = pings.answersMs(pasteStart, pasteEnd);
        if (!quietPings.empty() && !pastePings.empty()) {
            round.quietPingMs = *std::max_element(quietPings.begin(), quietPings.end());
            round.pastePingMs = *std::max_element(pastePings.begin(), pastePings.end());
            round.quietMedianPingMs = median(quietPings);
            round.pasteMedianPingMs = median(pastePings);
        }
        allPastesRight = allPastesRight && round.pastesChecked == kPastes;
        std::printf("%5d %11.1f%% %11s %8.1fms %8.1fms %9.2f %4d/%d\n", r + 1, round.damageShare * 100,
                    round.statsShare ? (std::to_string(*round.statsShare * 100).substr(0, 5) + "%").c_str() : "-",
                    round.quietPingMs, round.pastePingMs, round.pasteSeconds, round.pastesChecked, kPastes);
        std::fflush(stdout);
        rounds.push_back(round);
    }

    std::vector<double> damageShares, statsShares, quietPings, pastePings, quietMedians, pasteMedians, pasteSeconds;
    for (const Round& round : rounds) {
        damageShares.push_back(round.damageShare * 100);
        if (round.statsShare)
            statsShares.push_back(*round.statsShare * 100);
        quietPings.push_back(round.quietPingMs);
        pastePings.push_back(round.pastePingMs);
        quietMedians.push_back(round.quietMedianPingMs);
        pasteMedians.push_back(round.pasteMedianPingMs);
        pasteSeconds.push_back(round.pasteSeconds);
    }
    std::printf("\nplaying window's rate while pasting, as %% of quiet: %s (frames that reached the server), "
                "%s (its statistics lines)\n",
                medianAndRange(damageShares, 1).c_str(), medianAndRange(statsShares, 1).c_str());
    std::printf("slowest ping per phase, ms: quiet %s, pasting %s\n", medianAndRange(quietPings, 1).c_str(),
                medianAndRange(pastePings, 1).c_str());
    std::printf("median ping per phase, ms: quiet %s, pasting %s\n", medianAndRange(quietMedians, 1).c_str(),
                medianAndRange(pasteMedians, 1).c_str());
    std::printf("Ctrl+C to the tenth paste, s: %s\n", medianAndRange(pasteSeconds, 2).c_str());
    std::printf("pasted PNGs equal to the paused frame: %s\n", allPastesRight ? "all" : "NOT ALL");
    return allPastesRight ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rounds"))
            options.rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--seconds"))
            options.seconds = std::max(1.0, std::atof(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--zarvel"))
            options.zarvel = argv[i + 1];
    }
    // QImage's PNG reader needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return run(options);
}
