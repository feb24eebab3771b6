#include "main/app_delegate.h"

#include "layout/arrangement.h"
#include "platform/main_queue.h"
#include "viewer/gif_window.h"

#include <algorithm>

namespace zarvel {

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
    platform::activateApplication();
}

std::shared_ptr<GifWindow> AppDelegate::makeWindow()
{
    auto gw = GifWindow::create();
    const std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    gw->onDrop = [weakSelf](const std::vector<Url>& urls) {
        if (const auto self = weakSelf.lock())
            self->open(urls);
    };
    gw->onSizeChange = [weakSelf, weakWindow = std::weak_ptr<GifWindow>(gw)] {
        const auto window = weakWindow.lock();
        const auto self = weakSelf.lock();
        if (window && self)
            refit(*window, self->gifWindows_);
    };
    gw->onClose = [weakSelf](const std::shared_ptr<GifWindow>& closing) {
        platform::postToMain([weakSelf, closing] {
            const auto self = weakSelf.lock();
            if (!self)
                return;
            std::erase(self->gifWindows_, closing);
        });
    };
    if (!menus_.empty())
        platform::installMenus(*gw->window().widget(), menus_);
    gifWindows_.push_back(gw);
    return gw;
}

void AppDelegate::place(GifWindow& window)
{
    zarvel::place(window, gifWindows_, spiralStep_, windowGap);
}

} // namespace zarvel
