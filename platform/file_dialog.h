#pragma once

#include "platform/url.h"

#include <vector>

namespace zarvel::platform {

// The desktop's file chooser, modal, offering GIF files only and allowing
// several at once. The chosen files in the chooser's order; empty when cancelled.
std::vector<Url> chooseGifFiles();

} // namespace zarvel::platform
