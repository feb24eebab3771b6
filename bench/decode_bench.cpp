// Sequential and random-access decoding of the reference GIFs, our GIF source
// against other decoders measured in the same run:
//   - giflib baseline: DGifSlurp the file, then composite every frame with
//     disposal into RGBA (the straightforward way to use giflib);
//   - giflib streaming: the same compositing fed row by row, without the slurp;
//   - Qt's QImageReader (its own GIF plugin), every frame;
//   - libavcodec's GIF decoder behind libavformat's demuxer, every frame.
// Before any timing, every decoder's picture of every frame is compared with
// the giflib baseline's; a mismatch is printed and makes the run fail (exit
// status 1). Timings are rounds over all decoders in turn; each round gives
// every decoder's speed relative to the giflib baseline, giflib streaming and
// libavcodec, reported as the median and range over the rounds. Also prints
// peak memory of each decoder in a child process, steps backwards with and
// without the paused window's preparation, and what counting frames costs.
//
// Run by hand: build/bench/decode_bench [rounds, at least 5]
#include "bench/support/own_memory.h"
#include "bench/support/reference_gifs.h"
#include "platform/gif/gif_source.h"
#include "tests/support/gif_writer.h"
#include "viewer/frame_decoding.h"

#include <QCoreApplication>
#include <QImageReader>

#include <gif_lib.h>

#ifdef ZARVEL_HAVE_LIBAV
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <ctime>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Times are CPU time of this process (user and system, page faults
// included): every decoder here runs on this one thread, and CPU time stays
// fair while the machine is busy with other work.
struct Clock {
    using time_point = double;
    static double now()
    {
        timespec t{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
};

double secondsSince(double start)
{
    return Clock::now() - start;
}

struct Gif {
    std::string path;
    std::string description;
    int width = 0, height = 0, frames = 0;
};

// 200 x 200, 1000 full frames of a drifting grainy pattern on one global
// palette: the long small clip, where per-frame overheads show.
Gif longSmallGif()
{
    const int size = 200, frames = 1000;
    const auto path = std::filesystem::path(zarvel::bench::referenceGifDir()) / "pattern-200x200-1000f.gif";
    if (!std::filesystem::exists(path)) {
        std::filesystem::create_directories(path.parent_path());
        zarvel::test::GifSpec spec{size, size, {}, {}, true};
        for (int i = 0; i < 256; ++i)
            spec.globalPalette.push_back(static_cast<uint32_t>((i << 16) | ((i * 3 & 0xFF) << 8) | (255 - i)));
        std::mt19937 random(9);
        for (int f = 0; f < frames; ++f) {
            zarvel::test::GifFrameSpec frame;
            frame.width = frame.height = size;
            frame.delayCentiseconds = 4;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    double v = 96 + 60 * std::sin((x + 2 * f) / 17.0) + 60 * std::cos((y - f) / 23.0);
                    frame.indices.push_back(static_cast<uint8_t>(std::clamp<int>(static_cast<int>(v) + static_cast<int>(random() % 12), 0, 255)));
                }
            spec.frames.push_back(std::move(frame));
        }
        auto bytes = zarvel::test::encodeGifWithGiflib(spec);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return {path.string(), "200x200, 1000 full frames at 40 ms, one global palette, " +
                               std::to_string(std::lround(std::filesystem::file_size(path) / 1e5) / 10.0).substr(0, 4) + " MB",
            size, size, frames};
}

Gif fromReference(const zarvel::bench::ReferenceGif& r)
{
    return {r.path, r.description, r.width, r.height, r.frames};
}

// ---- giflib compositing shared by both giflib decoders ----------------------

struct Compositor {
    int width, height;
    std::vector<uint32_t> canvas, saved;
    int lastDisposal = 0;
    int lastLeft = 0, lastTop = 0, lastWidth = 0, lastHeight = 0;

    Compositor(int w, int h) : width(w), height(h), canvas(static_cast<size_t>(w) * h, 0) {}

    void clip(int& left, int& top, int& w, int& h) const
    {
        w = std::max(0, std::min(left + w, width) - left);
        h = std::max(0, std::min(top + h, height) - top);
    }

    // Applies the previous frame's disposal and prepares for a frame at the rectangle.
    void begin(int left, int top, int w, int h, int disposal)
    {
        if (lastDisposal == DISPOSE_BACKGROUND) {
            for (int y = lastTop; y < lastTop + lastHeight; ++y)
                std::fill_n(canvas.begin() + static_cast<std::ptrdiff_t>(y) * width + lastLeft, lastWidth, 0u);
        } else if (lastDisposal == DISPOSE_PREVIOUS && !saved.empty()) {
            canvas = saved;
        }
        clip(left, top, w, h);
        if (disposal == DISPOSE_PREVIOUS)
            saved = canvas;
        lastDisposal = disposal;
        lastLeft = left, lastTop = top, lastWidth = w, lastHeight = h;
    }

    void row(int left, int y, const GifByteType* indices, int count, const ColorMapObject* map, int transparent)
    {
        if (y < 0 || y >= height || left >= width || !map)
            return;
        count = std::min(count, width - left);
        uint32_t* out = canvas.data() + static_cast<size_t>(y) * width + left;
        for (int i = 0; i < count; ++i) {
            int v = indices[i];
            if (v == transparent || v >= map->ColorCount)
                continue;
            const GifColorType& c = map->Colors[v];
            out[i] = uint32_t{c.Red} | uint32_t{c.Green} << 8 | uint32_t{c.Blue} << 16 | 0xFF000000u;
        }
    }
};

using FrameSink = std::function<void(int index, const uint32_t* rgba)>;

int giflibSlurp(const std::string& path, const FrameSink& sink)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif)
        return 0;
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return 0;
    }
    Compositor out(gif->SWidth, gif->SHeight);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(gif, i, &gcb);
        const GifImageDesc& d = image.ImageDesc;
        out.begin(d.Left, d.Top, d.Width, d.Height, gcb.DisposalMode);
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        for (int y = 0; y < d.Height; ++y)
            out.row(d.Left, d.Top + y, image.RasterBits + static_cast<size_t>(y) * d.Width, d.Width, map, gcb.TransparentColor);
        if (sink)
            sink(i, out.canvas.data());
    }
    int frames = gif->ImageCount;
    DGifCloseFile(gif, &error);
    return frames;
}

