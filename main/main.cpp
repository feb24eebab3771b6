// The zarvel command. A launch that only hands its files to the running
// Zarvel never loads Qt: mapping and relocating the toolkit's libraries would
// cost it many times the hand-over itself. The viewer, with Qt, lives in a
// library of its own, loaded only by the launch that becomes the instance.
#include "platform/launch.h"

#include <dlfcn.h>

#include <cstdio>
#include <utility>

namespace {

// Found through the executable's run path: next to it in a build, in
// lib/zarvel beside bin/ once installed.
constexpr const char* kViewerLibrary = "libzarvel_app.so";

} // namespace

int main(int argc, char** argv)
{
    zarvel::platform::Launch launch = zarvel::platform::startLaunch(argc, argv);
    if (launch.finished)
        return launch.status;

    void* viewer = dlopen(kViewerLibrary, RTLD_NOW | RTLD_LOCAL);
    using RunInstance = int (*)(zarvel::platform::ClaimResult*);
    const auto run = viewer ? reinterpret_cast<RunInstance>(dlsym(viewer, "zarvelRunInstance")) : nullptr;
    if (!run) {
        std::fprintf(stderr, "zarvel: cannot load the viewer: %s\n", dlerror());
        return 1;
    }
    // The library stays loaded until the process ends: Qt's exit handlers
    // live in it.
    return run(&launch.claim);
}
