#include "main/app_delegate.h"

#include "platform/x11/application.h"
#include "platform/x11/file_dialog.h"
#include "viewer/gif_window.h"

#include <algorithm>

namespace zarvel {

void AppDelegate::open(const std::vector<Url>& urls)
{
    // Windows this call made and closed again: they may still stand in the
    // registry, but take no further part.
    std::vector<const GifWindow*> closedHere;
    const auto closedByThisCall = [&](const GifWindow* gw) {
        return std::find(closedHere.begin(), closedHere.end(), gw) != closedHere.end();
    };

    for (const Url& url : urls) {
        std::shared_ptr<GifWindow> chosen;
        for (const auto& gw : gifWindows_)
            if (gw->isEmpty() && !closedByThisCall(gw.get())) {
                chosen = gw;
                break;
            }
        const bool madeForThisUrl = !chosen;
        if (!chosen)
            chosen = makeWindow();

        if (chosen->load(url)) {
            place(*chosen);
            continue;
        }
        platform::beep();
        if (madeForThisUrl) {
            closedHere.push_back(chosen.get());
            chosen->window().close();
        }
    }

    for (auto it = gifWindows_.rbegin(); it != gifWindows_.rend(); ++it)
        if (!closedByThisCall(it->get())) {
            (*it)->window().makeKeyAndOrderFront();
            break;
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