int giflibStreaming(const std::string& path, const FrameSink& sink)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif)
        return 0;
    Compositor out(gif->SWidth, gif->SHeight);
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    std::vector<GifByteType> line;
    int frames = 0;
    GifRecordType record;
    while (DGifGetRecordType(gif, &record) == GIF_OK && record != TERMINATE_RECORD_TYPE) {
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK)
                break;
            if (code == GRAPHICS_EXT_FUNC_CODE && block)
                DGifExtensionToGCB(block[0], block + 1, &gcb);
            while (block && DGifGetExtensionNext(gif, &block) == GIF_OK && block) {
            }
        } else if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK)
                break;
            const GifImageDesc& d = gif->Image;
            out.begin(d.Left, d.Top, d.Width, d.Height, gcb.DisposalMode);
            const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
            line.resize(static_cast<size_t>(d.Width));
            for (int y = 0; y < d.Height; ++y) {
                if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK)
                    break;
                out.row(d.Left, d.Top + y, line.data(), d.Width, map, gcb.TransparentColor);
            }
            if (sink)
                sink(frames, out.canvas.data());
            ++frames;
            gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        }
    }
    DGifCloseFile(gif, &error);
    return frames;
}

void sinkImage(const FrameSink& sink, int index, const QImage& image);

int ourSourceWithBudget(const std::string& path, const FrameSink& sink, size_t checkpointBudget)
{
    auto source = zarvel::platform::GifSource::open(zarvel::platform::GifBytes::openFile(path),
                                                    {.checkpointBudgetBytes = checkpointBudget});
    if (!source)
        return 0;
    int frames = 0;
    for (int64_t i = 0; i < source->count(); ++i) {
        const QImage* picture = source->frame(i);
        if (!picture)
            break;
        if (sink)
            sinkImage(sink, frames, *picture);
        ++frames;
    }
    return frames;
}

int ourSource(const std::string& path, const FrameSink& sink)
{
    return ourSourceWithBudget(path, sink, zarvel::platform::GifSource::kCheckpointBudgetBytes);
}

// In-order decoding never needs the checkpoints; this shows what they cost.
int ourSourceNoCheckpoints(const std::string& path, const FrameSink& sink)
{
    return ourSourceWithBudget(path, sink, 0);
}

// Hands a picture in any 32-bit QImage format to a sink as RGBA bytes, the
// baseline's layout; GIF alpha is all or nothing, so premultiplied or not
// gives the same bytes.
void sinkImage(const FrameSink& sink, int index, const QImage& image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    std::vector<uint32_t> packed(static_cast<size_t>(rgba.width()) * rgba.height());
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(packed.data() + static_cast<size_t>(y) * rgba.width(), rgba.constScanLine(y),
                    static_cast<size_t>(rgba.width()) * 4);
    sink(index, packed.data());
}

