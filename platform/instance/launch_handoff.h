#pragma once

#include "platform/instance/instance_channel.h"

#include <cstddef>
#include <vector>

// What the zarvel command hands the viewer library once its launch has become
// the instance. Plain C on purpose: the command carries its own copy of the
// C++ runtime (a launch that only hands its files over starts faster without
// loading the shared one), while the library uses the shared one, so no C++
// object, allocation or exception may pass between the two.
extern "C" {
struct ZarvelInstanceStart {
    // The claim's lock and listening socket, now the library's to close;
    // both -1 when the launch runs alone, without a channel.
    int lockFd;
    int listenFd;
    const char* socketPath;
    // The files this process opens itself, as absolute paths, and as the
    // user named them, for messages.
    const char* const* files;
    const char* const* names;
    size_t fileCount;
    // Nonzero when the running instance reported one of the launch's files
    // as not opened before it quit.
    int failedElsewhere;
};
}

namespace zarvel::platform {

// The command's side: a view of `claim` as the library takes it, valid while
// this object lives. The claim's descriptors pass to the library: the claim
// no longer closes them.
class InstanceStart {
public:
    explicit InstanceStart(ClaimResult& claim);
    const ZarvelInstanceStart* get() const { return &start_; }

private:
    std::vector<const char*> files_;
    std::vector<const char*> names_;
    ZarvelInstanceStart start_{};
};

// The library's side: the claim again, in the library's own objects.
ClaimResult claimFromStart(const ZarvelInstanceStart& start);

} // namespace zarvel::platform
