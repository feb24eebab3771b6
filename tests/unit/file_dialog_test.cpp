// The file chooser's answers become file paths byte for byte.
#include "platform/x11/file_dialog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace zarvel::platform {
namespace {

// Passes URLs to chosenFiles and compares the paths that come back as bytes, never as decoded
// text. The table covers one URL at a time, with web and null URLs dropped from the answer; the
// second test writes a real file and opens it through the returned path.
TEST(ChosenFiles, PathsKeepTheirBytes)
{
    struct Case {
        QUrl url;
        std::string path; // empty: left out
    };
    const Case cases[] = {
        // A native chooser's URI for a Latin-1 name: its text form would read
        // "caf\uFFFD.gif" and name no file.
        {QUrl(QStringLiteral("file:///tmp/caf%E9.gif")), "/tmp/caf\xe9.gif"},
        {QUrl::fromLocalFile(QString::fromUtf8("/tmp/\xc3\xa9t\xc3\xa9 #1%.gif")), "/tmp/\xc3\xa9t\xc3\xa9 #1%.gif"},
        {QUrl::fromLocalFile(QStringLiteral("/home/u/a?b.gif")), "/home/u/a?b.gif"},
        {QUrl(QStringLiteral("https://example.com/a.gif")), ""},
        {QUrl(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toEncoded().toStdString());
        const std::vector<Url> chosen = chosenFiles({c.url});
        if (c.path.empty()) {
            EXPECT_TRUE(chosen.empty());
            continue;
        }
        ASSERT_EQ(chosen.size(), 1u);
        EXPECT_EQ(chosen[0].path(), c.path);
    }
}

TEST(ChosenFiles, ANameThatIsNotTextOpensInTheChoosersOrder)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zarvel-chooser-test";
    std::filesystem::create_directories(folder);
    // A lone 0xE9 byte is not valid UTF-8, so this name survives only if nobody converts it to
    // text on the way.
    const std::string latin1 = (folder / "caf\xe9.gif").string();
    std::ofstream(latin1) << "GIF89a";
    // Built by hand because fromLocalFile would encode the letter as UTF-8, %C3%A9, and name
    // another file. Slashes are exempt from the encoding so the folder stays a path.
    const QUrl uri(QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(folder.string().c_str()), "/"))
                   + QStringLiteral("/caf%E9.gif"));
    const std::vector<Url> chosen = chosenFiles({uri, QUrl::fromLocalFile(QStringLiteral("/b.gif"))});
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[1].path(), "/b.gif");
    // fopen uses the bytes as given, so it finds the file only if 0xE9 came through unchanged.
    std::FILE* file = std::fopen(chosen[0].path().c_str(), "rb");
    EXPECT_NE(file, nullptr) << chosen[0].path();
    if (file)
        std::fclose(file);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace zarvel::platform
