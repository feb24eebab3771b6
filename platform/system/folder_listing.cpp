/*
 * Copies each name out of the directory stream as it is read, since a later readdir may overwrite
 * the entry.
 */
#include "platform/system/folder_listing.h"

#include <dirent.h>

#include <cstring>

namespace zarvel::platform {

std::vector<std::string> listFolder(const std::string& path)
{
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    // A failed open looks the same to callers as an empty folder.
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return names;
}

} // namespace zarvel::platform
