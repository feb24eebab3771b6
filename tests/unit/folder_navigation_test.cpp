// Folder navigation: which files of a folder are GIFs, in what order, and how
// stepping moves through them.
#include "platform/system/collation.h"
#include "tests/support/event_loop.h"
#include "tests/support/gif_writer.h"
#include "viewer/gif_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zarvel {
namespace {

namespace fs = std::filesystem;

// A fresh folder of its own for each test.
class Folder {
public:
    // The process id in the path keeps test runs going on at the same time apart. Two folders
    // alive in one test need different names, because the constructor empties whatever is already
    // there.
    explicit Folder(const std::string& name)
        : path_(fs::temp_directory_path() / ("zarvel-folder-" + std::to_string(::getpid())) / name)
    {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    // Tests declare the folder before the window that shows a file in it, so the window is
    // destroyed first and the files outlast it.
    ~Folder() { fs::remove_all(path_); }

    // A real GIF of the given size under `name` (bytes; any name).
    std::string gif(const std::string& name, int width = 8, int height = 6) const
    {
        // The content is a valid GIF whatever the name says, so a test can tell choosing by name
        // from choosing by content.
        return write(name, test::encodeGif(test::solidGif(width, height, 0x336699)));
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        // Joined as plain bytes, so names that are not UTF-8 reach the disk unchanged. A name may
        // contain a slash, but its subfolder has to exist already.
        const std::string path = path_.string() + "/" + name;
        // An existing file is replaced, which lets a test mend a broken one in place.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::vector<std::string> names(const std::vector<Url>& urls)
{
    std::vector<std::string> out;
    for (const Url& url : urls)
        out.push_back(url.lastPathComponent());
    return out;
}

TEST(FileNameOrder, SortsAsAFileManagerDoes)
{
    struct Case {
        const char* what;
        std::vector<std::string> listed;
        std::vector<std::string> sorted;
    };
    const Case cases[] = {
        {"digit runs by value", {"img10.gif", "img2.gif", "img1.gif"},
         {"img1.gif", "img2.gif", "img10.gif"}},
        {"case ignored", {"c.gif", "B.GIF", "a.gif"}, {"a.gif", "B.GIF", "c.gif"}},
        {"names equal but for case keep the listing's order", {"b.gif", "A.gif", "a.gif"},
         {"A.gif", "a.gif", "b.gif"}},
        {"...in either order", {"a.gif", "A.gif"}, {"a.gif", "A.gif"}},
        {"leading zeros", {"f10.gif", "f009.gif"}, {"f009.gif", "f10.gif"}},
        {"not UTF-8: still sorted, bytes kept", {"z.gif", "caf\xe9.gif", "a.gif"},
         {"a.gif", "caf\xe9.gif", "z.gif"}},
    };
    for (const Case& c : cases) {
        // Sorted in place, so each case works on a copy of its listing.
        std::vector<std::string> names = c.listed;
        platform::sortFileNames(names);
        EXPECT_EQ(names, c.sorted) << c.what;
    }
}

TEST(ReadFolder, KeepsEveryNameEndingInGifInAnyCaseSortedAndStandardized)
{
    const Folder folder("listing");
    const std::string shown = folder.gif("c.gif");
    folder.gif("a.gif");
    folder.gif("B.GIF");
    folder.gif("img10.Gif");
    folder.gif("img2.gif");
    folder.gif("._hidden.gif");
    folder.gif("caf\xe9.gif");
    folder.gif("d.png");
    folder.gif("x.gif.bak");
    folder.gif("gif");
    // With nothing before the extension, this name is left out of the list, while "._hidden.gif",
    // which also starts with a dot, is kept.
    folder.gif(".gif");
    fs::create_directory(folder.path() / "sub");
    // Absent from the expected list: subfolders are not searched.
    folder.gif("sub/inner.gif");
    // The name is all that counts: a folder named like a GIF is listed, a GIF
    // named otherwise is not.
    fs::create_directory(folder.path() / "dir.gif");

    const auto w = GifWindow::create();
    // A roundabout path to c.gif. The folder "sub" has to exist for the system to resolve the ".."
    // after it.
    ASSERT_TRUE(w->load(Url(folder.path().string() + "/./sub/../c.gif")));
    w->readFolder();
    EXPECT_EQ(names(w->folderGifs()),
              (std::vector<std::string>{"._hidden.gif", "a.gif", "B.GIF", "c.gif", "caf\xe9.gif",
                                        "dir.gif", "img2.gif", "img10.Gif"}));
    for (const Url& url : w->folderGifs())
        EXPECT_EQ(url, url.standardized()) << url.path();
    // Index 3 is c.gif. It equals the plain path although the window was loaded through the longer
    // one, so the shown file can be found in the list.
    EXPECT_EQ(w->folderGifs()[3], Url(shown));
}

TEST(ReadFolder, AFolderThatCannotBeListedGivesAnEmptyList)
{
    // Held by pointer so that the folder can be deleted in the middle of the test, after the GIF
    // has loaded from it.
    auto folder = std::make_unique<Folder>("vanishing");
    const auto w = GifWindow::create();
    ASSERT_TRUE(w->load(Url(folder->gif("only.gif"))));
    folder.reset();
    w->readFolder();
    EXPECT_TRUE(w->folderGifs().empty());
}

class StepGif : public ::testing::Test {
protected:
    // A playing window showing `path`, counting its refits.
    std::shared_ptr<GifWindow> showing(const std::string& path)
    {
        auto w = GifWindow::create();
        // Set before the load, yet the tests expect a count of 1 after one step, so the first load
        // is not expected to call it. The callback captures the fixture, which outlives the
        // windows made in a test body.
        w->onSizeChange = [this] { ++refits; };
        EXPECT_TRUE(w->load(Url(path)));
        return w;
    }
    // Shared by all windows that one test makes.
    int refits = 0;
};

TEST_F(StepGif, MovesThroughTheFolderWrappingBothWaysAndRefits)
{
    const Folder folder("abc");
    folder.gif("a.gif", 30, 20);
    folder.gif("B.GIF", 10, 40);
    // Last of the three in sorted order, so the first step forward already has to wrap round to
    // a.gif.
    const std::string c = folder.gif("c.gif", 16, 16);
    folder.gif("d.png");
    const auto w = showing(c);

    // The folder has not been read explicitly here: the step has to list it itself.
    w->step(+1);
    ASSERT_TRUE(w->url());
    EXPECT_EQ(w->url()->lastPathComponent(), "a.gif");
    EXPECT_EQ(w->gifSize(), (Size{30, 20}));
    EXPECT_TRUE(w->isPlaying());
    EXPECT_EQ(refits, 1);
    EXPECT_EQ(w->window().title(), "a.gif");

    // Backwards from the first entry wraps to c.gif, and the next step back reaches B.GIF without
    // wrapping.
    w->step(-1);
    EXPECT_EQ(w->url()->lastPathComponent(), "c.gif");
    w->step(-1);
    EXPECT_EQ(w->url()->lastPathComponent(), "B.GIF");
    EXPECT_EQ(refits, 3);
    EXPECT_EQ(names(w->folderGifs()), (std::vector<std::string>{"a.gif", "B.GIF", "c.gif"}));
}

TEST_F(StepGif, DoesNothingWithASingleGifOrAShownFileThatIsNotListed)
{
    const Folder single("single");
    const auto alone = showing(single.gif("alone.gif"));
    // The URL would be the same after a reload of the same file, so the generation is compared
    // instead.
    const int64_t generation = alone->generation();
    alone->step(+1);
    alone->step(-1);
    // Not reloaded: a reload would raise the generation.
    EXPECT_EQ(alone->generation(), generation);

    const Folder other("dat");
    other.gif("a.gif");
    other.gif("b.gif");
    // It loads, being a real GIF, but its name keeps it out of the list, so there is no position
    // to step from even though two GIFs lie beside it.
    const auto dat = showing(other.gif("anim.dat"));
    dat->step(+1);
    EXPECT_EQ(dat->url()->lastPathComponent(), "anim.dat");
    EXPECT_EQ(refits, 0);
}

TEST_F(StepGif, NeighboursThatDoNotLoadAreSteppedOverBothWaysAndStayListed)
{
    const Folder folder("broken");
    const std::string a = folder.gif("a.gif");
    // Text under a GIF's name, a header cut short, a folder named like a GIF,
    // a header and screen with no image after them.
    folder.write("b.gif", std::vector<uint8_t>(100, 'x'));
    // The eight bytes end after the screen's width, before its height.
    folder.write("c.gif", {'G', 'I', 'F', '8', '9', 'a', 8, 0});
    fs::create_directory(folder.path() / "d.gif");
    folder.write("dd.gif", {'G', 'I', 'F', '8', '9', 'a', 8, 0, 8, 0, 0, 0, 0, 0x3B});
    folder.gif("e.gif");
    folder.gif("f.gif");
    const auto w = showing(a);

    // From a.gif the first step passes over four entries, b, c, d and dd, to reach e.gif. The
    // third wraps from f.gif to a.gif, the fourth wraps back, and the last passes over the same
    // four in the other direction.
    const std::vector<std::pair<int64_t, std::string>> steps = {
        {+1, "e.gif"}, {+1, "f.gif"}, {+1, "a.gif"}, {-1, "f.gif"}, {-1, "e.gif"}, {-1, "a.gif"}};
    for (const auto& [by, expected] : steps) {
        w->step(by);
        ASSERT_TRUE(w->url());
        EXPECT_EQ(w->url()->lastPathComponent(), expected) << "step " << by;
    }
    // One refit for each of the six steps; the entries passed over cause none.
    EXPECT_EQ(refits, 6);
    EXPECT_EQ(names(w->folderGifs()),
              (std::vector<std::string>{"a.gif", "b.gif", "c.gif", "d.gif", "dd.gif", "e.gif", "f.gif"}));

    // Still listed, so a file mended since is reached by the next step.
    folder.gif("b.gif");
    // The steps above ended on a.gif, so b.gif is the very next entry.
    w->step(+1);
    EXPECT_EQ(w->url()->lastPathComponent(), "b.gif");
}

TEST_F(StepGif, WhenNoOtherGifLoadsTheWindowKeepsItsOwn)
{
    const Folder folder("nothing-else");
    const std::string b = folder.gif("b.gif");
    folder.write("._b.gif", {0, 5, 22, 7, 0, 2, 0, 0});
    folder.write("a.gif", std::vector<uint8_t>(100, 'x'));
    const auto w = showing(b);
    // In either direction both neighbours fail to load and the search comes round to b.gif itself,
    // where it has to end without loading it again.
    const int64_t generation = w->generation();
    for (const int64_t by : {+1, -1}) {
        w->step(by);
        EXPECT_EQ(w->url(), Url(b));
        // Not reloaded either.
        EXPECT_EQ(w->generation(), generation);
    }
    EXPECT_EQ(refits, 0);
}

TEST_F(StepGif, TheListIsASnapshotUntilTheFolderChanges)
{
    const Folder folder("snapshot");
    const std::string a = folder.gif("a.gif");
    folder.gif("c.gif");
    const auto w = showing(a);
    // The list is made at this step, while it holds a.gif and c.gif alone. Stepping back to a.gif
    // and forward again therefore lands on c.gif, where a new listing would give b.gif.
    w->step(+1);
    folder.gif("b.gif");
    w->step(-1);
    w->step(+1);
    EXPECT_EQ(w->url()->lastPathComponent(), "c.gif") << "b.gif was added after the listing";

    // Another folder and back: the list is read anew.
    const Folder elsewhere("elsewhere");
    // Loading from the other folder is enough to drop the old list; no step is taken there.
    ASSERT_TRUE(w->load(Url(elsewhere.gif("e.gif"))));
    ASSERT_TRUE(w->load(Url(a)));
    w->step(+1);
    EXPECT_EQ(w->url()->lastPathComponent(), "b.gif");
}

TEST_F(StepGif, WhilePausedTheArrowsStepFramesInstead)
{
    const Folder folder("paused");
    const std::string a = folder.gif("a.gif");
    folder.gif("b.gif");
    const auto w = showing(a);
    // The frame count may still be zero when the load returns, so the event loop runs until it is
    // known before the window is paused.
    ASSERT_TRUE(testing::runUntil([&] { return w->frameCount() > 0; }));
    w->togglePlay();
    w->step(+1);
    // With b.gif next in the folder, an unchanged URL shows that the step did not go to another
    // file.
    EXPECT_EQ(w->url(), Url(a));
}

} // namespace
} // namespace zarvel
