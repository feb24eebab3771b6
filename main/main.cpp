// The zarvel command. A launch that only hands its files to the running
// Zarvel never loads Qt: mapping and relocating the toolkit's libraries would
// cost it many times the hand-over itself. The viewer, with Qt, lives in a
// library of its own, loaded only by the launch that becomes the instance.
// The command links the C++ runtime statically, which spares every launch
// loading and relocating the shared one; the library brings the shared one,
// so the two meet only through the plain C entry point (launch_handoff.h).
#include "platform/instance/launch.h"
#include "platform/instance/launch_handoff.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kViewerLibrary = "libzarvel_app.so";

// The folder of this executable, from the kernel rather than argv[0], which
// may name a link or nothing at all.
std::string executableFolder()
{
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || size_t(n) >= path.size())
        return ".";
    path.resize(size_t(n));
    return path.substr(0, path.find_last_of('/'));
}

// Next to the command in a build; once installed, in its own folder under
// the library folder. Looked up by full path: a search by name would depend
// on which library calls dlopen (a sanitizer's, for instance).
void* loadViewer()
{
    const std::string folder = executableFolder();
    for (const std::string& candidate :
         {folder + "/" + kViewerLibrary, folder + "/" ZARVEL_INSTALLED_VIEWER_FOLDER "/" + kViewerLibrary})
        if (access(candidate.c_str(), R_OK) == 0)
            return dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    dlerror();
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    zarvel::platform::Launch launch = zarvel::platform::startLaunch(argc, argv);
    if (launch.finished)
        return launch.status;

    void* viewer = loadViewer();
    using RunInstance = int (*)(const ZarvelInstanceStart*);
    const auto run = viewer ? reinterpret_cast<RunInstance>(dlsym(viewer, "zarvelRunInstance")) : nullptr;
    if (!run) {
        const char* why = dlerror();
        std::fprintf(stderr, "zarvel: cannot load the viewer: %s\n", why ? why : "libzarvel_app.so not found");
        return 1;
    }
    // The library stays loaded until the process ends: Qt's exit handlers
    // live in it.
    const zarvel::platform::InstanceStart start(launch.claim);
    return run(start.get());
}
