// How quickly commands take effect.
//
// 1. Folder navigation: the first step in a folder of 10,000 GIFs and 10,000
//    other files lists, filters and sorts it on the main thread; that is timed
//    against a plain listing of the same folder, round by round. Later steps
//    are timed up to the new GIF's first frame being presented.
// 2. Keys: from a key press (XTEST, as a keyboard sends it) to its effect on
//    screen, read back from the X server: pause (the title), a frame step
//    (the new frame's pixels, in Zarvel and in gifview side by side) and a
//    folder step to a 1080p GIF (the new GIF's pixels).
//
// Usage: command_bench [--zarvel PATH] [--rounds N]
#include "bench/support/bench_options.h"
#include "bench/support/child_process.h"
#include "bench/support/reference_gifs.h"
#include "bench/support/viewer_run.h"
#include "bench/support/x_display.h"
#include "platform/system/folder_listing.h"
#include "platform/gif/gif_source.h"
#include "tests/support/gif_writer.h"
#include "viewer/gif_window.h"

#include <QApplication>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zarvel::bench::Clock;

namespace {

// Gives fractional milliseconds, so an effect faster than one millisecond still shows up in a row
// instead of rounding to zero.
double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Spread {
    double median = 0, min = 0, max = 0;
};

// Takes the vector by value because sorting reorders it, while keyBench still pairs the originals
// by round. For {4, 1, 3, 2} the sorted copy is 1, 2, 3, 4; n is even, so the median is (2 + 3) /
// 2 = 2.5, with min 1 and max 4.
Spread spread(std::vector<double> v)
{
    // Without this return, front() and v[n / 2 - 1] would read outside an empty vector; a row
    // without samples prints zeros and the count (0).
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

void printRow(const char* what, const std::vector<double>& values, const char* unit)
{
    const Spread s = spread(values);
    std::printf("  %-52s %8.2f %s  [%.2f – %.2f]  (%zu)\n", what, s.median, unit, s.min, s.max,
                values.size());
}

// Raised by check and by startViewer; main turns a non-zero count into the closing warning and
// exit status 1.
int failures = 0;
// Reports and carries on rather than aborting, so a timing whose check failed stays in its row and
// the final count is what marks the run as bad.
void check(bool ok, const std::string& what)
{
    if (ok)
        return;
    ++failures;
    std::fprintf(stderr, "CHECK FAILED: %s\n", what.c_str());
}

// --- 1. folder navigation, in process -------------------------------------

void folderBench(int rounds)
{
    const fs::path folder = fs::temp_directory_path() / "zarvel-bench-folder";
    constexpr int kGifs = 10'000;
    constexpr int kOthers = 10'000;
    // The "done" file is written last, so an interrupted build leaves no marker and the next run
    // starts over. The folder is kept between runs: after changing the counts or the names, delete
    // it by hand, or the old files are used.
    if (!fs::exists(folder / "done")) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        const auto gif = zarvel::test::encodeGif(zarvel::test::solidGif(32, 24, 0x2060a0));
        // Made in a shuffled order, so the listing is not already sorted.
        std::vector<int> order(kGifs + kOthers);
        for (int i = 0; i < int(order.size()); ++i)
            order[size_t(i)] = i;
        // The fixed seed makes a rebuilt folder get its files in the same order.
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        for (int i : order) {
            // Values 0 to 9,999 become GIFs and the rest empty text files. Every third GIF gets an
            // upper-case suffix: i = 0 gives "Clip 1.GIF", i = 1 "Clip 2.gif", i = 3 "Clip 4.GIF".
            // The names used further down depend on this.
            const bool isGif = i < kGifs;
            const std::string name = isGif ? "Clip " + std::to_string(i + 1) + (i % 3 ? ".gif" : ".GIF")
                                           : "notes " + std::to_string(i) + ".txt";
            std::ofstream out(folder / name, std::ios::binary);
            if (isGif)
                out.write(reinterpret_cast<const char*>(gif.data()), std::streamsize(gif.size()));
        }
        std::ofstream(folder / "done") << "";
    }

    std::printf("Folder of %d GIFs and %d other files (%d rounds):\n", kGifs, kOthers, rounds);
    std::vector<double> listing, first, ratio, laterStep, laterToFrame;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        const auto names = zarvel::platform::listFolder(folder.string());
        listing.push_back(msSince(t0));
        // The extra entry is the "done" marker.
        check(names.size() == size_t(kGifs + kOthers + 1), "plain listing sees every entry");

        // A new window each round means readFolder is timed on a window that has not yet been
        // asked to read the folder. Loading the first GIF happens before the clock starts.
        const auto window = zarvel::GifWindow::create();
        check(window->load(zarvel::Url((folder / "Clip 1.GIF").string())), "first GIF loads");
        t0 = Clock::now();
        // Called directly instead of through step, so the figure leaves out loading the next GIF.
        window->readFolder();
        first.push_back(msSince(t0));
        // Divides two times taken moments apart in the same round, so slow drift in the machine's
        // load largely cancels out.
        ratio.push_back(first.back() / listing.back());
        const auto& gifs = window->folderGifs();
        bool sorted = gifs.size() == size_t(kGifs);
        for (size_t i = 0; sorted && i < gifs.size(); ++i) {
            const std::string name = gifs[i].lastPathComponent();
            // The dot in the prefix keeps "Clip 1" from matching "Clip 10.gif". Plain alphabetical
            // order would put Clip 10 right after Clip 1 and fail here at i = 1.
            sorted = name.rfind("Clip " + std::to_string(i + 1) + ".", 0) == 0;
        }
        check(sorted, "the listing holds the GIFs alone, Clip 1 to Clip 10000 in numeric order");

        // Later steps: the list is read; each step probes and loads the next
        // GIF, whose first frame arrives from the decode queue.
        int64_t presented = -1;
        window->presentObserver = [&presented](int64_t index) { presented = index; };
        for (int s = 0; s < 5; ++s) {
            // Reset before the step, or the 0 left by the previous GIF's first frame would end the
            // wait at once.
            presented = -1;
            t0 = Clock::now();
            window->step(+1);
            // Covers just the synchronous part of the step. The same t0 runs on through the event
            // loop, so the figure up to the first frame includes this one.
            laterStep.push_back(msSince(t0));
            // Events must be processed here for the decoded frame to reach the window. After 2
            // seconds the wait gives up, and the check below records the failure.
            while (presented != 0 && msSince(t0) < 2000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            laterToFrame.push_back(msSince(t0));
            check(presented == 0, "a later step presents the next GIF's first frame");
        }
        // Five steps from number 1 give number 6, made from i = 5; 5 % 3 is 2, hence the
        // lower-case suffix.
        check(window->url() && window->url()->lastPathComponent() == "Clip 6.gif",
              "five steps from Clip 1 reach Clip 6");
    }
    printRow("plain listing", listing, "ms");
    printRow("first step: list, filter, sort (readFolder)", first, "ms");
    printRow("  ratio to the plain listing", ratio, "× ");
    printRow("later step, on the main thread", laterStep, "ms");
    printRow("later step, up to its first frame presented", laterToFrame, "ms");
}

// --- 2. keys, in a real X session ------------------------------------------

// Windows, titles and pixels come from the bench's X display; key presses
// (XTEST) and focus requests go through a connection of this class's own.
class Screen {
public:
    // Keeps a reference to the display, which must therefore outlive this object; Viewer declares
    // x before screen for that order of destruction.
    explicit Screen(zarvel::bench::XDisplay& x) : x_(x)
    {
        c_ = xcb_connect(x.name().c_str(), nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~Screen() { xcb_disconnect(c_); }

    // Creates the atom if the server does not know it yet, and returns 0 when no reply comes. The
    // reply is malloc'ed by xcb and belongs to the caller.
    uint32_t atom(const char* name)
    {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const uint32_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }

    std::vector<uint32_t> clients() { return x_.clientIds(); }
    std::string title(uint32_t w) { return x_.title(w); }
    // The client area's centre in root coordinates.
    std::pair<int, int> centre(uint32_t w) { return x_.centre(w); }
    // RGB of a kBlock × kBlock square of the screen centred on (x, y).
    std::vector<uint32_t> block(std::pair<int, int> at)
    {
        // A centre of (960, 540) gives x 944 to 975 and y 524 to 555. centreBlocks takes the same
        // half-block offset inside the picture, which is what makes the two comparable pixel by
        // pixel.
        return x_.pixels(at.first - kBlock / 2, at.second - kBlock / 2, kBlock, kBlock);
    }

    // Asks the window manager to activate the window, then polls the X server until the focus
    // really is there. XTEST keys go to whichever window has the focus, so pressing earlier could
    // send them elsewhere.
    bool focus(uint32_t w)
    {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = atom("_NET_ACTIVE_WINDOW");
        e.data.data32[0] = 2;
        // Window managers receive such requests through the root window, which they watch with
        // these two substructure masks.
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(c_);
        return waitFor([&] {
            auto* r = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
            const bool ok = r && r->focus == w;
            std::free(r);
            return ok;
        }, 5000);
    }

    // Presses and releases the key with this keysym; returns when it was sent.
    Clock::time_point press(uint32_t keysym)
    {
        // Looked up before the clock starts, because it costs a round trip to the X server that is
        // no part of the viewer's response.
        const uint8_t code = keycode(keysym);
        const auto t0 = Clock::now();
        xcb_test_fake_input(c_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, root_, 0, 0, 0);
        // The release follows at once, so the key is not held long enough to start auto-repeat,
        // which would step more than one frame.
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, root_, 0, 0, 0);
        // xcb buffers requests; without the flush the key events could wait in this process while
        // the time runs.
        xcb_flush(c_);
        return t0;
    }

    // Polls without sleeping, so the resolution is the cost of one call of done. The condition is
    // tested before the time limit, so it runs at least once, and a slow call can overrun the
    // limit.
    static bool waitFor(const std::function<bool()>& done, double timeoutMs)
    {
        const auto t0 = Clock::now();
        while (!done()) {
            if (msSince(t0) > timeoutMs)
                return false;
        }
        return true;
    }

    static constexpr int kBlock = 32;

private:
    // Searches the server's keyboard map, laid out as keysyms_per_keycode entries for each keycode
    // in turn, and returns the first key that has the keysym in any column. With min_keycode 8, a
    // match at k = 57 gives code 65.
    uint8_t keycode(uint32_t keysym)
    {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* r = xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, uint8_t(count)),
                                                 nullptr);
        // X keycodes start at 8, so 0 can stand for "not found yet" and also ends the outer loop
        // once a key is found.
        uint8_t code = 0;
        if (r) {
            const auto* syms = xcb_get_keyboard_mapping_keysyms(r);
            for (int k = 0; k < count && !code; ++k)
                for (int j = 0; j < r->keysyms_per_keycode; ++j)
                    if (syms[k * r->keysyms_per_keycode + j] == keysym) {
                        code = uint8_t(setup->min_keycode + k);
                        break;
                    }
            std::free(r);
        }
        return code;
    }

