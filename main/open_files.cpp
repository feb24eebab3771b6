#include "main/app_delegate.h"

#include "platform/x11/application.h"
#include "platform/x11/file_dialog.h"
#include "platform/system/open_failure.h"
#include "platform/system/uptime.h"
#include "viewer/gif_window.h"
#include "viewer/header_probe.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace zarvel {

namespace {

// The main thread opens files for at most this long at a time, so that
// windows keep answering, and other launches are heard, while thousands of
// files open. A few files are opened at once when a request comes, so that
// a handful given together are open when open() returns.
constexpr double kOpenSlice = 0.02;
constexpr size_t kFilesAtOnce = 4;
// A window that plays shows its frames on time while files open: a slice
// ends this long before the next frame is due, leaving the main thread to
// what opening a window brings (its first frame, the window manager's
// answers), and the next starts just after that frame is shown.
constexpr double kFreeBeforeAFrame = 0.010;
constexpr double kAfterAFrame = 0.0005;

// What a new window may cost, and what must be left after it. A window
// keeps its GIF open; the toolkit's X connection needs a few descriptors
// now and then (shared memory is handed over as one), and stops for good
// when it cannot have one.
constexpr int64_t kDescriptorsPerWindow = 1;
constexpr int64_t kDescriptorReserve = 32;
// A window's canvas, the picture shown from it and a scaled copy, each four
// bytes a pixel, besides the window itself; and memory left for the rest of
// the system.
constexpr uint64_t kWindowOverheadBytes = 1u << 20;
constexpr uint64_t kMemoryReserve = 256u << 20;

uint64_t windowCost(const std::optional<Size>& gifSize)
{
    const uint64_t pixels = gifSize ? uint64_t(gifSize->width) * uint64_t(gifSize->height) : 0;
    return kWindowOverheadBytes + 3 * 4 * pixels;
}

// Why a new window for a GIF of `gifSize` cannot be had, or kOpened.
int whyUnaffordable(const platform::ResourceRoom& room, const std::optional<Size>& gifSize)
{
    if (room.descriptors < kDescriptorReserve + kDescriptorsPerWindow)
        return EMFILE;
    if (room.memoryBytes < kMemoryReserve + windowCost(gifSize))
        return ENOMEM;
    return platform::kOpened;
}

// Files a drop or the file chooser named that did not open: said on the
// instance's own standard error, there being no launch to tell.
void reportToTerminal(const std::vector<Url>& urls, const platform::OpenResults& results)
{
    for (size_t i = 0; i < results.size(); ++i)
        if (results[i] != platform::kOpened)
            std::fputs(platform::openFailureLine(urls[i].name(), results[i]).c_str(), stderr);
}

} // namespace

void AppDelegate::open(const std::vector<Url>& urls, platform::OpenDone done)
{
    openJobs_.push_back(OpenJob{urls, 0, {}, std::move(done)});
    if (!opening_ && !openTimer_.isPending())
        continueOpening(kFilesAtOnce);
}

std::optional<double> AppDelegate::nextFrameDue(double after) const
{
    std::optional<double> earliest;
    for (const auto& gw : gifWindows_)
        if (const auto due = gw->nextFrameDue(); due && *due > after && !gw->window().isClosed())
            earliest = std::min(earliest.value_or(*due), *due);
    return earliest;
}

void AppDelegate::continueOpening(size_t atOnce)
{
    opening_ = true;
    const double start = platform::systemUptime();
    const std::optional<double> due = nextFrameDue(start);
    // A file is begun only where it will be done in time for that frame.
    const double sliceEnd = due ? std::min(start + kOpenSlice, *due - kFreeBeforeAFrame) : start + kOpenSlice;
    platform::ResourceRoom room = platform::resourceRoom();
    // Windows still decoding their first frame have not taken their memory
    // yet: the system does not count it, so it is taken off here.
    for (const auto& gw : gifWindows_)
        if (gw->awaitsFirstFrame() && !gw->window().isClosed())
            room.memoryBytes -= std::min(room.memoryBytes, windowCost(gw->gifSize()));
    size_t opened = 0;
    while (!openJobs_.empty()) {
        OpenJob& job = openJobs_.front();
        while (job.next < job.urls.size()) {
            const double now = platform::systemUptime();
            if (opened >= atOnce && now + openCost_ >= sliceEnd) {
                opening_ = false;
                const std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
                // A timer, not a main-queue task: input and the X server's
                // events are handled before the next slice, and a frame
                // due soon is shown first.
                const std::optional<double> frame = nextFrameDue(now);
                const bool frameFirst = frame && *frame - now < kOpenSlice;
                openTimer_.schedule(frameFirst ? *frame - now + kAfterAFrame : 0.001, [weakSelf] {
                    if (const auto self = weakSelf.lock())
                        self->continueOpening(1);
                });
                return;
            }
            job.results.push_back(openOne(job.urls[job.next++], room));
            // What the next file may cost: as much as the dearest lately.
            const double took = platform::systemUptime() - now;
            openCost_ = std::max(took, 0.8 * openCost_ + 0.2 * took);
            ++opened;
        }
        makeNewestWindowKey();
        OpenJob finished = std::move(job);
        openJobs_.pop_front();
        if (finished.done)
            finished.done(finished.results);
        else
            reportToTerminal(finished.urls, finished.results);
    }
    opening_ = false;
}

int AppDelegate::openOne(const Url& url, platform::ResourceRoom& room)
{
    // Found out before any window is made for it: a file that does not open
    // costs a look at its first bytes, not a window and its menus.
    if (url.namesNoLocalFile()) {
        platform::beep();
        return platform::kNotALocalFile;
    }
    const GifProbe probe = probeGif(url.path());
    int problem = probe.problem;
    if (!problem)
        problem = whyUnaffordable(room, probe.size);
    if (problem) {
        platform::beep();
        return problem;
    }
    room.descriptors -= kDescriptorsPerWindow;
    room.memoryBytes -= windowCost(probe.size);

    // A window that is closed (by an earlier file, or by the user) stands in
    // the registry until its removal task runs; it is never a candidate.
    std::shared_ptr<GifWindow> chosen;
    for (const auto& gw : gifWindows_)
        if (gw->isEmpty() && !gw->window().isClosed()) {
            chosen = gw;
            break;
        }
    const bool madeForThisUrl = !chosen;
    if (!chosen)
        chosen = makeWindow();
    if (chosen->load(url)) {
        place(*chosen);
        return platform::kOpened;
    }
    // The file changed since it was looked at.
    platform::beep();
    if (madeForThisUrl)
        chosen->window().close();
    problem = probeGif(url.path()).problem;
    return problem ? problem : platform::kDamagedGif;
}

void AppDelegate::makeNewestWindowKey()
{
    for (auto it = gifWindows_.rbegin(); it != gifWindows_.rend(); ++it)
        if (!(*it)->window().isClosed()) {
            (*it)->window().makeKeyAndOrderFront();
            return;
        }
}

void AppDelegate::openPanel()
{
    // Where the GIF in front came from, as the user most likely wants its
    // neighbours; else wherever the chooser was last used.
    std::optional<Url> folder;
    if (const auto active = activeWindow(); active && active->url())
        folder = active->url()->deletingLastPathComponent();
    const std::vector<Url> chosen = platform::chooseGifFiles(folder);
    if (!chosen.empty())
        open(chosen);
}

} // namespace zarvel
