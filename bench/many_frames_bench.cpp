// Files of millions of tiny frames: how long the viewer's loading path (open
// the source, count the frames, decode frame 0) takes to the first frame, and
// the peak memory it adds, each measured in a fresh process. Beside it, in
// the same rounds, the floor for any decoder that counts frames: reading
// every byte of the file. The files are made once, then read from the page
// cache. Every run's frame count and first picture are checked; a wrong one
// fails the run.
//
// Run by hand: build/bench/many_frames_bench [rounds, at least 3] [folder]
#include "bench/support/own_memory.h"
#include "bench/support/viewer_run.h"
#include "platform/gif/gif_source.h"
#include "tests/support/gif_writer.h"
#include "viewer/frame_decoding.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct ManyFrames {
    std::string name;
    std::string description;
    int64_t frames = 0;
    std::vector<uint8_t> frameBytes; // one frame as stored, repeated
};

// A 1x1 screen with a two-colour table (index 1 white), then `frames` copies
// of one frame's bytes, then the trailer.
void writeFile(const std::string& path, const ManyFrames& m)
{
    std::ofstream out(path, std::ios::binary);
    const uint8_t head[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    out.write(reinterpret_cast<const char*>(head), sizeof head);
    std::vector<uint8_t> chunk;
    const int64_t perChunk = 1 << 16;
    for (int64_t i = 0; i < perChunk; ++i)
        chunk.insert(chunk.end(), m.frameBytes.begin(), m.frameBytes.end());
    for (int64_t done = 0; done < m.frames; done += perChunk) {
        const int64_t n = std::min(perChunk, m.frames - done);
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n * int64_t(m.frameBytes.size())));
    }
    out.put(0x3B);
}

std::vector<ManyFrames> files()
{
    // Image descriptor of a 1x1 frame at 0,0 without a local table.
    const std::vector<uint8_t> descriptor = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0};
    // Clear, literal 1, end at 3 bits: two bytes of data in one sub-block.
    const auto codes = zarvel::test::packCodes({{4, 3}, {1, 3}, {5, 3}});
    std::vector<uint8_t> drawn = descriptor;
    drawn.push_back(2);
    drawn.push_back(static_cast<uint8_t>(codes.size()));
    drawn.insert(drawn.end(), codes.begin(), codes.end());
    drawn.push_back(0);
    std::vector<uint8_t> empty = descriptor;
    empty.push_back(2);
    empty.push_back(0); // no data at all
    return {
        {"frames-13.3M.gif", "13.3 million 1x1 frames of one white pixel", 13'333'333, drawn},
        {"empty-17.5M.gif", "17.5 million empty 1x1 frames", 17'500'000, empty},
    };
}

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The --run side, in a fresh process: what the loading task does, timed, with
// the peak resident memory it added. Prints "seconds megabytes frames pixel".
int runLoad(const std::string& path)
{
    const zarvel::bench::PeakAdded peak;
    const double start = now();
    zarvel::DecodeState state;
    state.source = zarvel::platform::GifSource::open(zarvel::platform::GifBytes::openFile(path));
    const int64_t count = state.source ? state.source->count() : 0;
    auto first = zarvel::decodeFrame(state, 0);
    const double seconds = now() - start;
    const unsigned pixel = first ? first->image.pixel(0, 0) : 0;
    std::printf("%.4f %.1f %lld %08x\n", seconds, peak.megabytes(), static_cast<long long>(count), pixel);
    return 0;
}

// The floor: every byte of the file read once, in 64 KiB reads.
int runRead(const std::string& path)
{
    const zarvel::bench::PeakAdded peak;
    const double start = now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<uint8_t> buffer(64 * 1024);
    uint64_t total = 0;
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
        total += static_cast<uint64_t>(n);
    if (fd >= 0)
        ::close(fd);
    const double seconds = now() - start;
    std::printf("%.4f %.1f %llu 0\n", seconds, peak.megabytes(), static_cast<unsigned long long>(total));
    return 0;
}

struct RunResult {
    double seconds = -1, megabytes = -1;
    long long count = -1;
    unsigned pixel = 0;
};

RunResult runChild(const char* mode, const std::string& path)
{
    const std::string output = zarvel::bench::outputOfFreshRun({mode, path});
    RunResult r;
    if (std::sscanf(output.c_str(), "%lf %lf %lld %x", &r.seconds, &r.megabytes, &r.count, &r.pixel) != 4)
        r = RunResult{};
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    if (const auto status = zarvel::bench::runFreshMode(argc, argv, {{"--load", runLoad}, {"--read", runRead}}))
        return *status;
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 3;
    const std::filesystem::path folder = argc > 2 ? argv[2] : "/tmp/zarvel-many-frames";
    std::filesystem::create_directories(folder);

    bool failed = false;
    for (const ManyFrames& m : files()) {
        const std::string path = (folder / m.name).string();
        const uint64_t expectedSize = 19 + uint64_t(m.frames) * m.frameBytes.size() + 1;
        if (!std::filesystem::exists(path) || std::filesystem::file_size(path) != expectedSize) {
            std::printf("making %s ...\n", path.c_str());
            std::fflush(stdout);
            writeFile(path, m);
        }
        const double fileMegabytes = double(std::filesystem::file_size(path)) / (1 << 20);
        std::printf("\n%s: %s, %.1f MiB (%.1f bytes a frame)\n", m.name.c_str(), m.description.c_str(), fileMegabytes,
                    double(std::filesystem::file_size(path)) / double(m.frames));
        std::vector<double> loadSeconds, readSeconds, ratios, loadPeaks;
        for (int round = 0; round < rounds; ++round) {
            // Alternating which goes first, so neither always finds the cache warmer.
            RunResult load, read;
            if (round % 2 == 0) {
                load = runChild("--load", path);
                read = runChild("--read", path);
            } else {
                read = runChild("--read", path);
                load = runChild("--load", path);
            }
            // Frame 0 is one white pixel, or nothing drawn on the blank screen.
            const unsigned expectedPixel = m.frameBytes.size() == 12 ? 0u : 0xFFFFFFFFu;
            if (load.count != m.frames || load.pixel != expectedPixel) {
                std::printf("  round %d: wrong result: %lld frames, first pixel %08x\n", round, load.count, load.pixel);
                failed = true;
            }
            if (read.count != static_cast<long long>(std::filesystem::file_size(path))) {
                std::printf("  round %d: read %lld bytes\n", round, read.count);
                failed = true;
            }
            loadSeconds.push_back(load.seconds);
            readSeconds.push_back(read.seconds);
            ratios.push_back(load.seconds / read.seconds);
            loadPeaks.push_back(load.megabytes);
        }
        std::printf("  open, count and frame 0 (the loading task): %s s, peak +%s MiB = %.2f of the file's size, "
                    "%.2f bytes a frame\n",
                    zarvel::bench::medianAndRange(loadSeconds, 3).c_str(),
                    zarvel::bench::medianAndRange(loadPeaks, 1).c_str(),
                    zarvel::bench::median(loadPeaks) / fileMegabytes,
                    zarvel::bench::median(loadPeaks) * (1 << 20) / double(m.frames));
        std::printf("  reading every byte of the file:              %s s\n",
                    zarvel::bench::medianAndRange(readSeconds, 3).c_str());
        std::printf("  loading / reading: %s\n", zarvel::bench::medianAndRange(ratios, 2).c_str());
    }
    if (failed)
        std::printf("\nSOME RUNS GAVE A WRONG RESULT\n");
    return failed ? 1 : 0;
}
