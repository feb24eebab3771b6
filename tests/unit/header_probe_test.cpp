/*
 * Feeds readGifSize and probeGif small GIFs written to temporary files, then paths that lead to no
 * regular file. readGifSize answers with an optional size, probeGif with a size and a problem code
 * that is either an errno value or one of the platform's own. Most tests loop over a table and
 * compare the count of open descriptors with one taken beforehand, so a probe that keeps its file
 * open fails. The special files have fixed names, so a leftover is unlinked before mkfifo, bind or
 * symlink, which fail on an existing name.
 */
#include "viewer/header_probe.h"
#include "platform/system/open_failure.h"
#include "tests/support/gif_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using zarvel::readGifSize;
using zarvel::Size;
using zarvel::test::writeTempFile;

namespace {

// The iterator's own descriptor on /proc/self/fd is counted too, so a result means something only
// when compared with another call's. The count covers the whole process, other threads included.
int openDescriptors()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// Writes an empty file just to learn where writeTempFile puts things, then cuts the path at its
// last slash: "/tmp/x/probe-anchor" would give "/tmp/x".
std::string folder()
{
    std::string any = writeTempFile("probe-anchor", {});
    return any.substr(0, any.rfind('/'));
}

struct ProbeCase {
    const char* name;
    std::vector<uint8_t> bytes;
    std::optional<Size> size;
};

} // namespace

TEST(HeaderProbeTest, AnswersFromTheFirstTenBytes)
{
    // Sides are stored low byte first: 0xE0, 0x01 is 0x01E0, or 480, and 7, 1 is 1 * 256 + 7, or
    // 263. The budget limits the area, not a side: 65535 x 1 passes while 65535 x 65535 is
    // refused.
    const ProbeCase cases[] = {
        {"480 x 320, version 89a", {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0xE0, 0x01, 0x40, 0x01}, Size{480, 320}},
        {"version 87a", {'G', 'I', 'F', '8', '7', 'a', 2, 0, 3, 0}, Size{2, 3}},
        {"bytes 4 and 5 are not examined", {'G', 'I', 'F', '8', 0, 0xFF, 1, 0, 1, 0}, Size{1, 1}},
        {"widest", {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 1, 0}, Size{65535, 1}},
        {"tallest", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 0xFF, 0xFF}, Size{1, 65535}},
        {"4096 x 4096", {'G', 'I', 'F', '8', '9', 'a', 0x00, 0x10, 0x00, 0x10}, Size{4096, 4096}},
        // No frame of a screen over the pixel budget can be decoded.
        {"largest sides", {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt},
        {"rest of the file is not needed", {'G', 'I', 'F', '8', '9', 'a', 7, 1, 0, 2, 0x3B}, Size{263, 512}},
        {"nine bytes", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1}, std::nullopt},
        {"empty file", {}, std::nullopt},
        {"GIF9", {'G', 'I', 'F', '9', '9', 'a', 1, 0, 1, 0}, std::nullopt},
        {"lower case", {'g', 'i', 'f', '8', '9', 'a', 1, 0, 1, 0}, std::nullopt},
        {"width 0", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 1, 0}, std::nullopt},
        {"height 0", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 0, 0}, std::nullopt},
        {"a PNG named .gif", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0}, std::nullopt},
    };
    const int before = openDescriptors();
    for (const auto& c : cases) {
        EXPECT_EQ(readGifSize(writeTempFile("probe.gif", c.bytes)), c.size) << c.name;
        // Checked inside the loop so that the first case to leak is named; the baseline stays put,
        // so the cases after it fail as well.
        EXPECT_EQ(openDescriptors(), before) << c.name;
    }
}

TEST(HeaderProbeTest, AcceptsAGifUnderAnyName)
{
    auto bytes = zarvel::test::encodeGif(zarvel::test::solidGif(5, 7, 0xFF0000));
    for (const char* name : {"cat.gif", "cat.GIF", "cat.png", "cat", ".hidden", "two words.gif.txt"})
        EXPECT_EQ(readGifSize(writeTempFile(name, bytes)), (Size{5, 7})) << name;
}

TEST(HeaderProbeTest, RefusesWhatIsNotARegularFileAtOnce)
{
    const std::string dir = folder();
    // Counted before the listener below is opened, which is why the listener has to be closed
    // before the final comparison.
    const int before = openDescriptors();

    std::string missing = dir + "/missing.gif";
    std::string directory = dir + "/directory.gif";
    // Unlike mkfifo and symlink, this succeeds when the folder is already there, so nothing is
    // removed first.
    std::filesystem::create_directories(directory);
    std::string fifo = dir + "/fifo.gif";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string socketPath = dir + "/socket.gif";
    ::unlink(socketPath.c_str());
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    // bind alone creates the socket's file; nothing has to listen for the path to exist.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A device behind a GIF's name: /dev/zero would read as ten zero bytes.
    std::string device = dir + "/device.gif";
    ::unlink(device.c_str());
    ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);

    for (const std::string& path : {missing, directory, fifo, socketPath, device, std::string("/dev/null")}) {
        // A FIFO without a writer would block a plain open for reading; run
        // the probe aside so a regression fails here instead of hanging.
        auto probe = std::async(std::launch::async, [path] { return readGifSize(path); });
        if (probe.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Opening the write end releases a reader stuck in open, and O_NONBLOCK keeps this
            // open from blocking in turn. A future from std::async waits for its task when
            // destroyed, so leaving through FAIL with the probe still stuck would hang.
            int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            probe.wait();
            ::close(writer);
            FAIL() << path << " blocked the probe";
        }
        EXPECT_FALSE(probe.get()) << path;
    }
    ::close(listener);
    EXPECT_EQ(openDescriptors(), before);

    // A symbolic link to a real GIF is followed.
    std::string real = writeTempFile("real.gif", zarvel::test::encodeGif(zarvel::test::solidGif(3, 4, 0)));
    std::string link = dir + "/link.gif";
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    // What counts is the link's target: the link to /dev/zero above is refused, this one gives the
    // size of the file behind it.
    EXPECT_EQ(readGifSize(link), (Size{3, 4}));
}

