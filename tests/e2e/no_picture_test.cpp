// GIF files that cannot be shown: a file that holds no frame fails as a file
// that does not open, every such file is told by what is wrong with it, and a
// file of only empty images plays them.
#include "tests/support/animation_fixtures.h"
#include "tests/support/gif_writer.h"
#include "tests/support/launch_in.h"
#include "tests/support/started_zarvel.h"
#include "tests/support/test_folder.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <sys/stat.h>

namespace zarvel::xtest {
namespace {

namespace fs = std::filesystem;

// Puts a fixture file into the test's own folder, so that stepping meets only
// the files the test put there.
void put(const test::TestFolder& folder, const std::string& name, const std::string& fixture)
{
    fs::copy_file(fixture, folder / name, fs::copy_options::overwrite_existing);
}

class NoPicture : public ZarvelTest {};

TEST_F(NoPicture, AGifWithNothingToShowFailsLikeAFileThatDoesNotOpen)
{
    const test::TestFolder folder;
    put(folder, "a.gif", test::writeAnimation("a.gif", 2, 20, 120, 90));
    // Header and logical screen of 200 x 120, then the trailer.
    put(folder, "b.gif", test::writeTempFile("b.gif", {'G', 'I', 'F', '8', '9', 'a', 200, 0, 120, 0, 0, 0, 0, 0x3B}));
    put(folder, "c.gif", test::writeAnimation("c.gif", 2, 20, 100, 80));

    const std::string runtime = freshRuntimeDir();
    auto instance = launchIn(folder.path().string(), {"a.gif"}, runtime, {{"ZARVEL_STATS", std::nullopt}});
    ASSERT_NE(instance, nullptr);
    const auto first = x->waitForWindowsOfPid(instance->pid(), 1);
    ASSERT_EQ(first.size(), 1u) << instance->errorOutput();
    ASSERT_TRUE(x->waitUntilShowingAFrame(first[0]));

    // Named on the standard error of the launch that named it, with status 1.
    auto handing = launchIn(folder.path().string(), {"b.gif", "c.gif"}, runtime);
    ASSERT_NE(handing, nullptr);
    const auto status = handing->waitForExit(20s);
    ASSERT_TRUE(status);
    handing->finishOutput();
    EXPECT_TRUE(status->exited && status->code == 1) << status->describe();
    EXPECT_EQ(handing->errorOutput(), "zarvel: b.gif: damaged GIF file: no picture in it\n");
    EXPECT_TRUE(waitUntil([&] {
        return titlesOf(*x, instance->pid()) == std::vector<std::string>{"a.gif", "c.gif"};
    }, 10s)) << ::testing::PrintToString(titlesOf(*x, instance->pid()));

    // Passed over by stepping through the folder, both ways.
    ASSERT_TRUE(x->sendKeys(first[0], {"Right"}));
    EXPECT_TRUE(waitUntil([&] { return x->title(first[0]) == "c.gif"; }, 10s)) << *x->title(first[0]);
    ASSERT_TRUE(x->sendKeys(first[0], {"Left"}));
    EXPECT_TRUE(waitUntil([&] { return x->title(first[0]) == "a.gif"; }, 10s)) << *x->title(first[0]);
    EXPECT_EQ(instance->errorOutput(), "");
    EXPECT_TRUE(instance->running());
}

TEST_F(NoPicture, EachFileThatCannotBeShownIsToldWhatIsWrongWithIt)
{
    const test::TestFolder folder;
    put(folder, "zero.gif", test::writeTempFile("zero.gif", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 120, 0, 0, 0, 0, 0x3B}));
    // A header asking for 6727 x 65351 pixels.
    put(folder, "huge.gif",
        test::writeTempFile("huge.gif", {'G', 'I', 'F', '8', '9', 'a', 0x47, 0x1A, 0x47, 0xFF, 0, 0, 0, 0x3B}));
    // One 1 x 1 image, and no colour table anywhere.
    put(folder, "colourless.gif",
        test::writeTempFile("colourless.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0,
                                               1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0, 0x3B}));
    const fs::path fifo = folder / "fifo.gif";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    put(folder, "text.gif", test::writeTempFile("text.gif", std::vector<uint8_t>(40, 'x')));
    put(folder, "fine.gif", test::writeAnimation("fine.gif", 2, 20, 100, 80));

