#include "main/app_delegate.h"

#include "layout/arrangement.h"
#include "layout/zooming.h"
#include "platform/system/main_queue.h"
#include "viewer/gif_window.h"

#include <algorithm>
#include <utility>

namespace zarvel {

namespace {

// How long after a launch's window is shown the next spare window is made:
// long enough for that window to have drawn its first frame (making the
// spare takes the main thread for a few milliseconds), short enough to be
// ready for the next file a file manager launches.
constexpr double kSpareDelayAfterStart = 0.5;
constexpr double kSpareDelayAfterOpen = 0.1;

} // namespace

void AppDelegate::applicationWillFinishLaunching()
{
    buildMenu();
}

void AppDelegate::applicationDidFinishLaunching()
{
    // Windows closed while launching (files that did not open) still stand in
    // the registry until their removal task runs; they do not count, or the
    // process would be left with no window at all.
    const bool anyOpen = std::any_of(gifWindows_.begin(), gifWindows_.end(),
                                     [](const auto& gw) { return !gw->window().isClosed(); });
    if (!anyOpen) {
        const auto gw = makeWindow();
        place(*gw);
    }
    // While files given at launch are still opening, the newest window is
    // made key once they are all open: activating now would hand the focus
    // to whichever window opened last so far, on the way.
    if (openJobs_.empty())
        platform::activateApplication();
    scheduleSpareWindow(kSpareDelayAfterStart);
}

void AppDelegate::openUrls(const std::vector<Url>& urls, platform::OpenDone done)
{
    open(urls, std::move(done));
    scheduleSpareWindow(kSpareDelayAfterOpen);
}

void AppDelegate::applicationWillTerminate()
{
    // Files not yet opened stay unopened: nobody hears of them.
    openTimer_.invalidate();
    openJobs_.clear();
    spareTimer_.invalidate();
    spareWindow_.reset();
    gifWindows_.clear();
}

void AppDelegate::scheduleSpareWindow(double seconds)
{
    const std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    spareTimer_.schedule(seconds, [weakSelf] {
        if (const auto self = weakSelf.lock())
            self->prepareSpareWindow();
    });
}

void AppDelegate::prepareSpareWindow()
{
    if (spareWindow_)
        return;
    spareWindow_ = newWindow();
    spareWindow_->prepareAhead();
}

std::shared_ptr<GifWindow> AppDelegate::makeWindow()
{
    std::shared_ptr<GifWindow> gw = std::exchange(spareWindow_, nullptr);
    if (gw)
        gw->takeIntoUse();
    else
        gw = newWindow();
    // Menus only now: where the desktop shows a global menu bar, installing
    // them registers the window there.
    if (!menus_.empty()) {
        if (!menuActions_)
            menuActions_ = std::make_unique<platform::MenuActions>(menus_, controls_);
        platform::installMenus(*gw->window().widget(), *menuActions_);
    }
    gifWindows_.push_back(gw);
    return gw;
}

std::shared_ptr<GifWindow> AppDelegate::newWindow()
{
    auto gw = GifWindow::create();
    const std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    gw->onDrop = [weakSelf](const std::vector<Url>& urls) {
        if (const auto self = weakSelf.lock())
            self->open(urls);
    };
    gw->onSizeChange = [weakSelf, weakWindow = std::weak_ptr<GifWindow>(gw)] {
        fitToGif(weakSelf, weakWindow);
    };
    gw->onZoom = [weakWindow = std::weak_ptr<GifWindow>(gw)](int by) {
        if (const auto window = weakWindow.lock())
            zoomWindow(*window, by);
    };
    gw->onClose = [weakSelf](const std::shared_ptr<GifWindow>& closing) {
        platform::postToMain([weakSelf, closing] {
            const auto self = weakSelf.lock();
            if (!self)
                return;
            std::erase(self->gifWindows_, closing);
        });
    };
    return gw;
}

void AppDelegate::fitToGif(const std::weak_ptr<AppDelegate>& weakSelf, const std::weak_ptr<GifWindow>& weakWindow)
{
    const auto window = weakWindow.lock();
    const auto self = weakSelf.lock();
    if (!window || !self)
        return;
    platform::Window& w = window->window();
    if (w.isSizedByWindowManager()) {
        // Its size is the window manager's; restored, it gets back the size
        // it had before, made for the GIF it showed then: fitted to the one it
        // shows once restored.
        w.whenNotSizedByWindowManager([weakSelf, weakWindow] { fitToGif(weakSelf, weakWindow); });
        return;
    }
    // A message that needs more room than the window has: placed again, at
    // that size, beside the others, instead of growing over them.
    if (const std::optional<Rect> screen = spiralScreen(self->gifWindows_);
        screen && needsItsSize(*window, *screen) && w.isVisible()) {
        self->place(*window);
        return;
    }
    refitKeepingZoom(*window, self->gifWindows_);
}

void AppDelegate::place(GifWindow& window)
{
    zarvel::place(window, gifWindows_, spiralStep_, windowGap);
}

} // namespace zarvel
