// What the command line asks for: options, files and the end of options.
#include "platform/instance/command_line.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace zarvel::platform {
namespace {

using Action = CommandLine::Action;

CommandLine parse(std::vector<const char*> arguments)
{
    // The parser expects the program's name first, as main receives it. The vector is a copy, so
    // the caller's list stays as it was for the failure messages.
    arguments.insert(arguments.begin(), "zarvel");
    return parseCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

std::vector<std::string> paths(const CommandLine& line)
{
    // A location that names no local file gives an empty string here, which keeps the positions in
    // step with the arguments.
    std::vector<std::string> result;
    for (const Url& url : line.urls)
        result.push_back(url.path());
    return result;
}

TEST(CommandLine, OptionsAndWhatFollowsThem)
{
    struct Case {
        std::vector<const char*> arguments;
        Action action;
        // Empty unless the action is BadOption; otherwise the argument exactly as written,
        // including any "=x".
        std::string badOption;
    };
    // The first option met decides: "--version" before "--help" gives Version, and "-x" before
    // "--help" is already a bad option. A file before an option does not stop the search, but "--"
    // does.
    const Case cases[] = {
        {{}, Action::Open, ""},
        {{"--help"}, Action::Help, ""},
        {{"/a.gif", "--version"}, Action::Version, ""},
        {{"--version", "--help"}, Action::Version, ""},
        {{"-style", "/plain.gif"}, Action::BadOption, "-style"},
        {{"-reverse"}, Action::BadOption, "-reverse"},
        {{"--help=x"}, Action::BadOption, "--help=x"},
        {{"-x", "--help"}, Action::BadOption, "-x"},
        {{"--", "--help"}, Action::Open, ""},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.action, c.action) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(line.badOption, c.badOption) << ::testing::PrintToString(c.arguments);
    }
}

TEST(CommandLine, EveryOtherArgumentIsAFileInOrderMadeAbsolute)
{
    // Relative names are resolved against the directory the test happens to run in, so the
    // expected paths are built from it.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string here = cwd;
    // Ten arguments give nine files: the first "--" ends the options and is dropped, the second is
    // a file of that name. A lone "-" is a file too, even before the end of options.
    const CommandLine line =
        parse({"/tmp/b.gif", "caf\xe9.gif", "-", "file:///tmp/x%20y.gif", "https://host/c.gif", "--",
               "-reverse", "--", "--help", "sub/../d.gif"});
    EXPECT_EQ(line.action, Action::Open);
    // A location that is no local file stays in its place, to fail there.
    const std::vector<std::string> expected = {
        "/tmp/b.gif",       here + "/caf\xe9.gif", here + "/-",      "/tmp/x y.gif", "",
        here + "/-reverse", here + "/--",         here + "/--help", here + "/sub/../d.gif",
    };
    // Made absolute is not tidied: "sub/../d.gif" keeps its "..".
    EXPECT_EQ(paths(line), expected);
    // Stops the test on a wrong count, since the next check indexes the list.
    ASSERT_EQ(line.urls.size(), expected.size());
    EXPECT_TRUE(line.urls[4].namesNoLocalFile());
    // Messages name each file as it was written.
    const std::vector<std::string> names = {"/tmp/b.gif", "caf\xe9.gif", "-", "file:///tmp/x%20y.gif",
                                            "https://host/c.gif", "-reverse", "--", "--help", "sub/../d.gif"};
    EXPECT_EQ(line.names, names);
}

} // namespace
} // namespace zarvel::platform
