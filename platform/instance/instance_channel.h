#pragma once

#include "platform/instance/launch_request.h"

#include <memory>
#include <optional>
#include <string>

namespace zarvel::platform {

// One Zarvel per user and display. The first launch takes a lock file and
// listens on a Unix socket beside it; a later launch finds the lock taken,
// hands its request to the socket and ends. Both live in a folder only the
// user can enter: $XDG_RUNTIME_DIR, else /tmp/zarvel-<uid>, each checked for
// owner and mode. The lock decides who is the instance, so two launches at
// once cannot both become it, and a socket left behind by an instance that
// crashed (its lock died with it) is simply replaced.

// The user's private folder for the channel, made if need be; nullopt when
// no folder passes the checks.
std::optional<std::string> instanceDirectory();

// Whether `path` is a real folder (not a link) owned by this user that no one
// else may enter.
bool isPrivateDirectory(const std::string& path);

struct ChannelPaths {
    std::string lock;
    std::string socket;
};
// The channel's files in `directory` for the X display named `display`
// (instances on different displays are different instances).
ChannelPaths channelPaths(const std::string& directory, const std::string& display);

// Whether the process at the other end of a connected Unix socket runs as
// this process's user.
bool peerIsSameUser(int socket);

// The instance's side: a listening socket and the lock it holds. Closing
// removes the socket file and lets go of the lock, after which the next
// launch becomes the instance.
class InstanceClaim {
public:
    InstanceClaim(int lockFd, int listenFd, std::string socketPath);
    ~InstanceClaim();
    InstanceClaim(const InstanceClaim&) = delete;
    InstanceClaim& operator=(const InstanceClaim&) = delete;

    int lockFd() const { return lockFd_; }
    int listenFd() const { return listenFd_; }
    const std::string& socketPath() const { return socketPath_; }
    void close();
    // Lets go of the descriptors without closing them: another owner has
    // taken them over.
    void release();

private:
    int lockFd_;
    int listenFd_;
    std::string socketPath_;
};

struct ClaimResult {
    enum class Outcome {
        Instance,   // this process is the instance; `claim` is set
        Forwarded,  // the running instance took the request
        Alone,      // no channel could be had: run without one
    };
    Outcome outcome = Outcome::Alone;
    std::unique_ptr<InstanceClaim> claim;
    // Unless forwarded: the files this process must open itself (all of them,
    // or those a quitting instance did not take).
    std::vector<Url> urls;
};

// Becomes the instance for `paths`, or hands `request` to the running one and
// waits for its receipt. An instance that holds the lock but does not answer
// for several seconds is given up on (Alone).
ClaimResult claimOrForward(const ChannelPaths& paths, const LaunchRequest& request);

} // namespace zarvel::platform
