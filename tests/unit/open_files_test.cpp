// Opening files: which window each file goes to, what happens to windows made
// for files that do not open, and which window ends up key.
#include "main/app_delegate.h"
#include "tests/support/animation_fixtures.h"
#include "tests/support/event_loop.h"
#include "tests/support/gif_writer.h"
#include "platform/system/main_queue.h"
#include "platform/system/open_failure.h"
#include "platform/system/uptime.h"
#include "viewer/gif_window.h"

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

namespace zarvel {
namespace {

// Googletest builds a new fixture object for each test, so every test starts with its own
// delegate, with no windows yet, and freshly written files. Tests call the delegate directly and
// then read its window list.
class OpenFiles : public ::testing::Test {
protected:
    // Closing a window does not take it off the delegate's list at once; the removal is queued on
    // the main queue. That lets the loop walk the live list while closing, and the drain then runs
    // the removals before the delegate is destroyed.
    void TearDown() override
    {
        for (const auto& gw : delegate->gifWindows())
            gw->window().close();
        testing::drainMainQueue();
    }

    std::vector<Url> urls(std::initializer_list<std::string> paths)
    {
        std::vector<Url> list;
        for (const auto& p : paths)
            list.emplace_back(p);
        return list;
    }

    const std::string gifA = test::writeAnimation("a.gif", 2, 10, 40, 30);
    const std::string gifB = test::writeAnimation("b.gif", 2, 10, 30, 40);
    const std::string gifC = test::writeAnimation("c.gif", 2, 10, 20, 20);
    // Sixty-four bytes of 'n': the file exists and can be read, so it fails for its content
    // (kNotAGif), unlike a missing path.
    const std::string text = test::writeTempFile("notes.txt", std::vector<uint8_t>(64, 'n'));
    std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
};

TEST_F(OpenFiles, TheLaunchWindowTakesTheFirstFileAndNewWindowsTheRest)
{
    delegate->applicationDidFinishLaunching();
    ASSERT_EQ(delegate->gifWindows().size(), 1u);
    const auto launchWindow = delegate->gifWindows()[0];
    EXPECT_TRUE(launchWindow->isEmpty());

    // A short request is finished by the time open returns, so the list can be checked without
    // running the event loop. Only the key state below has to be waited for.
    delegate->open(urls({gifA, gifB, gifC}));
    const auto& all = delegate->gifWindows();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], launchWindow);
    EXPECT_EQ(all[0]->url()->lastPathComponent(), "a.gif");
    EXPECT_EQ(all[1]->url()->lastPathComponent(), "b.gif");
    EXPECT_EQ(all[2]->url()->lastPathComponent(), "c.gif");
    for (const auto& gw : all)
        EXPECT_TRUE(gw->window().isVisible());
    EXPECT_TRUE(testing::runUntil([&] { return all[2]->window().isKeyWindow(); }));
}

// Found out before a window is made for it; and an empty window the user has
// closed, still listed until its removal runs, is never the next file's.
TEST_F(OpenFiles, AFileThatDoesNotOpenGetsNoWindowAndAClosedOneIsNeverReused)
{
    delegate->applicationDidFinishLaunching();
    const auto closedEmpty = delegate->gifWindows()[0];
    closedEmpty->window().close();
    // The main queue has not run since the close, so the closed window still holds index 0 and
    // a.gif must get a new window at index 1. In the next request the two failures add no entry,
    // which puts b.gif at index 2.
    delegate->open(urls({gifA}));
    delegate->open(urls({text, "/no/such/file.gif", gifB}));
    // A copy, not a reference: the drain below shortens the delegate's list, and these indexes
    // must still name the same windows afterwards.
    const WindowRegistry after = delegate->gifWindows();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], closedEmpty);
    EXPECT_TRUE(closedEmpty->isEmpty());
    EXPECT_EQ(after[1]->url()->lastPathComponent(), "a.gif");
    EXPECT_EQ(after[2]->url()->lastPathComponent(), "b.gif");
    EXPECT_FALSE(after[2]->window().isClosed());

    testing::drainMainQueue();
    EXPECT_EQ(delegate->gifWindows(), (WindowRegistry{after[1], after[2]}));
    EXPECT_TRUE(testing::runUntil([&] { return after[2]->window().isKeyWindow(); }));
}

TEST_F(OpenFiles, AFailedFileLeavesAnEmptyWindowEmptyAndOfferedToTheNextFile)
{
    delegate->applicationDidFinishLaunching();
    const auto empty = delegate->gifWindows()[0];
    delegate->open(urls({text}));
    EXPECT_EQ(delegate->gifWindows(), (WindowRegistry{empty}));
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_FALSE(empty->window().isClosed());

    // The failure comes first, so the empty window must survive it and still be free for a.gif
    // within the same request; the list stays at one.
    delegate->open(urls({text, gifA}));
    EXPECT_EQ(delegate->gifWindows(), (WindowRegistry{empty}));
    EXPECT_EQ(empty->url()->lastPathComponent(), "a.gif");
}

TEST_F(OpenFiles, TheSameFileTwiceGetsTwoWindows)
{
    delegate->open(urls({gifA, gifA}));
    ASSERT_EQ(delegate->gifWindows().size(), 2u);
    EXPECT_EQ(delegate->gifWindows()[0]->url(), delegate->gifWindows()[1]->url());
}

