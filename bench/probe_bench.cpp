// What telling whether a file can be shown costs each open and each folder
// step, on the main thread: the probe that walks to the first image's
// descriptor (probeGif) against reading the ten header bytes alone
// (readGifSize), side by side in one run, the file in the page cache as it is
// right after a listing or a drop. Files: the small everyday clip, the 34 MB
// 1920x1080 clip, the same small clip behind a 1 MB comment (the longest walk
// to a first image a real file is likely to make), and its first 60 KB.
//
// Before timing, both are checked on every file: the same size, and the probe
// finds it showable (a file it refuses fails the run, as does a header-only
// file it accepts). Each round times a batch of calls of each in turn; the
// ratio probeGif / readGifSize is reported as the median and range over the
// rounds.
//
// Run by hand: build-rel/bench/probe_bench [rounds, at least 5]
#include "bench/support/reference_gifs.h"
#include "bench/support/viewer_run.h"
#include "platform/system/open_failure.h"
#include "viewer/header_probe.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct File {
    std::string path;
    std::string description;
};

// The small clip with a comment extension of about a megabyte between the
// screen and the first image.
File behindAComment(const zarvel::bench::ReferenceGif& small)
{
    const auto path = std::filesystem::path(zarvel::bench::referenceGifDir()) / "comment-1mb-480x270.gif";
    if (!std::filesystem::exists(path)) {
        std::ifstream in(small.path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Header, screen descriptor and a global table of 256 colours.
        const size_t start = 13 + 768;
        std::vector<char> comment = {0x21, char(0xFE)};
        for (int block = 0; block < 4096; ++block) {
            comment.push_back(char(255));
            comment.insert(comment.end(), 255, 'z');
        }
        comment.push_back(0);
        bytes.insert(bytes.begin() + long(start), comment.begin(), comment.end());
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    return {path.string(), "480x270 behind a 1 MB comment"};
}

// The small clip's first 60 KB: a file of at most 64 KiB is read whole when
// it is opened, the most the probe reads of a small file.
File cutTo60k(const zarvel::bench::ReferenceGif& small)
{
    const auto path = std::filesystem::path(zarvel::bench::referenceGifDir()) / "first-60k-480x270.gif";
    if (!std::filesystem::exists(path)) {
        std::filesystem::copy_file(small.path, path);
        std::filesystem::resize_file(path, 60 * 1024);
    }
    return {path.string(), "480x270 cut to 60 KB, read whole"};
}

template <typename F>
double secondsPerCall(int calls, F&& call)
{
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i)
        call();
    return std::chrono::duration<double>(Clock::now() - start).count() / calls;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 11;
    const auto small = zarvel::bench::small480x270();
    const std::vector<File> files = {{small.path, small.description},
                                     {zarvel::bench::fullFrames1080p().path, zarvel::bench::fullFrames1080p().description},
                                     behindAComment(small), cutTo60k(small)};

    bool ok = true;
    for (const File& f : files) {
        const auto size = zarvel::readGifSize(f.path);
        const zarvel::GifProbe probe = zarvel::probeGif(f.path);
        if (!size || probe.problem != zarvel::platform::kOpened || probe.size != size) {
            std::fprintf(stderr, "%s: the two disagree (probe says %s)\n", f.path.c_str(),
                         zarvel::platform::describeOpenFailure(probe.problem).c_str());
            ok = false;
        }
    }
    const std::string headerOnly = zarvel::bench::referenceGifDir() + "/header-only.gif";
    std::ofstream(headerOnly, std::ios::binary).write("GIF89a\x10\0\x10\0\0\0\0;", 14);
    if (!zarvel::readGifSize(headerOnly) || zarvel::probeGif(headerOnly).problem != zarvel::platform::kNoPicture) {
        std::fprintf(stderr, "%s: the probe did not refuse a file without an image\n", headerOnly.c_str());
        ok = false;
    }
    if (!ok)
        return 1;

    std::printf("%u cores, %d rounds; microseconds per call, median [range]\n",
                std::thread::hardware_concurrency(), rounds);
    constexpr int kCalls = 2000;
    for (const File& f : files) {
        std::vector<double> header, probe, ratios;
        for (int r = 0; r < rounds; ++r) {
            header.push_back(secondsPerCall(kCalls, [&] { (void)zarvel::readGifSize(f.path); }) * 1e6);
            probe.push_back(secondsPerCall(kCalls, [&] { (void)zarvel::probeGif(f.path); }) * 1e6);
            ratios.push_back(probe.back() / header.back());
        }
        std::printf("%s\n  ten header bytes %s us, to the first image %s us, ratio %s\n", f.description.c_str(),
                    zarvel::bench::medianAndRange(header, 1).c_str(), zarvel::bench::medianAndRange(probe, 1).c_str(),
                    zarvel::bench::medianAndRange(ratios, 2).c_str());
    }
    return 0;
}
