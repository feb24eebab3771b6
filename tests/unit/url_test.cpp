// Paths as the desktop hands them over, and their standard form.
#include "platform/system/url.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace zarvel {
namespace {

namespace fs = std::filesystem;

std::string currentDirectory()
{
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? cwd : "";
}

TEST(Url, StandardFormResolvesDotsAndMakesRelativePathsAbsolute)
{
    const std::string cwd = currentDirectory();
    ASSERT_FALSE(cwd.empty());
    struct Case { const char* given; std::string expected; };
    const Case cases[] = {
        {"/a/./b/../c.gif", "/a/c.gif"},
        {"/a//b/c.gif", "/a/b/c.gif"},
        {"/a/b/", "/a/b"},
        {"/../x.gif", "/x.gif"},
        {"/", "/"},
        {"/..", "/"},
        {"cat.gif", cwd + "/cat.gif"},
        {"sub/../cat.gif", cwd + "/cat.gif"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Url(c.given).standardized().path(), c.expected) << c.given;
}

// A tree of real folders and symbolic links; ".." after a link must leave the
// link's target, as the kernel does, while links elsewhere stay as written.
class UrlLinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zarvel-url.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // The temporary folder itself may sit behind a link (a /tmp that is
        // one); the expectations are in its physical form.
        root = fs::canonical(pattern).string();
        fs::create_directories(root + "/real/sub/deep");
        fs::create_symlink("real/sub", root + "/link");               // relative target
        fs::create_symlink(root + "/real/sub/deep", root + "/abs");    // absolute target
        fs::create_symlink("link", root + "/chain");                  // a link to a link
        fs::create_symlink("real/sub/deep/../..", root + "/dotted");  // ".." inside the target
        fs::create_symlink("loop", root + "/loop");                   // never resolves
        std::ofstream(root + "/real/a.gif") << "GIF89a";
    }
    void TearDown() override { fs::remove_all(root); }

    std::string root;
};

TEST_F(UrlLinks, DotDotAfterALinkLeavesItsTarget)
{
    struct Case { std::string given; std::string expected; };
    const Case cases[] = {
        {root + "/link/../a.gif", root + "/real/a.gif"},
        {root + "/abs/../../a.gif", root + "/real/a.gif"},
        {root + "/chain/../a.gif", root + "/real/a.gif"},
        {root + "/dotted/sub/../a.gif", root + "/dotted/a.gif"},
        {root + "/dotted/..", root},
        // No ".." after a link: links are kept as written.
        {root + "/link/a.gif", root + "/link/a.gif"},
        {root + "/link/deep/./x.gif", root + "/link/deep/x.gif"},
        // ".." after a real folder reached through a link: the link stays.
        {root + "/link/deep/../x.gif", root + "/link/x.gif"},
        // Nothing there, or a loop: the last component is dropped as written.
        {root + "/missing/../real/a.gif", root + "/real/a.gif"},
        {root + "/loop/../real/a.gif", root + "/real/a.gif"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Url(c.given).standardized().path(), c.expected) << c.given;
}

TEST_F(UrlLinks, RelativePathsResolveAgainstTheCurrentFolder)
{
    const std::string before = currentDirectory();
    ASSERT_EQ(chdir(root.c_str()), 0);
    const std::string resolved = Url("link/../a.gif").standardized().path();
    ASSERT_EQ(chdir(before.c_str()), 0);
    EXPECT_EQ(resolved, root + "/real/a.gif");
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

TEST(Url, ArgumentsArePathsOrLocalFileUrisTakenByteForByte)
{
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    struct Case { std::string given; std::string expected; };
    const Case cases[] = {
        {"/tmp/a.gif", "/tmp/a.gif"},
        {"rel.gif", "rel.gif"},
        {"caf\xe9.gif", "caf\xe9.gif"},           // not UTF-8: kept as bytes
        {"-reverse", "-reverse"},
        {"file:///tmp/with%20space.gif", "/tmp/with space.gif"},
        {"file:///tmp/caf%E9.gif", "/tmp/caf\xe9.gif"},
        {"file:///tmp/caf%c3%a9.gif", "/tmp/caf\xc3\xa9.gif"},
        {"file://localhost/tmp/a.gif", "/tmp/a.gif"},
        {"file://" + std::string(host) + "/tmp/a.gif", "/tmp/a.gif"},
        {"file:/tmp/a.gif", "/tmp/a.gif"},
        {"file:///tmp/a%23b.gif#frag", "/tmp/a#b.gif"},
        // Not a local file: nothing.
        {"https://example.invalid/b.gif", ""},
        {"sftp://host/b.gif", ""},
        {"file://otherhost.invalid/tmp/a.gif", ""},
        {"file:///tmp/a%00.gif", ""},
        {"file:///tmp/a%2.gif", ""},
        {"file:relative.gif", ""},
    };
    for (const Case& c : cases) {
        const Url url = Url::fromArgument(c.given);
        EXPECT_EQ(url.path(), c.expected) << c.given;
        // What names no local file keeps its text for messages.
        EXPECT_EQ(url.namesNoLocalFile(), c.expected.empty()) << c.given;
        EXPECT_EQ(url.name(), c.expected.empty() ? c.given : c.expected) << c.given;
    }
}

} // namespace
} // namespace zarvel
