#pragma once

#include <QImage>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zarvel::platform {

// Memory for a picture's pixels, shared with the X server where it can be
// (MIT-SHM, handed over as a file descriptor), so that a picture drawn in it
// reaches a window with one request and no copy through the connection.
// Plain memory when sharing is off or the server refuses it. Made and freed
// on any thread.
class PixelMemory {
public:
    // `bytes` of memory; null when memory runs out.
    static std::unique_ptr<PixelMemory> make(size_t bytes);
    ~PixelMemory();
    PixelMemory(const PixelMemory&) = delete;
    PixelMemory& operator=(const PixelMemory&) = delete;

    uchar* data() const { return data_; }
    // Whether the X server has this memory attached.
    bool shared() const { return segment_ != 0; }

private:
    PixelMemory() = default;
    uchar* data_ = nullptr;
    size_t bytes_ = 0;
    bool mapped_ = false; // else from the heap
    uint32_t segment_ = 0;
};

// Turns sharing on when the application runs on an X display with MIT-SHM
// and file descriptor passing, in 24-bit colour, and Qt was not told to
// avoid shared memory: from then on PixelMemory asks the server to attach
// what it makes, and putPicture works. Main thread, once the toolkit runs;
// true when on.
bool enableSharedPictures();
// Sharing is off: memory made from now on stays plain, and memory freed
// later is not detached. Main thread, before the toolkit goes away and once
// no decoding runs (memory being made may still use the connection).
void disableSharedPictures();
bool sharedPicturesEnabled();

// Puts `area` of `picture` (Format_ARGB32_Premultiplied; premultiplied
// transparent pixels are zeros, so they show black) into X window `window`
// at `to`. From shared memory it is one request the server reads the pixels
// for later: the picture is held until the server says it has read them, so
// its buffer is not drawn over meanwhile. Other pictures go through the
// connection. Main thread; sharing must be on.
void putPicture(uint32_t window, const QImage& picture, const QRect& area, QPoint to);
// Fills `area` of X window `window` with black.
void fillBlack(uint32_t window, const QRect& area);
// Sends what was put to the server, together with what other windows put,
// before the main thread next waits.
void flushPictures();
// Lets go of the pictures the server has finished reading since the last
// put, so their buffers can be drawn in again while no puts are made (a
// covered window). Cheap; main thread.
void settlePictures();

} // namespace zarvel::platform
