#pragma once

#include "platform/system/url.h"

#include <QList>
#include <QUrl>

#include <optional>
#include <vector>

namespace zarvel::platform {

// The desktop's file chooser, modal, offering GIF files only and allowing
// several at once, opened in `folder` if one is given, else in the folder
// last chosen from in this process. The chosen files in the chooser's order;
// empty when cancelled.
std::vector<Url> chooseGifFiles(const std::optional<Url>& folder = std::nullopt);

// The local files among the chooser's answers, as the bytes of their paths.
// The bytes come from the URLs' percent-encoding, never through text, so a
// name that is not valid UTF-8 still names its file.
std::vector<Url> chosenFiles(const QList<QUrl>& urls);

} // namespace zarvel::platform
