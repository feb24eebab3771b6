// The largest screen decoded, 8192 x 8192: peak memory of the viewer's path
// (decodeFrame playing two noisy full frames in turn, the frame on screen held
// while the next is made, as a window does) beside Qt's QImageReader reading
// the same frames, each in a fresh process, in pictures of the screen
// (256 MiB each) and MiB. Every pixel of every frame is checked.
//
// Run by hand: build/bench/large_canvas_bench [rounds, at least 3] [folder]
#include "bench/support/own_memory.h"
#include "bench/support/viewer_run.h"
#include "platform/gif/gif_source.h"
#include "tests/support/gif_writer.h"
#include "viewer/frame_decoding.h"

#include <QCoreApplication>
#include <QImageReader>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 8192;
constexpr int kFrames = 2;
constexpr int kColours = 64;
constexpr double kPictureMiB = double(kSide) * kSide * 4 / (1 << 20);

uint8_t indexAt(int x, int y, int frame)
{
    uint64_t z = uint64_t(x) + uint64_t(y) * kSide + uint64_t(frame) * kSide * kSide + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Noise over patches of a few colours: hard for LZW, as photos are.
    return static_cast<uint8_t>(((x / 16 + y / 16 + frame * 3) % 8) * 8 + z % 8);
}

uint32_t colourOf(int index)
{
    return 0xFF000000u | uint32_t(index * 4) << 16 | uint32_t(255 - index * 4) << 8 | uint32_t(index * 37 % 256);
}

void writeFile(const std::string& path)
{
    zarvel::test::GifSpec spec{kSide, kSide, {}, {}, true};
    for (int i = 0; i < kColours; ++i)
        spec.globalPalette.push_back(colourOf(i) & 0xFFFFFF);
    for (int f = 0; f < kFrames; ++f) {
        zarvel::test::GifFrameSpec frame;
        frame.width = frame.height = kSide;
        frame.delayCentiseconds = 10;
        frame.indices.resize(size_t(kSide) * kSide);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                frame.indices[size_t(y) * kSide + size_t(x)] = indexAt(x, y, f);
        spec.frames.push_back(std::move(frame));
    }
    const auto bytes = zarvel::test::encodeGifWithGiflib(spec);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool pictureIsFrame(const QImage& image, int frame)
{
    if (image.width() != kSide || image.height() != kSide)
        return false;
    // Read where it lies: a converted copy would add a picture to the peak.
    const bool argb = image.depth() == 32;
    for (int y = 0; y < kSide; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < kSide; ++x)
            if (((argb ? row[x] : image.pixel(x, y)) | 0xFF000000u) != colourOf(indexAt(x, y, frame)))
                return false;
    }
    return true;
}

// Each side prints "peakMiB framesRight".
int runZarvel(const std::string& path)
{
    const zarvel::bench::PeakAdded peak;
    zarvel::DecodeState state;
    state.source = zarvel::platform::GifSource::open(zarvel::platform::GifBytes::openFile(path));
    int right = 0;
    std::optional<zarvel::Frame> onScreen;
    for (int step = 0; step < 2 * kFrames; ++step) {
        auto next = zarvel::decodeFrame(state, step % kFrames);
        if (next && pictureIsFrame(next->image, step % kFrames))
            ++right;
        onScreen = std::move(next); // the one before leaves the screen only now
    }
    std::printf("%.1f %d\n", peak.megabytes(), right);
    return 0;
}

int runQt(const std::string& path)
{
    QImageReader::setAllocationLimit(0); // the default refuses a picture this size
    const zarvel::bench::PeakAdded peak;
    int right = 0;
    for (int pass = 0; pass < 2; ++pass) {
        QImageReader reader(QString::fromStdString(path));
        for (int f = 0; f < kFrames; ++f) {
            QImage image;
            if (reader.read(&image) && pictureIsFrame(image, f))
                ++right;
        }
    }
    std::printf("%.1f %d\n", peak.megabytes(), right);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // QImageReader finds its GIF plugin through it
    if (const auto status = zarvel::bench::runFreshMode(argc, argv, {{"--zarvel", runZarvel}, {"--qt", runQt}}))
        return *status;
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 3;
    const std::filesystem::path folder = argc > 2 ? argv[2] : "/tmp/zarvel-large-canvas";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "noise-8192x8192-2f.gif").string();
    if (!std::filesystem::exists(path)) {
        std::printf("making %s ...\n", path.c_str());
        std::fflush(stdout);
        writeFile(path);
    }
    std::printf("8192x8192, %d full frames of patchy noise, %.1f MiB; a picture of the screen is %.0f MiB\n", kFrames,
                double(std::filesystem::file_size(path)) / (1 << 20), kPictureMiB);

    struct Contender {
        const char* name;
        const char* mode;
        std::vector<double> peaks;
    };
    std::vector<Contender> contenders = {{"zarvel decodeFrame", "--zarvel", {}}, {"Qt QImageReader", "--qt", {}}};
    bool failed = false;
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < contenders.size(); ++k) {
            Contender& c = contenders[(k + size_t(round)) % contenders.size()]; // alternating order
            const std::string output = zarvel::bench::outputOfFreshRun({c.mode, path});
            double peak = -1;
            int right = -1;
            if (std::sscanf(output.c_str(), "%lf %d", &peak, &right) != 2)
                peak = -1;
            if (right != 2 * kFrames) {
                std::printf("  %s, round %d: %d of %d pictures right\n", c.name, round, right, 2 * kFrames);
                failed = true;
            }
            c.peaks.push_back(peak);
        }
    }
    for (const Contender& c : contenders) {
        std::vector<double> pictures;
        for (double p : c.peaks)
            pictures.push_back(p / kPictureMiB);
        std::printf("  %-20s peak +%s MiB = %s pictures\n", c.name, zarvel::bench::medianAndRange(c.peaks, 1).c_str(),
                    zarvel::bench::medianAndRange(pictures, 3).c_str());
    }
    if (failed)
        std::printf("SOME PICTURES WERE WRONG\n");
    return failed ? 1 : 0;
}
