/*
 * Turns launch requests and receipts into bytes and back. Both decoders are strict: the first
 * deviation rejects the whole message, so a caller gets either a complete result or nullopt, never
 * a part. Requests are cut at NUL bytes and receipts at newlines. Splitting counts the same header
 * and record overhead that encoding writes, so a change to the format has to be made in both.
 */
#include "platform/instance/launch_request.h"

#include <charconv>

namespace zarvel::platform {

namespace {

constexpr std::string_view kFormat = "zarvel-open/1";

// Adds two bytes to the value, its tag and its NUL. A NUL inside the value would make the decoder
// see two records.
void addRecord(std::string& message, char tag, std::string_view value)
{
    message += tag;
    message += value;
    message += '\0';
}

size_t headerSize(const std::string& token)
{
    // The format name's 13 bytes and its NUL make 14; a token of 10 bytes adds 12, for 26.
    return kFormat.size() + 1 + (token.empty() ? 0 : token.size() + 2);
}

// Why a file did not open, as an instance can say it: an errno value (the
// kernel's are below 4096) or one of our own, small negative numbers. Any
// other number is no reason, and a receipt carrying one is not believed.
bool isFailureReason(int reason)
{
    return (reason > 0 && reason < 4096) || (reason < 0 && reason > -1000);
}

} // namespace

std::string encodeLaunchRequest(const LaunchRequest& request)
{
    std::string message(kFormat);
    message += '\0';
    if (!request.activationToken.empty())
        addRecord(message, 'T', request.activationToken);
    for (const Url& url : request.urls) {
        if (url.namesNoLocalFile())
            addRecord(message, 'R', url.name());
        else
            addRecord(message, 'F', url.path());
    }
    return message;
}

std::optional<LaunchRequest> decodeLaunchRequest(std::string_view message)
{
    if (message.size() > kMaxLaunchMessage || message.empty() || message.back() != '\0')
        return std::nullopt;
    LaunchRequest request;
    bool first = true;
    bool tokenSeen = false;
    while (!message.empty()) {
        // The final NUL was checked above and each pass cuts just past one, so this search always
        // finds an end.
        const size_t end = message.find('\0');
        const std::string_view record = message.substr(0, end);
        message.remove_prefix(end + 1);
        if (first) {
            if (record != kFormat)
                return std::nullopt;
            first = false;
            continue;
        }
        if (record.empty())
            return std::nullopt;
        const std::string_view value = record.substr(1);
        switch (record.front()) {
        case 'T':
            // A token is accepted once and only ahead of the files, the order encodeLaunchRequest
            // writes.
            if (tokenSeen || !request.urls.empty() || value.empty())
                return std::nullopt;
            tokenSeen = true;
            request.activationToken = std::string(value);
            break;
        case 'F':
            if (value.empty() || value.front() != '/')
                return std::nullopt;
            request.urls.emplace_back(std::string(value));
            break;
        case 'R':
            if (value.empty())
                return std::nullopt;
            request.urls.push_back(Url::elsewhere(std::string(value)));
            break;
        default:
            return std::nullopt;
        }
    }
    if (first)
        return std::nullopt;
    return request;
}

std::string encodeReceipt(const std::vector<int>& results)
{
    std::string receipt;
    // Results {0, 2, 0} give "1 2\n\n"; when every result is 0, the receipt is a single newline.
    for (size_t i = 0; i < results.size(); ++i)
        if (results[i] != 0)
            receipt += std::to_string(i) + ' ' + std::to_string(results[i]) + '\n';
    receipt += '\n';
    return receipt;
}

size_t maxReceiptSize(size_t fileCount)
{
    // Index and reason each fit in 11 characters, with a space and a newline.
    return fileCount * 24 + 1;
}

std::optional<std::vector<int>> decodeReceipt(std::string_view receipt, size_t fileCount)
{
    if (receipt.size() > maxReceiptSize(fileCount) || receipt.empty() || receipt.back() != '\n')
        return std::nullopt;
    // Files the receipt does not mention keep 0, the value encodeReceipt leaves out.
    std::vector<int> results(fileCount, 0);
    for (;;) {
        const size_t end = receipt.find('\n');
        // A receipt cut short before its empty line, such as "1 2\n", passes the check on its last
        // byte but runs out here.
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view line = receipt.substr(0, end);
        receipt.remove_prefix(end + 1);
        if (line.empty())
            break;
        size_t index = 0;
        int reason = 0;
        const char* const last = line.data() + line.size();
        const auto [afterIndex, indexError] = std::from_chars(line.data(), last, index);
        // The test against last comes before the dereference: a line of digits alone, such as
        // "12", ends where the space should be.
        if (indexError != std::errc() || afterIndex == last || *afterIndex != ' ' || index >= fileCount)
            return std::nullopt;
        const auto [afterReason, reasonError] = std::from_chars(afterIndex + 1, last, reason);
        // The reason must fill the rest of the line, so "1 2x" is refused, and so is "1 0", as 0
        // is no failure.
        if (reasonError != std::errc() || afterReason != last || !isFailureReason(reason))
            return std::nullopt;
        results[index] = reason;
    }
    // The empty line ends it.
    if (!receipt.empty())
        return std::nullopt;
    return results;
}

std::vector<LaunchRequest> splitLaunchRequest(const LaunchRequest& request)
{
    std::vector<LaunchRequest> parts;
    // Every part leaves room for the token, though only the last carries it: which part is last is
    // not known until the loop ends.
    const size_t room = kMaxLaunchMessage - headerSize(request.activationToken);
    size_t used = 0;
    for (const Url& url : request.urls) {
        const size_t record = url.name().size() + 2;
        if (record > room)
            continue;
        // With records of 1.5 MiB each, two fit in the first part (3 MiB) and the third, which
        // would make 4.5 MiB, starts a new one.
        if (parts.empty() || used + record > room) {
            parts.emplace_back();
            used = 0;
        }
        parts.back().urls.push_back(url);
        used += record;
    }
    // A request without files still yields one part, so its token is delivered.
    if (parts.empty())
        parts.emplace_back();
    parts.back().activationToken = request.activationToken;
    return parts;
}

} // namespace zarvel::platform
