/*
 * Runs a Qt file dialog limited to existing image/gif files, then builds each Url from the
 * selected path in the local 8-bit encoding.
 */
#include "platform/file_dialog.h"

#include <QFileDialog>

namespace zarvel::platform {

std::vector<Url> chooseGifFiles()
{
    QFileDialog dialog;
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setMimeTypeFilters({QStringLiteral("image/gif")});
    std::vector<Url> chosen;
    if (dialog.exec() != QDialog::Accepted)
        return chosen;
    for (const QString& file : dialog.selectedFiles())
        chosen.push_back(Url(file.toLocal8Bit().toStdString()));
    return chosen;
}

} // namespace zarvel::platform
