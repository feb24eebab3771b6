#include "platform/instance/launch_request.h"

namespace zarvel::platform {

namespace {

constexpr std::string_view kFormat = "zarvel-open/1";

void addRecord(std::string& message, char tag, std::string_view value)
{
    message += tag;
    message += value;
    message += '\0';
}

size_t headerSize(const std::string& token)
{
    return kFormat.size() + 1 + (token.empty() ? 0 : token.size() + 2);
}

} // namespace

std::string encodeLaunchRequest(const LaunchRequest& request)
{
    std::string message(kFormat);
    message += '\0';
    if (!request.activationToken.empty())
        addRecord(message, 'T', request.activationToken);
    for (const Url& url : request.urls)
        addRecord(message, 'F', url.path());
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
        default:
            return std::nullopt;
        }
    }
    if (first)
        return std::nullopt;
    return request;
}

std::vector<LaunchRequest> splitLaunchRequest(const LaunchRequest& request)
{
    std::vector<LaunchRequest> parts;
    const size_t room = kMaxLaunchMessage - headerSize(request.activationToken);
    size_t used = 0;
    for (const Url& url : request.urls) {
        const size_t record = url.path().size() + 2;
        if (record > room)
            continue;
        if (parts.empty() || used + record > room) {
            parts.emplace_back();
            used = 0;
        }
        parts.back().urls.push_back(url);
        used += record;
    }
    if (parts.empty())
        parts.emplace_back();
    parts.back().activationToken = request.activationToken;
    return parts;
}

} // namespace zarvel::platform
