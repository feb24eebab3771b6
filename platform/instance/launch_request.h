#pragma once

#include "platform/system/url.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvel::platform {

// What a later launch hands to the running instance: the files to open, in
// order, as absolute paths, and the desktop's startup-notification or
// activation token so the instance may take the focus for them.
struct LaunchRequest {
    std::string activationToken;
    std::vector<Url> urls;
    friend bool operator==(const LaunchRequest&, const LaunchRequest&) = default;
};

// The instance reads no more than this from one launch.
inline constexpr size_t kMaxLaunchMessage = 4 * 1024 * 1024;

// The request on the wire: NUL-terminated records, first the format's name,
// then at most one token record ("T" + token) and one record per file
// ("F" + absolute path). Paths are bytes; only NUL cannot occur in them.
std::string encodeLaunchRequest(const LaunchRequest& request);

// nullopt when the message is not exactly such a sequence: unknown or
// repeated records, a relative path, a missing final NUL, or over the size
// limit.
std::optional<LaunchRequest> decodeLaunchRequest(std::string_view message);

// Splits a request whose message would pass the size limit into several, in
// order, each within it; the token goes with the last. A file whose own
// record passes the limit is left out (no file name is that long).
std::vector<LaunchRequest> splitLaunchRequest(const LaunchRequest& request);

} // namespace zarvel::platform