int ourDecodeFrame(const std::string& path, const FrameSink& sink)
{
    zarvel::DecodeState state;
    state.source = zarvel::platform::GifSource::open(zarvel::platform::GifBytes::openFile(path));
    if (!state.source)
        return 0;
    int frames = 0;
    for (int64_t i = 0; i < state.source->count(); ++i) {
        std::optional<zarvel::Frame> frame = zarvel::decodeFrame(state, i);
        if (!frame)
            break;
        if (sink)
            sinkImage(sink, frames, frame->image);
        ++frames;
    }
    return frames;
}

int qtReader(const std::string& path, const FrameSink& sink)
{
    QImageReader reader(QString::fromStdString(path), "gif");
    int frames = 0;
    while (reader.canRead()) {
        QImage image = reader.read();
        if (image.isNull())
            break;
        if (sink)
            sinkImage(sink, frames, image);
        ++frames;
    }
    return frames;
}

#ifdef ZARVEL_HAVE_LIBAV
// An AVFrame as RGBA bytes: the GIF decoder gives 32-bit pixels in the
// machine's ARGB order, or palette indices with a 32-bit ARGB palette.
void sinkAvFrame(const FrameSink& sink, int index, const AVFrame* frame)
{
    QImage image(frame->width, frame->height, QImage::Format_ARGB32);
    for (int y = 0; y < frame->height; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(image.scanLine(y));
        const uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
        if (frame->format == AV_PIX_FMT_PAL8) {
            const auto* palette = reinterpret_cast<const uint32_t*>(frame->data[1]);
            for (int x = 0; x < frame->width; ++x)
                out[x] = palette[row[x]];
        } else {
            std::memcpy(out, row, static_cast<size_t>(frame->width) * 4);
        }
    }
    // Fully transparent pixels may keep a colour; the others store none.
    for (int y = 0; y < image.height(); ++y) {
        auto* out = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((out[x] >> 24) == 0)
                out[x] = 0;
    }
    sinkImage(sink, index, image);
}

int libavcodec(const std::string& path, const FrameSink& sink)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return 0;
    int frames = 0;
    if (avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams > 0) {
        const AVCodec* codec = avcodec_find_decoder(format->streams[0]->codecpar->codec_id);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, format->streams[0]->codecpar);
        context->thread_count = 1;
        if (avcodec_open2(context, codec, nullptr) >= 0) {
            AVPacket* packet = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            auto drain = [&] {
                while (avcodec_receive_frame(context, frame) == 0) {
                    if (sink)
                        sinkAvFrame(sink, frames, frame);
                    ++frames;
                    av_frame_unref(frame);
                }
            };
            while (av_read_frame(format, packet) >= 0) {
                if (avcodec_send_packet(context, packet) == 0)
                    drain();
                av_packet_unref(packet);
            }
            avcodec_send_packet(context, nullptr);
            drain();
            av_frame_free(&frame);
            av_packet_free(&packet);
        }
        avcodec_free_context(&context);
    }
    avformat_close_input(&format);
    return frames;
}
#endif

struct Decoder {
    const char* name;
    int (*run)(const std::string&, const FrameSink&);
};

const Decoder kDecoders[] = {
    {"giflib baseline (slurp)", giflibSlurp},
    {"giflib streaming", giflibStreaming},
    {"Qt QImageReader", qtReader},
#ifdef ZARVEL_HAVE_LIBAV
    {"libavcodec", libavcodec},
#endif
    {"zarvel GifSource", ourSource},
    {"zarvel, no checkpoints", ourSourceNoCheckpoints},
    {"zarvel decodeFrame", ourDecodeFrame},
};

// Peak resident memory that one decoder run adds, measured in a fresh process
// (this program with --run): the kernel's high-water mark is reset once the
// program has started, so libraries and Qt's start-up do not count.
double peakMegabytes(const char* decoder, const std::string& path)
{
    const std::string output = zarvel::bench::outputOfFreshRun({"--run", decoder, path});
    double megabytes = -1;
    if (std::sscanf(output.c_str(), "%lf", &megabytes) != 1)
        megabytes = -1;
    return megabytes;
}

// The --run side: reset the high-water mark, decode, print what it grew by.
int runAndReportPeak(int (*run)(const std::string&, const FrameSink&), const std::string& path)
{
    const zarvel::bench::PeakAdded peak;
    int frames = run(path, nullptr);
    std::printf("%.1f\n", peak.megabytes());
    return frames > 0 ? 0 : 1;
}

bool anyMismatch = false;

