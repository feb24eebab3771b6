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
// ("F" + absolute path, or "R" + the location as given for one that is no
// local file, so that it fails where files are opened). Paths are bytes;
// only NUL cannot occur in them.
std::string encodeLaunchRequest(const LaunchRequest& request);

// nullopt when the message is not exactly such a sequence: unknown or
// repeated records, a relative path, a missing final NUL, or over the size
// limit.
std::optional<LaunchRequest> decodeLaunchRequest(std::string_view message);

// The instance's answer, once it has opened a request's files: a line
// "<index> <reason>\n" for each file that did not open (index into the
// request's files, reason as in platform/system/open_failure.h), then an
// empty line. Before it, one "." tells the launch that the instance has
// taken the request; a launch reads any number of them.
std::string encodeReceipt(const std::vector<int>& results);
inline constexpr char kReceiptWorking = '.';

// A launch reads no more than this from the instance for a request of
// `fileCount` files.
size_t maxReceiptSize(size_t fileCount);

// What a complete receipt (the working bytes removed, the final empty line
// included) says of each of `fileCount` files; nullopt when it is malformed
// or gives a reason no instance gives.
std::optional<std::vector<int>> decodeReceipt(std::string_view receipt, size_t fileCount);

// Splits a request whose message would pass the size limit into several, in
// order, each within it; the token goes with the last. A file whose own
// record passes the limit is left out (no file name is that long).
std::vector<LaunchRequest> splitLaunchRequest(const LaunchRequest& request);

} // namespace zarvel::platform
