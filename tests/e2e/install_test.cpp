// Installing Zarvel as a desktop application, from this build: what lands
// where, that the desktop entry, the software-centre metadata and the manual
// page are valid and agree with each other and with the command, and that
// uninstalling leaves nothing behind. The package test installs into the
// system with dpkg, so it runs only as root and only where no Zarvel package
// is installed; it puts back the desktop caches as it found them.
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>

#include <unistd.h>

namespace zarvel::xtest {
namespace {

namespace fs = std::filesystem;

const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Width and height from a PNG's header, or 0 x 0 when it is not one.
std::pair<int, int> pngSize(const fs::path& path)
{
    const std::string bytes = readFile(path);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    const auto be32 = [&](size_t at) {
        return (uint8_t(bytes[at]) << 24) | (uint8_t(bytes[at + 1]) << 16) | (uint8_t(bytes[at + 2]) << 8)
            | uint8_t(bytes[at + 3]);
    };
    return {int(be32(16)), int(be32(20))};
}

// The text of the first element `tag` (with any attributes) in `xml`, or
// "" when there is none; enough for the flat metadata file.
std::string elementText(const std::string& xml, const std::string& tag)
{
    std::smatch match;
    if (std::regex_search(xml, match, std::regex("<" + tag + "(\\s[^>]*)?>([^<]*)</" + tag + ">")))
        return match[2];
    return "";
}

// What a software centre reads: valid by AppStream's own validator, and
// naming the desktop entry installed beside it.
void expectMetainfo(const fs::path& prefix)
{
    const fs::path metainfo = prefix / "share/metainfo" / (ZARVEL_APP_ID ".metainfo.xml");
    ASSERT_TRUE(fs::exists(metainfo)) << metainfo;
    const auto valid = runCommand({"appstreamcli", "validate", "--no-net", metainfo.string()}, 60s);
    EXPECT_TRUE(valid.status.success()) << valid.out << valid.err;
    EXPECT_FALSE(std::regex_search(valid.out + valid.err, std::regex("(^|\n)[EWI]: ")))
        << "remarks from appstreamcli:\n" << valid.out << valid.err;
    const std::string text = readFile(metainfo);
    EXPECT_EQ(elementText(text, "id"), ZARVEL_APP_ID);
    EXPECT_EQ(elementText(text, "launchable"), ZARVEL_APP_ID ".desktop");
    EXPECT_TRUE(fs::exists(prefix / "share/applications" / elementText(text, "launchable")));
    EXPECT_EQ(elementText(text, "mediatype"), "image/gif");
    EXPECT_EQ(elementText(text, "binary"), "zarvel");
    EXPECT_NE(text.find("<content_rating type=\"oars-1.1\""), std::string::npos) << text;
    EXPECT_EQ(elementText(text, "project_license"), "MIT");
    EXPECT_NE(elementText(text, "caption"), "");
    // The screenshot is the one in the source tree, at the size it has.
    const std::string image = elementText(text, "image");
    EXPECT_TRUE(image.ends_with("/docs/screenshot.png")) << image;
    const fs::path shot = fs::path(ZARVEL_SOURCE_DIR) / "docs/screenshot.png";
    EXPECT_LT(fs::file_size(shot), 300u * 1024);
    const auto [width, height] = pngSize(shot);
    EXPECT_NE(text.find("width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\""),
              std::string::npos) << width << " x " << height;
    // Every release says what changed.
    const std::regex release("<release [^>]*>\\s*<description>\\s*<p>[^<]*[a-z][^<]*</p>");
    size_t described = 0, listed = 0;
    for (size_t at = text.find("<release "); at != std::string::npos; at = text.find("<release ", at + 1)) {
        ++listed;
        described += std::regex_search(text.substr(at), release, std::regex_constants::match_continuous) ? 1 : 0;
    }
    EXPECT_GT(listed, 0u) << text;
    EXPECT_EQ(described, listed) << text;
}

// The manual page as `man` shows it at 80 columns, with what groff and man
// warned about.
CommandResult renderManualPage(const fs::path& page)
{
    return runCommand({"man", "--warnings", "-l", page.string()}, 60s,
                      {{"MANWIDTH", "80"}, {"LC_ALL", "C"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}});
}

// Every text that `group` of `pattern` matches in `text`.
std::set<std::string> matchesOf(const std::string& text, const std::regex& pattern, int group)
{
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        found.insert((*it)[group]);
    return found;
}

// The options a text lists, each at the start of an indented line.
std::set<std::string> listedOptions(const std::string& text)
{
    return matchesOf(text, std::regex("(^|\n) +(--?[a-z-]*)( |\n)"), 2);
}

// The exit statuses a text lists, each at the start of an indented line
// before what it means.
std::set<std::string> listedStatuses(const std::string& text)
{
    return matchesOf(text, std::regex("\n +([0-9]+) +[A-Z]"), 1);
}

// The manual page renders without a warning and says what the command
// `zarvel` says: the same synopsis, the same options, its version in the
// footer; and it lists every exit status the command has.
void expectManualPage(const fs::path& page, const fs::path& zarvel)
{
    ASSERT_TRUE(fs::exists(page)) << page;
    const auto shown = renderManualPage(page);
    EXPECT_TRUE(shown.status.success()) << shown.err;
    EXPECT_EQ(shown.err, "") << "warnings from man";

    const auto help = runCommand({zarvel.string(), "--help"});
    ASSERT_TRUE(help.status.success()) << help.err;
    const std::string usage = help.out.substr(0, help.out.find('\n'));
    ASSERT_EQ(usage.rfind("Usage: zarvel ", 0), 0u) << help.out;
    EXPECT_NE(shown.out.find("SYNOPSIS\n       " + usage.substr(std::string("Usage: ").size()) + "\n"),
              std::string::npos)
        << shown.out;

    const size_t options = shown.out.find("\nOPTIONS\n");
    const size_t after = shown.out.find("\nKEYS\n");
    ASSERT_NE(options, std::string::npos) << shown.out;
    ASSERT_NE(after, std::string::npos) << shown.out;
    EXPECT_EQ(listedOptions(shown.out.substr(options, after - options)), listedOptions(help.out)) << help.out;
    EXPECT_EQ(listedOptions(help.out), (std::set<std::string>{"--help", "--version", "--"}));
    // The page's footer names the version the command gives.
    const auto version = runCommand({zarvel.string(), "--version"});
    const std::string versionLine = version.out.substr(0, version.out.find('\n'));
    const std::string footer = shown.out.substr(shown.out.rfind("\n", shown.out.size() - 2));
    EXPECT_NE(footer.find(versionLine), std::string::npos) << versionLine << "\n" << footer;

    const size_t statuses = shown.out.find("\nEXIT STATUS\n");
    ASSERT_NE(statuses, std::string::npos) << shown.out;
    EXPECT_EQ(listedStatuses(shown.out.substr(statuses)), (std::set<std::string>{"0", "1", "2"}));
}

// Everything a desktop needs to list Zarvel and offer it for GIF files.
void expectDesktopFiles(const fs::path& prefix)
{
    EXPECT_EQ(access((prefix / "bin/zarvel").c_str(), X_OK), 0);
    const fs::path entry = prefix / "share/applications" / (ZARVEL_APP_ID ".desktop");
    const auto valid = runCommand({"desktop-file-validate", entry.string()});
    EXPECT_TRUE(valid.status.success()) << valid.out << valid.err;
    EXPECT_EQ(valid.out + valid.err, "") << "warnings from desktop-file-validate";
    const std::string text = readFile(entry);
    EXPECT_NE(text.find("\nMimeType=image/gif;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=zarvel -- %F\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=zarvel\n"), std::string::npos) << text;
    EXPECT_EQ(readFile(prefix / "share/icons/hicolor/scalable/apps/zarvel.svg").rfind("<?xml", 0), 0u);
    for (int size : kIconSizes) {
        const std::string dir = std::to_string(size) + "x" + std::to_string(size);
        EXPECT_EQ(pngSize(prefix / "share/icons/hicolor" / dir / "apps/zarvel.png"), std::make_pair(size, size))
            << dir;
    }
    expectMetainfo(prefix);
    expectManualPage(prefix / "share/man/man1/zarvel.1.gz", prefix / "bin/zarvel");
}

std::vector<std::string> filesUnder(const fs::path& root)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        found.push_back(entry.path().string());
    return found;
}

TEST(Install, PutsEverythingAtTheFreedesktopPlacesAndUninstallTakesItAllBack)
{
    char pattern[] = "/tmp/zarvel-prefix.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path prefix = pattern;
    const auto install = runCommand({"cmake", "--install", ZARVEL_BINARY_DIR, "--prefix", prefix.string()}, 120s);
    ASSERT_TRUE(install.status.success()) << install.out << install.err;
    expectDesktopFiles(prefix);
    const auto version = runCommand({(prefix / "bin/zarvel").string(), "--version"});
    EXPECT_TRUE(version.status.success());
    EXPECT_EQ(version.out.rfind("zarvel ", 0), 0u);

    // A second install over the first changes nothing for uninstalling.
    ASSERT_TRUE(runCommand({"cmake", "--install", ZARVEL_BINARY_DIR, "--prefix", prefix.string()}, 120s)
                    .status.success());
    const auto uninstall = runCommand({"cmake", "--build", ZARVEL_BINARY_DIR, "--target", "uninstall"}, 120s);
    EXPECT_TRUE(uninstall.status.success()) << uninstall.out << uninstall.err;
    EXPECT_EQ(filesUnder(prefix), std::vector<std::string>{});
    fs::remove_all(prefix);
}

// Builds the .deb of this build into `work` with cpack, as a packager would;
// its path, or an empty one after a failure the test has been told of.
fs::path buildPackage(const fs::path& work)
{
    const auto pack = runCommand({"cpack", "--config", ZARVEL_BINARY_DIR "/CPackConfig.cmake", "-B", work.string()},
                                 600s);
    EXPECT_TRUE(pack.status.success()) << pack.out << pack.err;
    for (const auto& entry : fs::directory_iterator(work))
        if (entry.path().extension() == ".deb")
            return entry.path();
    ADD_FAILURE() << "cpack wrote no .deb\n" << pack.out << pack.err;
    return {};
}

// Read from the source tree, as `man -l desktop/zarvel.1` shows it.
TEST(Install, TheManualPageReadFromTheSourceTreeAgreesWithTheCommand)
{
    expectManualPage(fs::path(ZARVEL_SOURCE_DIR) / "desktop/zarvel.1", fs::path(ZARVEL_BINARY_DIR) / "zarvel");
}

// The Install section's configure, as a packager runs it: it builds the
// viewer and its desktop files, and looks for none of the libraries only
// tests and benchmarks need (GoogleTest, giflib, Google Benchmark).
TEST(Install, APlainConfigureBuildsTheViewerAlone)
{
    char pattern[] = "/tmp/zarvel-plain.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path build = pattern;
    const auto configure = runCommand({"cmake", "-S", ZARVEL_SOURCE_DIR, "-B", build.string(),
                                       "-DCMAKE_BUILD_TYPE=Release"}, 120s);
    ASSERT_TRUE(configure.status.success()) << configure.out << configure.err;
    const std::string cache = readFile(build / "CMakeCache.txt");
    for (const char* looked : {"GTest_DIR", "GIF_LIBRARY", "benchmark_DIR"})
        EXPECT_EQ(cache.find(std::string("\n") + looked), std::string::npos) << looked << " was looked for";
    const auto targets = runCommand({"cmake", "--build", build.string(), "--target", "help"}, 60s);
    ASSERT_TRUE(targets.status.success()) << targets.err;
    EXPECT_TRUE(std::regex_search(targets.out, std::regex("\\.\\.\\. zarvel\n"))) << targets.out;
    for (const char* absent : {"zarvel_unit_tests", "zarvel_e2e_tests", "decode_bench"})
        EXPECT_EQ(targets.out.find(absent), std::string::npos) << absent << " is built\n" << targets.out;
    fs::remove_all(build);
}

TEST(Install, TheDebianPackageHasNoLintianErrors)
{
    char pattern[] = "/tmp/zarvel-lintian.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path work = pattern;
    const fs::path deb = buildPackage(work);
    ASSERT_FALSE(deb.empty());
    // Errors fail the check; warnings are shown for whoever reads the log.
    const auto lint = runCommand({"lintian", "--fail-on", "error", "--tag-display-limit", "0", deb.string()}, 600s);
    EXPECT_TRUE(lint.status.success()) << lint.out << lint.err;
    EXPECT_FALSE(std::regex_search(lint.out, std::regex("(^|\n)E: "))) << lint.out;
    std::cout << lint.out;
    fs::remove_all(work);
}

TEST(Install, TheDebianPackageInstallsAndRemovesCleanly)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "installing a package needs root";
    if (runCommand({"dpkg-query", "-W", "zarvel"}).status.success() || fs::exists("/usr/bin/zarvel"))
        GTEST_SKIP() << "a Zarvel is installed on this machine already; leaving it alone";