// Every decoder's picture of every frame against the baseline's, by hash.
void compareWithBaseline(const Gif& gif)
{
    auto hashInto = [&gif](std::vector<size_t>& out) {
        return [&out, &gif](int, const uint32_t* rgba) {
            out.push_back(std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(rgba),
                                                                         static_cast<size_t>(gif.width) * gif.height * 4)));
        };
    };
    std::vector<size_t> baseline;
    kDecoders[0].run(gif.path, hashInto(baseline));
    std::printf("  pictures against the giflib baseline's, every frame (%zu):", baseline.size());
    for (size_t d = 1; d < std::size(kDecoders); ++d) {
        std::vector<size_t> theirs;
        kDecoders[d].run(gif.path, hashInto(theirs));
        size_t first = 0;
        while (first < baseline.size() && first < theirs.size() && baseline[first] == theirs[first])
            ++first;
        if (first == baseline.size() && theirs.size() == baseline.size()) {
            std::printf(" %s equal;", kDecoders[d].name);
            continue;
        }
        anyMismatch = true;
        std::printf("\n    MISMATCH: %s differs from frame %zu on (%zu frames against %zu)", kDecoders[d].name, first,
                    theirs.size(), baseline.size());
    }
    std::printf("\n");
}

struct Spread {
    double median = 0, low = 0, high = 0;
};

Spread spreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

size_t decoderIndex(const char* name)
{
    for (size_t i = 0; i < std::size(kDecoders); ++i)
        if (std::strcmp(kDecoders[i].name, name) == 0)
            return i;
    return std::size(kDecoders);
}

void sequential(const Gif& gif, int rounds)
{
    std::printf("\n%s\n", gif.description.c_str());
    compareWithBaseline(gif);
    const double megapixels = double(gif.width) * gif.height * gif.frames / 1e6;
    // Rounds over all decoders in turn, the order rotating each round: drift
    // in the machine's load then falls on every decoder alike, and each
    // round's ratios compare runs made moments apart.
    const size_t count = std::size(kDecoders);
    std::vector<std::vector<double>> times(count);
    std::vector<int> frames(count, 0);
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < count; ++k) {
            const size_t i = (k + static_cast<size_t>(r)) % count;
            auto start = Clock::now();
            frames[i] = kDecoders[i].run(gif.path, nullptr);
            times[i].push_back(secondsSince(start));
        }
    // Speed of decoder i relative to decoder j, round by round: above 1 is faster.
    auto relative = [&](size_t i, size_t j) {
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r)
            ratios.push_back(times[j][static_cast<size_t>(r)] / times[i][static_cast<size_t>(r)]);
        return spreadOf(ratios);
    };
    const size_t streaming = decoderIndex("giflib streaming");
    const size_t libav = decoderIndex("libavcodec");
    std::printf("  %-24s %8s %7s %-20s %-20s %-20s %8s\n", "decoder", "ms", "MP/s", "x giflib slurp", "x giflib stream",
                libav < count ? "x libavcodec" : "", "peak MB");
    auto cell = [](Spread s) {
        static char text[4][32];
        static int next = 0;
        char* out = text[next++ % 4];
        std::snprintf(out, 32, "%.2f [%.2f-%.2f]", s.median, s.low, s.high);
        return out;
    };
    for (size_t i = 0; i < count; ++i) {
        const Decoder& d = kDecoders[i];
        const Spread t = spreadOf(times[i]);
        std::printf("  %-24s %8.1f %7.1f %-20s %-20s %-20s %8.1f%s\n", d.name, t.median * 1e3, megapixels / t.median,
                    cell(relative(i, 0)), cell(relative(i, streaming)), libav < count ? cell(relative(i, libav)) : "",
                    peakMegabytes(d.name, gif.path), frames[i] == gif.frames ? "" : "  (frame count differs!)");
    }
    // The viewer runs decodeFrame; the goal is within 1.3 times the source's time.
    const Spread cost = relative(decoderIndex("zarvel GifSource"), decoderIndex("zarvel decodeFrame"));
    std::printf("  headline: decodeFrame takes %.2f [%.2f-%.2f] times the GifSource's time -> goal at most 1.3: %s\n",
                cost.median, cost.low, cost.high, cost.median <= 1.3 ? "met" : "NOT MET");
}

