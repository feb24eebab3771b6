// Launch latency, measured by hand: how long from starting `zarvel FILE` to
// that GIF's first frame on screen, when Zarvel already runs (the launch hands
// the file to the running instance) against a fresh launch of the same kind
// of file. Both run in one private Xvfb with openbox, alternating, so they see
// the same machine. Each GIF is one colour of its own, and a launch counts as
// done when that colour shows in the middle of the window titled with the
// file's name (read back from the X server), which also checks every result.
//
//   build/bench/launch_bench [--rounds N] [--zarvel PATH]

#include "bench/support/child_process.h"
#include "bench/support/viewer_run.h"
#include "bench/support/x_display.h"
#include "tests/support/gif_writer.h"

#include <xcb/xcb.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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

constexpr auto kTimeout = 30s;
constexpr int kGifWidth = 320;
constexpr int kGifHeight = 240;

struct Options {
    int rounds = 15;
    std::string zarvel;
};

// Reads windows, titles and pixels of the bench's X display.
class Screen {
public:
    explicit Screen(const std::string& display)
    {
        connection_ = xcb_connect(display.c_str(), nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        clientList_ = atom("_NET_CLIENT_LIST");
        wmName_ = atom("_NET_WM_NAME");
        utf8_ = atom("UTF8_STRING");
    }
    ~Screen() { xcb_disconnect(connection_); }

    // The colour (0xRRGGBB) in the middle of the window titled `title`, if
    // there is one.
    std::optional<uint32_t> centreColour(const std::string& title)
    {
        // Found by title once, then only its pixel is read: a look through
        // every window's title on each poll would add milliseconds to what
        // is measured, more as the instance gathers windows round by round.
        auto known = windows_.find(title);
        if (known == windows_.end()) {
            for (xcb_window_t w : property(root_, clientList_, XCB_ATOM_WINDOW))
                if (text(w) == title) {
                    known = windows_.emplace(title, w).first;
                    break;
                }
            if (known == windows_.end())
                return std::nullopt;
        }
        const xcb_window_t w = known->second;
        const auto geometryCookie = xcb_get_geometry(connection_, w);
        const auto atCookie = xcb_translate_coordinates(connection_, w, root_, 0, 0);
        auto* geometry = xcb_get_geometry_reply(connection_, geometryCookie, nullptr);
        auto* at = xcb_translate_coordinates_reply(connection_, atCookie, nullptr);
        std::optional<uint32_t> colour;
        if (geometry && at) {
            auto* image = xcb_get_image_reply(
                connection_,
                xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, at->dst_x + geometry->width / 2,
                              at->dst_y + geometry->height / 2, 1, 1, ~0u),
                nullptr);
            if (image && xcb_get_image_data_length(image) >= 4) {
                uint32_t pixel;
                std::memcpy(&pixel, xcb_get_image_data(image), 4);
                colour = pixel & 0xffffff;
            }
            std::free(image);
        }
        std::free(geometry);
        std::free(at);
        return colour;
    }

private:
    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return a;
    }
    std::vector<xcb_window_t> property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type)
    {
        auto* reply = xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, w, name, type, 0, 4096),
                                             nullptr);
        std::vector<xcb_window_t> values;
        if (reply) {
            auto* data = static_cast<xcb_window_t*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }
    std::string text(xcb_window_t w)
    {
        auto* reply = xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, w, wmName_, utf8_, 0, 1024),
                                             nullptr);
        std::string value;
        if (reply)
            value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
        return value;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t clientList_ = 0;
    xcb_atom_t wmName_ = 0;
    xcb_atom_t utf8_ = 0;
    std::map<std::string, xcb_window_t> windows_;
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
std::optional<double> timeToFirstFrame(Screen& screen, const Options& o, const std::string& display,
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

} // namespace

int main(int argc, char** argv)
{
    Options o;
    o.zarvel = defaultZarvelPath();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc)
            o.rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--zarvel" && i + 1 < argc)
            o.zarvel = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--zarvel PATH]\n", argv[0]);
            return 2;
        }
    }
    auto x = XDisplay::start(1440, 900, "/dev/null");
    if (!x) {
        std::fprintf(stderr, "launch_bench: could not start Xvfb and openbox\n");
        return 1;
    }
    Screen screen(x->name());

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
