// What tools/screenshot.sh needs besides the viewer, so that the README's
// picture shows nothing but what Zarvel draws of pictures made here:
//
//   screenshot_kit gifs DIR       writes a few small animated GIFs into DIR
//   screenshot_kit grab FILE.png  saves what the X screen of $DISPLAY shows
//
// The GIFs are drawn with a painter in a 16-colour palette and stored with
// LZW codes that are never combined (a clear code before the table would
// grow), which every decoder reads; small files do not matter here.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace {

const QRgb kPalette[16] = {
    0x101828, 0x1d3557, 0x457b9d, 0xa8dadc, 0xf1faee, 0xe63946, 0xf4a261, 0xe9c46a,
    0x2a9d8f, 0x264653, 0x8ecae6, 0xffb703, 0xfb8500, 0x6a4c93, 0x90be6d, 0xf72585,
};

// Packs codes of `width` bits, least significant bit first, as GIF wants.
class CodeWriter {
public:
    void put(unsigned code, int width)
    {
        bits_ |= uint64_t(code) << count_;
        count_ += width;
        while (count_ >= 8) {
            bytes.push_back(uint8_t(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    void flush()
    {
        if (count_ > 0)
            bytes.push_back(uint8_t(bits_));
        bits_ = 0;
        count_ = 0;
    }
    std::vector<uint8_t> bytes;

private:
    uint64_t bits_ = 0;
    int count_ = 0;
};

void putLe16(std::vector<uint8_t>& out, int value)
{
    out.push_back(uint8_t(value & 0xff));
    out.push_back(uint8_t(value >> 8));
}

// One frame's indices as image data: 4-bit pixels, so 5-bit codes, with a
// clear code every twelve pixels to keep the decoder's table from growing.
std::vector<uint8_t> imageData(const std::vector<uint8_t>& indices)
{
    constexpr unsigned kClear = 16, kEnd = 17;
    constexpr int kWidth = 5;
    CodeWriter codes;
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i % 12 == 0)
            codes.put(kClear, kWidth);
        codes.put(indices[i], kWidth);
    }
    codes.put(kEnd, kWidth);
    codes.flush();
    std::vector<uint8_t> out{4}; // the minimum code size
    for (size_t at = 0; at < codes.bytes.size(); at += 255) {
        const size_t n = std::min<size_t>(255, codes.bytes.size() - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), codes.bytes.begin() + long(at), codes.bytes.begin() + long(at + n));
    }
    out.push_back(0);
    return out;
}

using Painting = std::function<void(QPainter&, int w, int h, double phase)>;

// A GIF of `frames` pictures of w x h painted by `paint` at phases 0 to 1,
// each shown for `delay` hundredths of a second, looping for ever.
std::vector<uint8_t> animatedGif(int w, int h, int frames, int delay, const Painting& paint)
{
    std::map<QRgb, uint8_t> index;
    for (uint8_t i = 0; i < 16; ++i)
        index[kPalette[i] | 0xff000000u] = i;
    std::vector<uint8_t> out{'G', 'I', 'F', '8', '9', 'a'};
    putLe16(out, w);
    putLe16(out, h);
    out.insert(out.end(), {0xF3, 0, 0}); // a global table of 16 colours
    for (QRgb c : kPalette)
        out.insert(out.end(), {uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))});
    // Loop for ever.
    out.insert(out.end(), {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0});
    for (int f = 0; f < frames; ++f) {
        QImage picture(w, h, QImage::Format_RGB32);
        picture.fill(kPalette[0]);
        QPainter painter(&picture);
        paint(painter, w, h, double(f) / frames);
        painter.end();
        std::vector<uint8_t> indices;
        indices.reserve(size_t(w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto found = index.find(picture.pixel(x, y));
                indices.push_back(found == index.end() ? 0 : found->second);
            }
        out.insert(out.end(), {0x21, 0xF9, 4, 0});
        putLe16(out, delay);
        out.insert(out.end(), {0, 0, 0x2C});
        putLe16(out, 0);
        putLe16(out, 0);
        putLe16(out, w);
        putLe16(out, h);
        out.push_back(0);
        const auto data = imageData(indices);
        out.insert(out.end(), data.begin(), data.end());
    }
    out.push_back(0x3B);
    return out;
}

QColor colour(int i)
{
    return QColor::fromRgb(kPalette[i]);
}