void randomAccess(const Gif& gif)
{
    auto source = zarvel::platform::GifSource::open(zarvel::platform::GifBytes::openFile(gif.path));
    if (!source)
        return;
    const int64_t n = source->count();
    auto start = Clock::now();
    for (int64_t i = 0; i < n; ++i)
        source->frame(i);
    const double perFrame = secondsSince(start) / static_cast<double>(n);
    // Frame 0 alone from a fresh source: one full-screen frame decode.
    auto fresh = zarvel::platform::GifSource::open(zarvel::platform::GifBytes::openFile(gif.path));
    auto first = Clock::now();
    fresh->frame(0);
    const double firstFrame = secondsSince(first);
    double worst = 0, total = 0;
    int64_t worstAt = 0;
    // Paused at the last frame after playing through, then stepping back to 0.
    for (int64_t i = n - 2; i >= 0; --i) {
        auto step = Clock::now();
        source->frame(i);
        double t = secondsSince(step);
        total += t;
        if (t > worst)
            worst = t, worstAt = i;
    }
    // The same in a paused window: first the decode queue's idle time
    // prepares, then every step back from the last frame to frame 0.
    auto paused = zarvel::platform::GifSource::open(zarvel::platform::GifBytes::openFile(gif.path));
    for (int64_t i = 0; i < n; ++i)
        paused->frame(i);
    auto prepare = Clock::now();
    int64_t calls = 0;
    double longestCall = 0;
    for (bool more = true; more; ++calls) {
        auto call = Clock::now();
        more = paused->prepareSteps(n - 1);
        longestCall = std::max(longestCall, secondsSince(call));
    }
    const double preparation = secondsSince(prepare);
    double pausedWorst = 0;
    for (int64_t i = n - 2; i >= 0; --i) {
        auto step = Clock::now();
        paused->frame(i);
        pausedWorst = std::max(pausedWorst, secondsSince(step));
    }
    std::printf("  paused: preparation %.0f ms in %lld calls (longest %.1f ms), then every step back at most %.1f ms"
                " -> goal at most 50 ms: %s\n",
                preparation * 1e3, static_cast<long long>(calls), longestCall * 1e3, pausedWorst * 1e3,
                pausedWorst <= 0.05 ? "met" : "NOT MET");
    std::printf("  step back (frame n-1 right after n), %lld steps: mean %.2f ms, worst %.2f ms at frame %lld;\n"
                "    a frame in order takes %.2f ms on average (worst = %.1f of them), frame 0 alone %.2f ms"
                " (worst = %.1f of it); checkpoint budget %zu MiB\n",
                static_cast<long long>(n - 1), total / static_cast<double>(n - 1) * 1e3, worst * 1e3,
                static_cast<long long>(worstAt), perFrame * 1e3, worst / perFrame, firstFrame * 1e3,
                worst / firstFrame, zarvel::platform::GifSource::kCheckpointBudgetBytes >> 20);
}

void countCost(const Gif& gif, int repetitions)
{
    double openAndCount = 1e99, decodeAll = 1e99;
    for (int r = 0; r < repetitions; ++r) {
        auto start = Clock::now();
        auto source = zarvel::platform::GifSource::open(zarvel::platform::GifBytes::openFile(gif.path));
        volatile int64_t count = source ? source->count() : 0;
        (void)count;
        openAndCount = std::min(openAndCount, secondsSince(start));
        start = Clock::now();
        for (int64_t i = 0; source && i < source->count(); ++i)
            source->frame(i);
        decodeAll = std::min(decodeAll, secondsSince(start));
    }
    std::printf("  counting frames (open: read and block scan): %.2f ms = %.1f%% of decoding every frame (%.1f ms)\n",
                openAndCount * 1e3, 100 * openAndCount / decodeAll, decodeAll * 1e3);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // QImageReader finds its GIF plugin through it
#ifdef ZARVEL_HAVE_LIBAV
    av_log_set_level(AV_LOG_QUIET);
#endif
    if (argc == 4 && std::strcmp(argv[1], "--run") == 0) {
        // One decoder over one file, for the peak-memory child and profilers.
        for (const Decoder& d : kDecoders)
            if (std::strcmp(d.name, argv[2]) == 0)
                return runAndReportPeak(d.run, argv[3]);
        return 2;
    }
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 5;
    std::vector<Gif> gifs = {fromReference(zarvel::bench::photoDelta1080p()),
                             fromReference(zarvel::bench::noisyDelta1080p()),
                             fromReference(zarvel::bench::fullFrames640x480()),
                             fromReference(zarvel::bench::noisyFull640x480()), longSmallGif(),
                             fromReference(zarvel::bench::small480x270())};
    std::printf("Sequential decode of every frame, CPU time over %d interleaved rounds: medians [lowest-highest];\n"
                "peak MB = resident memory the decoder adds\n",
                rounds);
    for (const Gif& gif : gifs) {
        sequential(gif, rounds);
        randomAccess(gif);
        countCost(gif, rounds);
    }
    if (anyMismatch)
        std::printf("\nFAILED: a decoder's pictures differ from the baseline's (see MISMATCH above)\n");
    return anyMismatch ? 1 : 0;
}
