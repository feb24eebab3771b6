// Paths as the desktop hands them over, and their standard form.
#include "platform/application.h"
#include "platform/url.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <unistd.h>

namespace zarvel {
namespace {

TEST(Url, StandardFormResolvesDotsLexicallyAndMakesRelativePathsAbsolute)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    struct Case { const char* given; std::string expected; };
    const Case cases[] = {
        {"/a/./b/../c.gif", "/a/c.gif"},
        {"/a//b/c.gif", "/a/b/c.gif"},
        {"/a/b/", "/a/b"},
        {"/../x.gif", "/x.gif"},
        {"cat.gif", std::string(cwd) + "/cat.gif"},
        {"sub/../cat.gif", std::string(cwd) + "/cat.gif"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Url(c.given).standardized().path(), c.expected) << c.given;
}

TEST(Url, NameFolderAndExtension)
{
    const Url url("/home/u/Pictures/cat.anim.GIF");
    EXPECT_EQ(url.lastPathComponent(), "cat.anim.GIF");
    EXPECT_EQ(url.deletingLastPathComponent(), Url("/home/u/Pictures"));
    EXPECT_EQ(url.pathExtension(), "GIF");
    EXPECT_EQ(Url("/home/u/gif").pathExtension(), "");
    EXPECT_EQ(Url("/home/u/.gif").pathExtension(), "");
    EXPECT_EQ(Url("/cat.gif").deletingLastPathComponent(), Url("/"));
}

TEST(Url, ArgumentsArePathsOrFileUrisAndNothingElse)
{
    const QStringList arguments = {"zarvel", "/tmp/a.gif", "file:///tmp/with%20space.gif",
                                   "https://example.invalid/b.gif", "rel.gif"};
    const std::vector<Url> urls = platform::urlsFromArguments(arguments);
    ASSERT_EQ(urls.size(), 3u);
    EXPECT_EQ(urls[0].path(), "/tmp/a.gif");
    EXPECT_EQ(urls[1].path(), "/tmp/with space.gif");
    EXPECT_EQ(urls[2].path(), "rel.gif");
}

} // namespace
} // namespace zarvel
