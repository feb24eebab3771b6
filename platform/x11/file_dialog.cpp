#include "platform/x11/file_dialog.h"

#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>

namespace zarvel::platform {

namespace {

// Where the chooser was last left with files chosen, for the next time no
// folder is given.
std::optional<Url> lastFolder;

// Large enough that the name, size, type and date columns show whole.
constexpr QSize kChooserSize(960, 600);
// Of the screen's usable area, at most.
constexpr double kChooserScreenShare = 0.9;

} // namespace

std::vector<Url> chooseGifFiles(const std::optional<Url>& folder)
{
    QFileDialog dialog;
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setMimeTypeFilters({QStringLiteral("image/gif")});
    if (const std::optional<Url>& start = folder ? folder : lastFolder)
        dialog.setDirectory(QFile::decodeName(QByteArray::fromStdString(start->path())));
    QSize size = kChooserSize;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize area = screen->availableGeometry().size() * kChooserScreenShare;
        size = size.boundedTo(area);
    }
    dialog.resize(size);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // URLs rather than selectedFiles(): a native chooser hands over URIs, and
    // their text form would turn a byte that is not UTF-8 into U+FFFD.
    std::vector<Url> chosen = chosenFiles(dialog.selectedUrls());
    if (!chosen.empty())
        lastFolder = chosen.front().deletingLastPathComponent();
    return chosen;
}

std::vector<Url> chosenFiles(const QList<QUrl>& urls)
{
    std::vector<Url> chosen;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        Url file = Url::fromArgument(url.toEncoded().toStdString());
        if (!file.isEmpty())
            chosen.push_back(std::move(file));
    }
    return chosen;
}

} // namespace zarvel::platform