    zarvel::bench::XDisplay& x_;
    xcb_connection_t* c_ = nullptr;
    uint32_t root_ = 0;
};

constexpr uint32_t kSpace = 0x20, kRight = 0xff53, kLeft = 0xff51;

// The centre block of each frame of a GIF shown unscaled.
std::vector<std::vector<uint32_t>> centreBlocks(const std::string& path)
{
    // Stays empty when the GIF cannot be opened. Otherwise index i holds frame i, so keyBench can
    // look up a block by the number in the title.
    std::vector<std::vector<uint32_t>> blocks;
    auto source = zarvel::platform::GifSource::open(zarvel::platform::GifBytes::openFile(path));
    if (!source)
        return blocks;
    for (int64_t i = 0; i < source->count(); ++i) {
        const QImage picture = source->frame(i)->convertToFormat(QImage::Format_RGB32);
        // For 640 x 480 the block starts at (304, 224). The picture must be at least kBlock pixels
        // each way, or the reads would fall outside it.
        const int x0 = picture.width() / 2 - Screen::kBlock / 2, y0 = picture.height() / 2 - Screen::kBlock / 2;
        std::vector<uint32_t> b;
        // Rows first, then columns, with the alpha byte masked off: the order and layout that
        // Screen::block is compared in.
        for (int y = 0; y < Screen::kBlock; ++y)
            for (int x = 0; x < Screen::kBlock; ++x)
                b.push_back(picture.pixel(x0 + x, y0 + y) & 0xffffff);
        blocks.push_back(std::move(b));
    }
    return blocks;
}