    char pattern[] = "/tmp/zarvel-deb.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path work = pattern;
    const fs::path deb = buildPackage(work);
    ASSERT_FALSE(deb.empty());

    // The caches dpkg's triggers will touch, as they are now.
    const fs::path caches[] = {"/usr/share/applications/mimeinfo.cache", "/usr/share/icons/hicolor/icon-theme.cache"};
    std::vector<bool> existed;
    for (const auto& cache : caches)
        existed.push_back(fs::exists(cache));

    const auto install = runCommand({"dpkg", "-i", deb.string()}, 300s);
    EXPECT_TRUE(install.status.success()) << install.out << install.err;
    if (install.status.success()) {
        expectDesktopFiles("/usr");
        if (fs::exists(caches[0])) {
            EXPECT_NE(readFile(caches[0]).find(ZARVEL_APP_ID ".desktop"), std::string::npos)
                << "image/gif is not associated with Zarvel";
        }
    }
    const auto listed = runCommand({"dpkg-query", "-L", "zarvel"});
    const auto remove = runCommand({"dpkg", "--purge", "zarvel"}, 300s);
    EXPECT_TRUE(remove.status.success()) << remove.out << remove.err;
    EXPECT_FALSE(runCommand({"dpkg-query", "-W", "zarvel"}).status.success());
    std::istringstream paths(listed.out);
    for (std::string path; std::getline(paths, path);) {
        if (!fs::is_directory(path)) {
            EXPECT_FALSE(fs::exists(path)) << path << " stayed after removal";
        }
    }
    if (fs::exists(caches[0])) {
        EXPECT_EQ(readFile(caches[0]).find(ZARVEL_APP_ID ".desktop"), std::string::npos);
    }
    for (size_t i = 0; i < std::size(caches); ++i)
        if (!existed[i])
            fs::remove(caches[i]);
    fs::remove_all(work);
}

} // namespace
} // namespace zarvel::xtest
