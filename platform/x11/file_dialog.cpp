#include "platform/x11/file_dialog.h"

#include <QFileDialog>

namespace zarvel::platform {

std::vector<Url> chooseGifFiles()
{
    QFileDialog dialog;
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setMimeTypeFilters({QStringLiteral("image/gif")});
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // URLs rather than selectedFiles(): a native chooser hands over URIs, and
    // their text form would turn a byte that is not UTF-8 into U+FFFD.
    return chosenFiles(dialog.selectedUrls());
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