struct Viewer {
    std::unique_ptr<zarvel::bench::XDisplay> x;
    std::unique_ptr<zarvel::bench::ChildProcess> process;
    std::unique_ptr<Screen> screen;
    uint32_t window = 0;
    std::unique_ptr<zarvel::bench::RuntimeDir> runtime;
    ~Viewer()
    {
        // Stops the viewer before the members go. They are destroyed in reverse order, so the
        // runtime directory would otherwise go first, with the viewer still using it, and the X
        // server last.
        if (process)
            process->stop();
    }
};

// The viewer in a fresh X session, its window focused; nullptr, said why and
// counted as a failure, when it did not get that far.
std::unique_ptr<Viewer> startViewer(std::vector<std::string> argv, bool zarvel, int width, int height)
{
    const auto fail = [&](const char* why) {
        std::fprintf(stderr, "%s: %s\n", argv[0].c_str(), why);
        ++failures;
        return nullptr;
    };
    // Owning the parts from the start lets each early return tear down whatever is already
    // running.
    auto v = std::make_unique<Viewer>();
    v->x = zarvel::bench::XDisplay::start(width, height, "/tmp/zarvel-command-bench-x.log");
    if (!v->x)
        return fail("no X server");
    zarvel::bench::SpawnOptions options;
    options.env["DISPLAY"] = v->x->name();
    if (zarvel) {
        v->runtime = std::make_unique<zarvel::bench::RuntimeDir>();
        options.env["XDG_RUNTIME_DIR"] = v->runtime->path();
        // main sets this variable to offscreen for the bench itself; the viewer has to open a real
        // X window, so it is told otherwise.
        options.env["QT_QPA_PLATFORM"] = "xcb";
    }
    options.logPath = "/tmp/zarvel-command-bench-viewer.log";
    v->process = zarvel::bench::ChildProcess::start(argv, options);
    v->screen = std::make_unique<Screen>(*v->x);
    if (!v->process || !Screen::waitFor([&] { return !v->screen->clients().empty(); }, 20000))
        return fail("no window");
    // The X session is fresh and runs one viewer, so the first client is taken as its window.
    v->window = v->screen->clients().front();
    std::this_thread::sleep_for(1500ms);
    if (!v->screen->focus(v->window))
        return fail("its window did not take the keyboard focus");
    return v;
}

