#pragma once

#include <string>
#include <vector>

namespace zarvel::platform {

// The names of the entries of the folder at `path`, hidden ones included,
// "." and ".." left out, subfolders not entered, in the order the file system
// gives them. Names are bytes, as Linux keeps them. Empty when the folder
// cannot be listed.
std::vector<std::string> listFolder(const std::string& path);

} // namespace zarvel::platform
