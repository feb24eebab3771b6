#pragma once

#include <string>
#include <vector>

namespace zarvel::platform {

// Sorts file names as the desktop's file managers do: case ignored, runs of
// digits compared by their value (img2 before img10), letters in the order of
// the user's locale. Stable: names that compare as the same keep their order.
// Names are bytes; those that are not valid UTF-8 still sort, by the text they
// show as.
void sortFileNames(std::vector<std::string>& names);

} // namespace zarvel::platform
