// Runs a GIF through the same source and decodeFrame the viewer uses and
// prints what it got: for tests, benchmarks and anyone debugging a GIF.
//
//   gifframes FILE             count N, then "frame I WxH delay D" per index
//                              ("frame I none" where no frame is produced)
//   gifframes --rgba DIR FILE  the same, and each frame's picture as RGBA
//                              bytes (row-major, no padding) in DIR/I.rgba
//
// Exit status: 0 when the header probe accepts FILE, 1 when it does not,
// 2 for a usage error.
#include "platform/gif/gif_source.h"
#include "viewer/frame_decoding.h"
#include "viewer/header_probe.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: gifframes [--rgba DIR] FILE\n");
    return 2;
}

bool writeRgba(const std::string& path, const QImage& image)
{
    const QImage canvas = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const size_t rowBytes = static_cast<size_t>(canvas.width()) * 4;
    bool ok = true;
    for (int y = 0; y < canvas.height() && ok; ++y)
        ok = std::fwrite(canvas.constScanLine(y), 1, rowBytes, out) == rowBytes;
    return std::fclose(out) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    std::string rgbaDir;
    std::string file;
    if (argc == 2 && std::strcmp(argv[1], "--rgba") != 0) {
        file = argv[1];
    } else if (argc == 4 && std::strcmp(argv[1], "--rgba") == 0) {
        rgbaDir = argv[2];
        file = argv[3];
    } else {
        return usage();
    }

    if (!zarvel::readGifSize(file))
        return 1;

    zarvel::DecodeState state;
    state.source = zarvel::platform::GifSource::open(zarvel::platform::GifBytes::openFile(file));
    int64_t count = state.source ? state.source->count() : 0;
    std::printf("count %lld\n", static_cast<long long>(count));
    for (int64_t i = 0; i < count; ++i) {
        auto frame = zarvel::decodeFrame(state, i);
        if (!frame) {
            std::printf("frame %lld none\n", static_cast<long long>(i));
            continue;
        }
        std::printf("frame %lld %dx%d delay %.3f\n", static_cast<long long>(i), frame->image.width(),
                    frame->image.height(), frame->delay);
        if (!rgbaDir.empty() && !writeRgba(rgbaDir + "/" + std::to_string(i) + ".rgba", frame->image)) {
            std::fprintf(stderr, "gifframes: cannot write %s/%lld.rgba\n", rgbaDir.c_str(), static_cast<long long>(i));
            return 1;
        }
    }
    return 0;
}
