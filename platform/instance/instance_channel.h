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

// The X display that `display` (as in $DISPLAY) names, as "host:number": the
// screen is left out, and a local connection has an empty host, so ":1",
// ":1.0", "unix:1" and "unix/:1.2" are all ":1". Text that is not in that
// form is returned as it is.
std::string displayIdentity(const std::string& display);

struct ChannelPaths {
    std::string lock;
    std::string socket;
};
// The channel's files in `directory` for the X display named `display`: one
// instance per display, however its name is written.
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
    // Closes, and removes the lock file too: for an instance that cannot run
    // at all, which should leave nothing behind. Any other launch could only
    // fail the same way, so the lock's file may go with it.
    void abandon();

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
    // or those an instance did not take before it quit).
    std::vector<Url> urls;
    // One per file of the request, in order: what the running instance made
    // of it (platform::kOpened, or why it did not open), or kLeftToUs for the
    // files in `urls`.
    static constexpr int kLeftToUs = -1000;
    std::vector<int> results;
    // Filled in by the launch: how the user named each file of `urls`, and
    // whether an instance already reported one of the launch's files as not
    // opened.
    std::vector<std::string> names;
    bool failedElsewhere = false;
};

// Becomes the instance for `paths`, or hands `request` to the running one and
// waits for its receipt, which comes once the instance has opened the files
// (or found that they do not open) and is still running. An instance that
// has taken the request is waited for as long as it keeps the connection
// open. One that holds the lock but takes nothing for several seconds is
// given up on (Alone), its request withdrawn so that it never opens the
// files as well; one whose answers cannot be read is asked again, less and
// less often, and then given up on the same way. One that quits before its
// receipt leaves the files to this launch, which then becomes the next
// instance.
ClaimResult claimOrForward(const ChannelPaths& paths, const LaunchRequest& request);

} // namespace zarvel::platform