// Turns the title's count from 1 into an index from 0: in "(frame 12" the 7 characters of "(frame
// " are skipped, atoi reads 12 and the result is 11. A title without the marker gives -1, which
// keyBench takes as playing.
int frameInTitle(const std::string& title)
{
    const auto at = title.find("(frame ");
    return at == std::string::npos ? -1 : std::atoi(title.c_str() + at + 7) - 1;
}

void keyBench(const std::string& zarvelPath, int rounds)
{
    const auto clip = zarvel::bench::fullFrames640x480();
    const auto blocks = centreBlocks(clip.path);
    const int n = int(blocks.size());
    std::printf("\nFrom a key press to its effect on screen (%d rounds, Xvfb + openbox):\n", rounds);

    std::vector<double> pause, zStep, gStep, ratio;
    {
        // The braces end this viewer and its X session before gifview's begins, so the two never
        // compete for the processor.
        auto v = startViewer({zarvelPath, clip.path}, true, 1920, 1080);
        if (!v)
            return;
        Screen& s = *v->screen;
        const auto at = s.centre(v->window);
        for (int r = 0; r < rounds; ++r) {
            auto t0 = s.press(kSpace);
            int frame = -1;
            // The condition also stores the frame number from the title it accepted, which the two
            // pixel checks below build on.
            const bool paused = Screen::waitFor([&] { return (frame = frameInTitle(s.title(v->window))) >= 0; }, 3000);
            pause.push_back(msSince(t0));
            check(paused, "space pauses: the title shows the frame");
            // Title and picture may reach the screen at different moments, so this waits for the
            // pixels too, after the pause time has been taken.
            check(Screen::waitFor([&] { return s.block(at) == blocks[size_t(frame)]; }, 3000),
                  "paused on the frame the title names");
            t0 = s.press(kRight);
            // The modulo covers a pause on the last frame: with n = 40, frame 39 is followed by
            // (39 + 1) % 40 = 0.
            const bool stepped = Screen::waitFor([&] { return s.block(at) == blocks[size_t((frame + 1) % n)]; }, 3000);
            zStep.push_back(msSince(t0));
            check(stepped, "Right shows the next frame");
            // Each round has to begin with the clip playing, since the same key both pauses and
            // resumes.
            s.press(kSpace);
            check(Screen::waitFor([&] { return frameInTitle(s.title(v->window)) < 0; }, 3000), "space plays again");
            std::this_thread::sleep_for(300ms);
        }
    }
    {
        auto v = startViewer({"gifview", clip.path}, false, 1920, 1080);
        if (!v)
            return;
        Screen& s = *v->screen;
        const auto at = s.centre(v->window);
        // The loop below counts from frame 0 without reading a title, so round r expects frame r +
        // 1, wrapped at n. This check establishes that starting point.
        check(Screen::waitFor([&] { return s.block(at) == blocks[0]; }, 3000), "gifview shows frame 0");
        for (int r = 0; r < rounds; ++r) {
            const auto t0 = s.press(kSpace);
            const bool stepped = Screen::waitFor([&] { return s.block(at) == blocks[size_t((r + 1) % n)]; }, 3000);
            gStep.push_back(msSince(t0));
            check(stepped, "gifview's space shows the next frame");
            std::this_thread::sleep_for(100ms);
        }
    }
    // Pairs the viewers by round number; a ratio below 1 means Zarvel was quicker.
    for (size_t i = 0; i < std::min(zStep.size(), gStep.size()); ++i)
        ratio.push_back(zStep[i] / gStep[i]);

    // A folder of two 1080p GIFs: a photo clip and a still of one colour.
    const fs::path folder = fs::temp_directory_path() / "zarvel-bench-1080p-folder";
    // Clears what an earlier run left behind, as copy_file throws when its target already exists.
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(zarvel::bench::photoDelta1080p().path, folder / "a.gif");
    constexpr uint32_t kStill = 0x3070b0;
    {
        const auto bytes = zarvel::test::encodeGif(zarvel::test::solidGif(1920, 1080, kStill));
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the viewer opens it.
        std::ofstream(folder / "b.gif", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::vector<double> toPhoto, toStill;
    {
        // Starts on the last of the two files, so Right has to wrap round to a.gif, and Left from
        // there wraps back to b.gif.
        auto v = startViewer({zarvelPath, (folder / "b.gif").string()}, true, 1920, 1080);
        if (!v)
            return;
        Screen& s = *v->screen;
        const auto all = [&](uint32_t colour) {
            const auto b = s.block(s.centre(v->window));
            // all_of is true for an empty range, so without the first test a failed pixel read
            // would pass as the still's colour.
            return !b.empty() && std::all_of(b.begin(), b.end(), [colour](uint32_t p) { return p == colour; });
        };
        const auto still = [&] { return all(kStill); };
        // While a GIF loads the window shows black: that is not its picture yet.
        const auto photo = [&] { return !all(kStill) && !all(0); };
        check(Screen::waitFor(still, 3000), "the still GIF is on screen");
        for (int r = 0; r < rounds; ++r) {
            auto t0 = s.press(kRight);
            // The window keeps its top-left corner and size (both 1080p), so
            // the centre stays where it is.
            check(Screen::waitFor([&] { return photo() && s.title(v->window) == "a.gif"; }, 5000),
                  "Right shows a.gif");
            // The time runs until both pixels and title match. On a timeout about 5000 ms is
            // recorded, and the failed check flags the run.
            toPhoto.push_back(msSince(t0));
            std::this_thread::sleep_for(200ms);
            t0 = s.press(kLeft);
            check(Screen::waitFor([&] { return still() && s.title(v->window) == "b.gif"; }, 5000),
                  "Left shows b.gif again");
            toStill.push_back(msSince(t0));
            std::this_thread::sleep_for(200ms);
        }
    }
    fs::remove_all(folder);

    printRow("pause (space) to the title showing the frame", pause, "ms");
    printRow("frame step (Right, paused) to the next frame, Zarvel", zStep, "ms");
    printRow("frame step (space) to the next frame, gifview", gStep, "ms");
    printRow("  ratio Zarvel / gifview", ratio, "× ");
    printRow("folder step to the 1080p photo clip, first frame", toPhoto, "ms");
    printRow("folder step back to the 1080p still", toStill, "ms");
}

} // namespace

int main(int argc, char** argv)
{
    std::string zarvelPath;
    int rounds = 15;
    zarvel::bench::BenchOptions().zarvel(zarvelPath).rounds(rounds).parse(argc, argv);
    // Qt picks its platform plugin when QApplication is constructed, so this must come first;
    // folderBench's windows then need no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    folderBench(rounds);
    keyBench(zarvelPath, rounds);
    if (failures)
        std::printf("\n%d CHECKS FAILED: the figures above are not to be trusted\n", failures);
    else
        std::printf("\nEvery check passed.\n");
    return failures ? 1 : 0;
}