TEST_F(OpenFiles, LaunchedWithFilesNoneOfWhichOpensStillShowsAnEmptyWindow)
{
    // As at launch: the open request, then did-finish-launching, before the
    // removal of the closed windows has run.
    delegate->open(urls({text, text}));
    delegate->applicationDidFinishLaunching();
    testing::drainMainQueue();
    ASSERT_EQ(delegate->gifWindows().size(), 1u);
    const auto gw = delegate->gifWindows()[0];
    EXPECT_TRUE(gw->isEmpty());
    EXPECT_TRUE(gw->window().isVisible());
}

TEST_F(OpenFiles, LaunchedWithFilesThatOpenMakesNoExtraWindow)
{
    delegate->open(urls({gifA}));
    delegate->applicationDidFinishLaunching();
    testing::drainMainQueue();
    ASSERT_EQ(delegate->gifWindows().size(), 1u);
    EXPECT_FALSE(delegate->gifWindows()[0]->isEmpty());
}

TEST_F(OpenFiles, DroppedFilesOpenInOtherWindowsLeavingTheDropTargetAlone)
{
    delegate->open(urls({gifA}));
    const auto target = delegate->gifWindows()[0];
    // The target already shows a.gif, so the dropped file must not replace it.
    target->onDrop(urls({gifB}));
    ASSERT_EQ(delegate->gifWindows().size(), 2u);
    EXPECT_EQ(target->url()->lastPathComponent(), "a.gif");
    EXPECT_EQ(delegate->gifWindows()[1]->url()->lastPathComponent(), "b.gif");
}

TEST_F(OpenFiles, EachFileIsReportedWithWhyItDidNotOpen)
{
    const std::string folder = std::filesystem::path(gifA).parent_path().string();
    // Empty until the completion runs, so "not called yet" differs from "called with no results".
    std::optional<std::vector<int>> results;
    // Results keep the order of the request, one per file. The remote location ends in the path of
    // a GIF that does exist here, so it must fail for its host and not for a missing file. Only
    // the first and last open, hence two windows below.
    delegate->open({Url(gifA), Url(folder + "/missing.gif"), Url(text), Url(folder),
                    Url::elsewhere("file://otherhost.invalid" + gifB), Url(gifB)},
                   [&](const std::vector<int>& r) { results = r; });
    ASSERT_TRUE(testing::runUntil([&] { return results.has_value(); }));
    EXPECT_EQ(*results, (std::vector<int>{platform::kOpened, ENOENT, platform::kNotAGif, EISDIR,
                                          platform::kNotALocalFile, platform::kOpened}));
    testing::drainMainQueue();
    ASSERT_EQ(delegate->gifWindows().size(), 2u);
    EXPECT_EQ(delegate->gifWindows()[1]->url()->lastPathComponent(), "b.gif");
}

// A clock that moves on a millisecond each time it is read, so that a slice
// ends after a set amount of work however fast the disk answers.
double steppedNow = 0;
// Time depends only on the number of reads: ten reads move it on by 0.01, however long they really
// took.
double steppedClock()
{
    steppedNow += 0.001;
    return steppedNow;
}

TEST_F(OpenFiles, ManyFilesOpenASliceAtATimeAndLaterRequestsWaitTheirTurn)
{
    platform::setUptimeSourceForTesting(steppedClock);
    // The clock source outlives the test body, so a destructor puts it back, even when a failed
    // ASSERT returns early.
    struct RealClockAfter {
        ~RealClockAfter() { platform::setUptimeSourceForTesting(nullptr); }
    } realClockAfter;
    // Far more than one slice of the main thread's time.
    std::vector<Url> many(600, Url(text));
    // The one GIF comes last, so its window and its result, the 601st, show that the slices
    // reached the end of the list.
    many.emplace_back(gifA);
    std::vector<std::string> finished;
    std::vector<int> manyResults;
    delegate->open(many, [&](const std::vector<int>& r) {
        finished.push_back("many");
        manyResults = r;
    });
    EXPECT_TRUE(delegate->isOpening()) << "opened all in one go";
    // The event loop runs between slices.
    bool ranBetween = false;
    // Starts false and turns true only if the posted call runs before the first request has
    // finished; a call that ran too late, or not at all, fails the check.
    platform::postToMain([&] { ranBetween = finished.empty(); });
    // A request made meanwhile comes after, in its turn.
    delegate->open(urls({gifB}), [&](const std::vector<int>&) { finished.push_back("one"); });
    // With a single file, the second request would already be listed here if it had not been made
    // to wait.
    EXPECT_TRUE(finished.empty());
    ASSERT_TRUE(testing::runUntil([&] { return finished.size() == 2; }, 120.0));
    EXPECT_EQ(finished, (std::vector<std::string>{"many", "one"}));
    EXPECT_TRUE(ranBetween);
    std::vector<int> expected(600, platform::kNotAGif);
    expected.push_back(platform::kOpened);
    EXPECT_EQ(manyResults, expected);
    testing::drainMainQueue();
    ASSERT_EQ(delegate->gifWindows().size(), 2u);
    EXPECT_EQ(delegate->gifWindows()[0]->url()->lastPathComponent(), "a.gif");
    EXPECT_EQ(delegate->gifWindows()[1]->url()->lastPathComponent(), "b.gif");
}

} // namespace
} // namespace zarvel