TEST(HeaderProbeTest, RefusesAFileItMayNotRead)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    // The header is a valid 1 x 1 one, so the missing read permission is the only ground for
    // refusal.
    std::string path = writeTempFile("locked.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0});
    ::chmod(path.c_str(), 0);
    EXPECT_FALSE(readGifSize(path));
}

namespace {

// The bytes of a GIF of one w x h frame, as an encoder writes it, with the
// colour tables given.
std::vector<uint8_t> oneFrame(int w, int h, std::vector<uint32_t> global, std::vector<uint32_t> local)
{
    zarvel::test::GifSpec spec{w, h, std::move(global), {}, true};
    zarvel::test::GifFrameSpec f;
    f.width = w;
    f.height = h;
    // One index per pixel, all 0, so a table with a single colour is enough for the frame.
    f.indices.assign(size_t(w * h), 0);
    f.palette = std::move(local);
    spec.frames.push_back(f);
    return zarvel::test::encodeGif(spec);
}

struct ShowCase {
    const char* name;
    std::vector<uint8_t> bytes;
    // kOpened when the file can be shown, in which case a size is expected too.
    int problem;
};

} // namespace

TEST(HeaderProbeTest, SaysWhetherAFileCanBeShownAndWhatIsWrongWithIt)
{
    using namespace zarvel::platform;
    using zarvel::platform::kOpened;
    std::vector<uint8_t> extensionFirst = oneFrame(3, 2, {0xFF0000, 0x00FF00}, {});
    // A comment before the image is passed over.
    const std::vector<uint8_t> comment = {0x21, 0xFE, 3, 'h', 'e', 'y', 0};
    // The signature and screen descriptor take 13 bytes and the two colours 3 bytes each, so
    // offset 19 is the first byte after the global table.
    extensionFirst.insert(extensionFirst.begin() + 13 + 6, comment.begin(), comment.end());
    std::vector<uint8_t> cutTable = oneFrame(3, 2, {0xFF0000, 0x00FF00}, {});
    // Leaves the 13 leading bytes and 2 of the table's 6.
    cutTable.resize(15);
    std::vector<uint8_t> tooLargeFrame = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0,
                                          0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 2, 2, 0x4C, 0x01, 0, 0x3B};
    // The order of the checks shows in the codes. Three bytes are too few to tell a GIF, nine that
    // begin like one are a damaged GIF. Ten bytes satisfy readGifSize but not probeGif, which
    // needs what follows the screen size. A frame over the budget counts as no picture, a screen
    // over it as too large.
    const ShowCase cases[] = {
        {"a global colour table", oneFrame(3, 2, {0xFF0000, 0x00FF00}, {}), kOpened},
        {"a local colour table only", oneFrame(3, 2, {}, {0xFF0000, 0x00FF00}), kOpened},
        {"an extension before the image", extensionFirst, kOpened},
        {"no colour table at all", oneFrame(3, 2, {}, {}), kNoColourTable},
        {"header and screen, then the trailer", {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0, 0x3B},
         kNoPicture},
        {"cut after the screen size", {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0}, kDamagedGif},
        {"an image over the pixel budget", tooLargeFrame, kNoPicture},
        {"a screen over the pixel budget", {'G', 'I', 'F', '8', '9', 'a', 0x47, 0x1A, 0x47, 0xFF, 0, 0, 0},
         kTooLarge},
        {"width 0", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 1, 0, 0, 0, 0, 0x3B}, kDamagedGif},
        {"nine bytes", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1}, kDamagedGif},
        {"the global colour table cut short", cutTable, kDamagedGif},
        {"GIF9", {'G', 'I', 'F', '9', '9', 'a', 1, 0, 1, 0}, kNotAGif},
        {"three bytes", {'G', 'I', 'F'}, kNotAGif},
        {"a PNG named .gif", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0}, kNotAGif},
    };
    const int before = openDescriptors();
    for (const auto& c : cases) {
        const zarvel::GifProbe probe = zarvel::probeGif(writeTempFile("show.gif", c.bytes));
        EXPECT_EQ(probe.problem, c.problem) << c.name;
        // A file that cannot be shown gives no size, even where its screen size could be read.
        EXPECT_EQ(probe.size.has_value(), c.problem == kOpened) << c.name;
        EXPECT_EQ(openDescriptors(), before) << c.name;
    }
    EXPECT_EQ(zarvel::probeGif(writeTempFile("show.gif", oneFrame(3, 2, {0}, {}))).size, (Size{3, 2}));

    const std::string dir = folder();
    const std::string fifo = dir + "/show-fifo.gif";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(dir + "/show-folder.gif");
    // A folder gets the errno value EISDIR, while a FIFO and a device share kNotARegularFile.
    const std::pair<std::string, int> others[] = {
        {dir + "/show-missing.gif", ENOENT},
        {dir + "/show-folder.gif", EISDIR},
        {fifo, kNotARegularFile},
        {"/dev/null", kNotARegularFile},
    };
    for (const auto& [path, problem] : others)
        EXPECT_EQ(zarvel::probeGif(path).problem, problem) << path;
    EXPECT_EQ(openDescriptors(), before);
}