    // The first launch, which becomes the instance, says the same.
    auto app = launchIn(folder.path().string(), {"zero.gif", "huge.gif", "colourless.gif", "fifo.gif", "text.gif",
                                          "missing.gif", "fine.gif"}, freshRuntimeDir());
    ASSERT_NE(app, nullptr);
    const auto windows = x->waitForWindowsOfPid(app->pid(), 1);
    ASSERT_EQ(windows.size(), 1u) << app->errorOutput();
    const std::string expected = "zarvel: zero.gif: damaged GIF file\n"
                                 "zarvel: huge.gif: GIF too large to show (more pixels than 8192 x 8192)\n"
                                 "zarvel: colourless.gif: damaged GIF file: no colour table\n"
                                 "zarvel: fifo.gif: not a regular file\n"
                                 "zarvel: text.gif: not a GIF file\n"
                                 "zarvel: missing.gif: No such file or directory\n";
    EXPECT_TRUE(waitUntil([&] { return app->errorOutput() == expected; }, 10s)) << app->errorOutput();
    EXPECT_TRUE(waitUntil([&] { return x->title(windows[0]) == "fine.gif"; }, 10s));
    ASSERT_TRUE(x->requestClose(windows[0]));
    const auto status = app->waitForExit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 1) << status->describe();
}

TEST_F(NoPicture, AFileCutShortWhilePlayingSaysSoAndItsStatisticsStop)
{
    // Pixels in random colours keep the file larger than one read, so it is
    // read where it lies while it plays.
    const test::GifSpec spec = test::randomAnimation(320, 240, 6, 4);
    const std::string gif = test::writeTempFile("cut.gif", test::encodeGif(spec));
    ASSERT_GT(fs::file_size(gif), 96u * 1024);
    ASSERT_TRUE(start({gif}, 1, Ready::managed, {{"ZARVEL_STATS", ""}}));
    ASSERT_TRUE(app->waitForOutput("cut.gif: ", 10s)) << app->errorOutput();

    fs::resize_file(gif, 0);
    // The message is drawn in light text on the black content, where the
    // picture was.
    const auto message = [&] {
        const Screenshot shot = x->captureWindow(windows[0]);
        int light = 0, dark = 0;
        for (const Rgb& p : shot.pixels) {
            light += (p.r > 80 && p.g > 80 && p.b > 80) ? 1 : 0;
            dark += (p.r < 10 && p.g < 10 && p.b < 10) ? 1 : 0;
        }
        return light > 20 && dark > int(shot.pixels.size()) * 3 / 4;
    };
    EXPECT_TRUE(waitUntil(message, 10s));
    // No frame is shown any more, so no statistics line claims one.
    const size_t printed = app->output().size();
    waitUntil([] { return false; }, 2500ms);
    EXPECT_EQ(app->output().substr(printed), "");
    EXPECT_TRUE(app->running());
}

TEST_F(NoPicture, AFileOfOnlyEmptyImagesPlaysItsBlankFrames)
{
    // Four images of 5 cs each, none with a pixel to draw: no width, no
    // height, no data, only the end code.
    test::GifSpec spec{120, 90, {0xFFFFFF, 0xFFFFFF}, {}, true};
    for (int i = 0; i < 4; ++i) {
        test::GifFrameSpec f;
        f.width = i == 0 ? 0 : 30;
        f.height = i == 1 ? 0 : 20;
        f.indices.assign(size_t(f.width * f.height), 0);
        f.delayCentiseconds = 5;
        if (i == 2)
            f.rawData = std::vector<uint8_t>{};
        if (i == 3)
            f.rawData = test::packCodes({{4, 3}, {5, 3}});
        spec.frames.push_back(f);
    }
    const std::string gif = test::writeTempFile("blank.gif", test::encodeGif(spec));
    ASSERT_TRUE(start({gif}, 1, Ready::managed, {{"ZARVEL_STATS", ""}}));
    EXPECT_TRUE(waitUntil([&] { return x->title(windows[0]) == "blank.gif"; }, 5s));

    // Playing: statistics at the file's 20 frames a second.
    ASSERT_TRUE(app->waitForOutput("\n", 10s)) << app->errorOutput();
    double rate = -1;
    int late = -1;
    ASSERT_EQ(std::sscanf(app->output().c_str(), "blank.gif: %lf frames per second, %d late", &rate, &late), 2)
        << app->output();
    EXPECT_GT(rate, 10.0);
    EXPECT_LE(rate, 21.0);
    // And black: no message in place of the picture.
    const Screenshot shot = x->captureWindow(windows[0]);
    ASSERT_FALSE(shot.pixels.empty());
    for (const Rgb& p : shot.pixels)
        ASSERT_TRUE(p.r < 40 && p.g < 40 && p.b < 40) << "something drawn on the blank picture";
    EXPECT_TRUE(app->running());
}

} // namespace
} // namespace zarvel::xtest
