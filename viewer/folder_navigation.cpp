#include "viewer/gif_window.h"

#include "platform/system/collation.h"
#include "platform/system/folder_listing.h"
#include "platform/x11/application.h"

#include <algorithm>
#include <cctype>

namespace zarvel {

namespace {

// Only the name counts, never the contents: a.GIF and a.Gif pass, a.gif.bak does not.
bool hasGifExtension(const std::string& name)
{
    std::string extension = Url(name).pathExtension();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension == "gif";
}

} // namespace

void GifWindow::readFolder()
{
    if (!url_)
        return;
    const Url folder = url_->deletingLastPathComponent();
    std::vector<std::string> names = platform::listFolder(folder.path());
    std::erase_if(names, [](const std::string& name) { return !hasGifExtension(name); });
    platform::sortFileNames(names);
    folderGifs_.clear();
    folderGifs_.reserve(names.size());
    for (const std::string& name : names)
        folderGifs_.push_back(Url(folder.path() + "/" + name).standardized());
}

void GifWindow::stepGif(int64_t by)
{
    // An empty list is read again at every step, so a folder that gains its
    // first GIF is seen; a filled one is a snapshot until the folder changes.
    if (folderGifs_.empty())
        readFolder();
    if (!url_)
        return;
    const auto found = std::find(folderGifs_.begin(), folderGifs_.end(), *url_);
    if (found == folderGifs_.end())
        return;
    const auto n = int64_t(folderGifs_.size());
    if (n < 2)
        return;
    const int64_t i = found - folderGifs_.begin();
    // A neighbour that does not load (not a GIF despite its name, cut short,
    // gone since the listing) is stepped over in the same direction, or the
    // GIFs beyond it could never be reached this way. It stays listed: a
    // later step tries it again, as the file may have been mended.
    for (int64_t k = 1; k < n; ++k) {
        // Copied: a load from the same folder keeps the list, but it is not ours to alias.
        const Url next = folderGifs_[size_t(((i + by * k) % n + n) % n)];
        if (next == *url_)
            break;
        if (!load(next))
            continue;
        if (onSizeChange)
            onSizeChange();
        return;
    }
    // No other GIF of the folder loads: the window keeps its own.
    platform::beep();
}

} // namespace zarvel
