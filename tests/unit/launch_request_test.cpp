// The message a later launch sends to the running instance.
#include "platform/instance/launch_request.h"
#include "platform/system/open_failure.h"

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
        // Locations that are no local file travel as given, to fail in the instance.
        {"", {Url("/a.gif"), Url::elsewhere("file://otherhost/tmp/a.gif"), Url::elsewhere("https://h/b.gif")}},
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
        "zarvel-open/1\0R\0"s,                     // empty location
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

TEST(LaunchReceipt, NamesTheFilesThatDidNotOpenAndNoOthers)
{
    const std::vector<std::vector<int>> cases = {
        {},
        {0, 0, 0},
        {2},
        {0, kNotAGif, 0, 13, kNotALocalFile},
        // The highest errno and a reason of our own yet to come.
        {4095, -999},
        std::vector<int>(1000, 24),
    };
    for (const auto& results : cases) {
        const std::string receipt = encodeReceipt(results);
        EXPECT_LE(receipt.size(), maxReceiptSize(results.size()));
        EXPECT_EQ(decodeReceipt(receipt, results.size()), results) << ::testing::PrintToString(receipt);
    }
    // All well: what an instance always answered, a lone newline.
    EXPECT_EQ(encodeReceipt({0, 0}), "\n");
}

TEST(LaunchReceipt, MalformedReceiptsAreRefused)
{
    const std::string cases[] = {
        "",            // nothing: the instance went away
        "1 2\n",       // no final empty line
        "3 2\n\n",     // index past the request's files
        "1 0\n\n",     // a file that opened is not listed
        "1\n\n",       // no reason
        "x 2\n\n",
        "1 2 3\n\n",
        "-1 2\n\n",
        "\n\n",        // something after the end
        "1 2\n\n1 2\n\n",
        // Reasons no instance gives; the launch's own marker among them.
        "0 -1000\n\n",
        "0 4096\n\n",
        "0 -2147483648\n\n",
        std::string(maxReceiptSize(3) + 1, '\n'),
    };
    for (const std::string& receipt : cases)
        EXPECT_FALSE(decodeReceipt(receipt, 3)) << ::testing::PrintToString(receipt);
}

} // namespace
} // namespace zarvel::platform
