#pragma once

#include "platform/system/url.h"

#include <QList>
#include <QUrl>

#include <vector>

namespace zarvel::platform {

// The desktop's file chooser, modal, offering GIF files only and allowing
// several at once. The chosen files in the chooser's order; empty when cancelled.
std::vector<Url> chooseGifFiles();

// The local files among the chooser's answers, as the bytes of their paths.
// The bytes come from the URLs' percent-encoding, never through text, so a
// name that is not valid UTF-8 still names its file.
std::vector<Url> chosenFiles(const QList<QUrl>& urls);

} // namespace zarvel::platform