void orbit(QPainter& p, int w, int h, double phase)
{
    const double a = 2 * std::numbers::pi * phase;
    p.setPen(Qt::NoPen);
    p.setBrush(colour(1));
    p.drawEllipse(QPointF(w / 2.0, h / 2.0), w * 0.3, h * 0.3);
    p.setBrush(colour(11));
    p.drawEllipse(QPointF(w / 2.0 + std::cos(a) * w * 0.32, h / 2.0 + std::sin(a) * h * 0.32), w * 0.09, w * 0.09);
    p.setBrush(colour(4));
    p.drawEllipse(QPointF(w / 2.0 - std::cos(a * 2) * w * 0.18, h / 2.0 - std::sin(a * 2) * h * 0.18), w * 0.04,
                  w * 0.04);
}

void bars(QPainter& p, int w, int h, double phase)
{
    const int n = 8;
    for (int i = 0; i < n; ++i) {
        const double level = 0.5 + 0.45 * std::sin(2 * std::numbers::pi * (phase * 2 + i / double(n)));
        const int bh = int(level * h * 0.85);
        p.fillRect(QRect(i * w / n + 3, h - bh - 4, w / n - 6, bh), colour(i % 2 ? 8 : 14));
        p.fillRect(QRect(i * w / n + 3, h - bh - 10, w / n - 6, 4), colour(7));
    }
}

void waves(QPainter& p, int w, int h, double phase)
{
    p.fillRect(QRect(0, h / 2, w, h - h / 2), colour(9));
    const int step = 10;
    for (int x = 0; x < w; x += step) {
        const double y = h / 2.0 + std::sin(2 * std::numbers::pi * (x / double(w) * 2 - phase)) * h * 0.25;
        p.fillRect(QRect(x, int(y) - 4, step - 2, 8), colour(x / step % 3 == 0 ? 10 : 3));
    }
}

void rings(QPainter& p, int w, int h, double phase)
{
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 5; ++i) {
        const double r = std::fmod(phase + i / 5.0, 1.0) * std::max(w, h) * 0.6;
        p.setPen(QPen(colour(i % 2 ? 15 : 13), 6));
        p.drawEllipse(QPointF(w / 2.0, h / 2.0), r, r);
    }
}

void checker(QPainter& p, int w, int h, double phase)
{
    const int cell = 20;
    const int shift = int(phase * 2 * cell);
    for (int y = -2 * cell; y < h + cell; y += cell)
        for (int x = -2 * cell; x < w + cell; x += cell)
            if (((x + y) / cell) % 2 == 0)
                p.fillRect(QRect(x + shift, y + shift / 2, cell, cell), colour(6));
    p.fillRect(QRect(w / 4, h / 3, w / 2, h / 3), colour(5));
}

int writeGifs(const std::string& dir)
{
    struct Gif {
        const char* name;
        int w, h, frames, delay;
        Painting paint;
    };
    const Gif gifs[] = {
        {"orbit.gif", 240, 180, 24, 6, orbit},   {"bars.gif", 160, 160, 16, 8, bars},
        {"waves.gif", 220, 110, 20, 6, waves},   {"rings.gif", 130, 190, 20, 7, rings},
        {"checker.gif", 180, 135, 20, 8, checker}, {"moon.gif", 150, 150, 24, 5, orbit},
        {"levels.gif", 260, 100, 16, 8, bars},   {"tide.gif", 120, 160, 20, 6, waves},
        {"ripple.gif", 170, 120, 20, 7, rings},
    };
    for (const Gif& g : gifs) {
        const std::vector<uint8_t> bytes = animatedGif(g.w, g.h, g.frames, g.delay, g.paint);
        std::ofstream file(dir + "/" + g.name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!file) {
            std::fprintf(stderr, "screenshot_kit: cannot write %s/%s\n", dir.c_str(), g.name);
            return 1;
        }
        std::printf("%s\n", g.name);
    }
    return 0;
}

int grab(int argc, char** argv, const char* path)
{
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !screen->grabWindow(0).save(QString::fromLocal8Bit(path), "PNG", 9)) {
        std::fprintf(stderr, "screenshot_kit: cannot grab the screen into %s\n", path);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "gifs") == 0)
        return writeGifs(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "grab") == 0)
        return grab(1, argv, argv[2]);
    std::fputs("usage: screenshot_kit gifs DIR | grab FILE.png\n", stderr);
    return 2;
}
