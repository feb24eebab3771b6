// The message a later launch sends to the running instance.
#include "platform/instance/launch_request.h"

#include <gtest/gtest.h>

namespace zarvel::platform {
namespace {

using namespace std::string_literals;

TEST(LaunchRequest, RoundTripsTokenAndPathsAsBytes)
{
    const LaunchRequest cases[] = {
        {},
        {"host-1234-0-zarvel_TIME5678", {}},
        {"", {Url("/a.gif"), Url("/caf\xe9.gif"), Url("/line\nbreak and space.gif"), Url("/a.gif")}},
        {"t", {Url("/x/y.gif")}},
    };
    for (const LaunchRequest& request : cases) {
        const auto decoded = decodeLaunchRequest(encodeLaunchRequest(request));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, request);
    }
}

TEST(LaunchRequest, MalformedMessagesAreRefused)
{
    const std::string good = encodeLaunchRequest({"tok", {Url("/a.gif")}});
    const std::string cases[] = {
        ""s,
        "zarvel-open/1"s,                          // no final NUL
        "zarvel-open/2\0"s,                        // another format
        "zarvel-open/1\0F/a.gif"s,                 // record cut short
        "zarvel-open/1\0Frelative.gif\0"s,         // not absolute
        "zarvel-open/1\0F\0"s,                     // empty path
        "zarvel-open/1\0\0"s,                      // empty record
        "zarvel-open/1\0X/a.gif\0"s,               // unknown record
        "zarvel-open/1\0Ta\0Tb\0"s,                // two tokens
        "zarvel-open/1\0F/a.gif\0Ta\0"s,           // token after the files
        "zarvel-open/1\0T\0"s,                     // empty token
        good.substr(0, good.size() - 1),
        good + "\0"s,
    };
    for (const std::string& message : cases)
        EXPECT_FALSE(decodeLaunchRequest(message)) << ::testing::PrintToString(message);
}

TEST(LaunchRequest, OverTheLimitIsRefusedAndLongRequestsAreSplitInOrder)
{
    // 3,000 paths of 2,000 bytes: about 6 MB, over the 4 MiB limit.
    LaunchRequest request{"token", {}};
    for (int i = 0; i < 3000; ++i)
        request.urls.emplace_back("/" + std::to_string(i) + std::string(1994, 'x') + ".gif");
    EXPECT_FALSE(decodeLaunchRequest(encodeLaunchRequest(request)));

    const std::vector<LaunchRequest> parts = splitLaunchRequest(request);
    ASSERT_EQ(parts.size(), 2u);
    std::vector<Url> joined;
    for (const LaunchRequest& part : parts) {
        const std::string message = encodeLaunchRequest(part);
        EXPECT_LE(message.size(), kMaxLaunchMessage);
        ASSERT_TRUE(decodeLaunchRequest(message));
        joined.insert(joined.end(), part.urls.begin(), part.urls.end());
    }
    EXPECT_EQ(joined, request.urls);
    EXPECT_EQ(parts[0].activationToken, "");
    EXPECT_EQ(parts[1].activationToken, "token");

    const LaunchRequest small{"t", {Url("/a.gif")}};
    EXPECT_EQ(splitLaunchRequest(small), std::vector<LaunchRequest>{small});
}

} // namespace
} // namespace zarvel::platform
