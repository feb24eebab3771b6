#include "platform/x11/x_shared_pictures.h"

#include "platform/x11/display.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>

#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace zarvel::platform {

namespace {

// What any thread needs: the connection memory is attached on, and where each
// shared block lies, to find a picture's segment.
struct SharedState {
    std::mutex mutex;
    xcb_connection_t* connection = nullptr; // set while sharing is on
    struct Block {
        size_t bytes;
        uint32_t segment;
    };
    std::map<const uchar*, Block> blocks; // by start address
};

SharedState& sharedState()
{
    static SharedState state;
    return state;
}

// Main thread only.
struct Presenter {
    // A connection of our own: the server's word that it has read a picture
    // comes back on it without waking any thread. It is read only when puts
    // are made, never watched; on Qt's connection each word would wake Qt's
    // reader thread and then the main thread, twice a frame.
    xcb_connection_t* connection = nullptr;
    xcb_gcontext_t gc = 0;
    uint8_t completionEvent = 0;
    size_t maxRequestBytes = 0;
    // Pictures the server may still be reading, by the sequence number of
    // their put, oldest first: the server handles requests in order.
    struct Held {
        uint32_t sequence;
        QImage picture;
    };
    std::deque<Held> held;
    // Puts from shared memory made since the last send, in order. Sent
    // together, only the last asks the server to say it has read its
    // picture: the server handles requests in order, so that word covers the
    // ones before it too, and the server writes once a batch instead of once
    // a picture.
    struct Put {
        uint32_t window;
        uint16_t width, height; // of the whole picture
        QRect part;
        QPoint to;
        uint32_t segment;
        uint32_t offset;
        QImage picture;
    };
    std::vector<Put> unsentPuts;
    // When our connection's socket was last read: once a millisecond is
    // enough to free buffers in time, however many windows put frames.
    std::chrono::steady_clock::time_point lastRead;
    // Puts not yet sent: they go together when the main thread next waits,
    // so the frames of many windows due together cost one write.
    bool unsent = false;
    QMetaObject::Connection beforeWaiting;
};

Presenter& presenter()
{
    static Presenter p;
    return p;
}

// Lets go of every picture whose put the server has dealt with, up to and
// including request `sequence`.
void releaseThrough(uint32_t sequence)
{
    auto& held = presenter().held;
    while (!held.empty() && int32_t(held.front().sequence - sequence) <= 0)
        held.pop_front();
}

// Takes in what the server has said on our connection since last time.
void readServerWords()
{
    Presenter& p = presenter();
    if (p.held.empty())
        return;
    const auto now = std::chrono::steady_clock::now();
    bool read = now - p.lastRead >= std::chrono::milliseconds(1);
    if (read)
        p.lastRead = now;
    while (!p.held.empty()) {
        // One read of the socket takes in all it holds; the rest is queued.
        xcb_generic_event_t* event =
            read ? xcb_poll_for_event(p.connection) : xcb_poll_for_queued_event(p.connection);
        read = false;
        if (!event)
            return;
        const uint8_t kind = event->response_type & 0x7F;
        // A put to a window that went meanwhile fails instead of completing:
        // the picture is free all the same. Nothing else is asked for here.
        if (kind == p.completionEvent || kind == 0)
            releaseThrough(event->full_sequence);
        std::free(event);
    }
}

// Sends the puts not yet sent, before any other request of ours, so that
// everything reaches the server in the order it was asked for.
void sendPuts()
{
    Presenter& p = presenter();
    for (size_t i = 0; i < p.unsentPuts.size(); ++i) {
        Presenter::Put& put = p.unsentPuts[i];
        const uint8_t sayWhenRead = i + 1 == p.unsentPuts.size() ? 1 : 0;
        const xcb_void_cookie_t cookie = xcb_shm_put_image(
            p.connection, put.window, p.gc, put.width, put.height, uint16_t(put.part.x()), uint16_t(put.part.y()),
            uint16_t(put.part.width()), uint16_t(put.part.height()), int16_t(put.to.x()), int16_t(put.to.y()), 24,
            XCB_IMAGE_FORMAT_Z_PIXMAP, sayWhenRead, put.segment, put.offset);
        p.held.push_back({cookie.sequence, std::move(put.picture)});
    }
    if (!p.unsentPuts.empty())
        p.unsent = true;
    p.unsentPuts.clear();
}

// Whether 32-bit pixels in Format_ARGB32_Premultiplied byte order are what
// the screen's windows take as they are.
bool takesOurPixels(xcb_connection_t* c, const xcb_screen_t* screen)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || screen->root_depth != 24)
        return false;
    bool format = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == 24)
            format = it.data->bits_per_pixel == 32;
    if (!format)
        return false;
    for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem; xcb_depth_next(&depth))
        for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem; xcb_visualtype_next(&visual))
            if (visual.data->visual_id == screen->root_visual)
                return visual.data->red_mask == 0xFF0000 && visual.data->green_mask == 0xFF00 &&
                       visual.data->blue_mask == 0xFF;
    return false;
}

} // namespace

std::unique_ptr<PixelMemory> PixelMemory::make(size_t bytes)
{
    std::unique_ptr<PixelMemory> memory(new (std::nothrow) PixelMemory());
    if (!memory)
        return nullptr;
    memory->bytes_ = bytes;
    SharedState& s = sharedState();
    xcb_connection_t* connection = nullptr;
    {
        std::lock_guard lock(s.mutex);
        connection = s.connection;
    }
    // Not held through the attach, a round trip: puts on the main thread
    // look blocks up meanwhile. Sharing is turned off only once no decoding
    // runs, so the connection outlives this call.
    if (connection && bytes > 0) {
        int fd = memfd_create("zarvel-picture", MFD_CLOEXEC);
        void* data = MAP_FAILED;
        if (fd >= 0 && ftruncate(fd, off_t(bytes)) == 0)
            // Every page is written soon (a picture fills the buffer):
            // made present at once, they cost a third less than one fault
            // each, which a new window's first frame waits for.
            data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
        if (data != MAP_FAILED) {
            memory->data_ = static_cast<uchar*>(data);
            memory->mapped_ = true;
            // The server may refuse (at a limit of its own); the memory then
            // serves as plain memory.
            const uint32_t segment = xcb_generate_id(connection);
            const xcb_void_cookie_t cookie = xcb_shm_attach_fd_checked(connection, segment, fd, 1);
            fd = -1; // xcb closes it once sent; the server keeps its own mapping
            if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
                std::free(error);
            } else {
                memory->segment_ = segment;
                std::lock_guard lock(s.mutex);
                s.blocks[memory->data_] = {bytes, segment};
            }
        }
        if (fd >= 0)
            close(fd);
    }
    if (!memory->data_) {
        memory->data_ = new (std::nothrow) uchar[bytes];
        if (!memory->data_)
            return nullptr;
    }
    return memory;
}

PixelMemory::~PixelMemory()
{
    if (segment_ != 0) {
        SharedState& s = sharedState();
        std::lock_guard lock(s.mutex);
        s.blocks.erase(data_);
        // Ordered after every put from it, which held it until read.
        if (s.connection)
            xcb_shm_detach(s.connection, segment_);
    }
    if (mapped_)
        munmap(data_, bytes_);
    else
        delete[] data_;
}

bool enableSharedPictures()
{
    Presenter& p = presenter();
    if (p.connection)
        return true;
    if (qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        return false;
    xcb_connection_t* qt = displayConnection();
    if (!qt)
        return false;
    const xcb_setup_t* qtSetup = xcb_get_setup(qt);
    // Qt, too, connects to the display DISPLAY names.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    auto fail = [&] {
        xcb_disconnect(c);
        return false;
    };
    if (xcb_connection_has_error(c))
        return fail();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    // The same server: the same first root window and resource layout.
    if (!screen || xcb_setup_roots_iterator(qtSetup).data->root != screen->root ||
        setup->resource_id_mask != qtSetup->resource_id_mask)
        return fail();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_shm_id);
    if (!extension || !extension->present)
        return fail();
    xcb_shm_query_version_reply_t* version = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
    // Attaching by file descriptor came with version 1.2.
    const bool fdPassing = version && (version->major_version > 1 || version->minor_version >= 2);
    std::free(version);
    if (!fdPassing || !takesOurPixels(c, screen))
        return fail();

    p.connection = c;
    p.completionEvent = extension->first_event + XCB_SHM_COMPLETION;
    p.maxRequestBytes = size_t(xcb_get_maximum_request_length(c)) * 4;
    p.gc = xcb_generate_id(c);
    const uint32_t values[] = {screen->black_pixel, 0};
    xcb_create_gc(c, p.gc, screen->root, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
    p.beforeWaiting = QObject::connect(QAbstractEventDispatcher::instance(qGuiApp->thread()),
                                       &QAbstractEventDispatcher::aboutToBlock, [] {
                                           Presenter& p = presenter();
                                           if (p.connection)
                                               sendPuts();
                                           if (p.unsent && p.connection)
                                               xcb_flush(p.connection);
                                           p.unsent = false;
                                       });
    std::lock_guard lock(sharedState().mutex);
    sharedState().connection = c;
    return true;
}

void disableSharedPictures()
{
    Presenter& p = presenter();
    if (!p.connection)
        return;
    {
        std::lock_guard lock(sharedState().mutex);
        sharedState().connection = nullptr;
    }
    QObject::disconnect(p.beforeWaiting);
    p.unsentPuts.clear();
    p.held.clear();
    p.unsent = false;
    // The server detaches what is still attached when the connection goes.
    xcb_disconnect(p.connection);
    p.connection = nullptr;
}

bool sharedPicturesEnabled()
{
    return presenter().connection != nullptr;
}

void putPicture(uint32_t window, const QImage& picture, const QRect& area, QPoint to)
{
    Presenter& p = presenter();
    const QRect part = area & picture.rect();
    if (!p.connection || part.isEmpty())
        return;
    readServerWords();
    const uchar* bits = picture.constBits();
    const size_t stride = size_t(picture.bytesPerLine());
    std::optional<SharedState::Block> block;
    const uchar* start = nullptr;
    {
        SharedState& s = sharedState();
        std::lock_guard lock(s.mutex);
        auto it = s.blocks.upper_bound(bits);
        if (it != s.blocks.begin()) {
            --it;
            if (bits + stride * size_t(picture.height()) <= it->first + it->second.bytes) {
                block = it->second;
                start = it->first;
            }
        }
    }
    if (block && stride % 4 == 0) {
        p.unsentPuts.push_back({window, uint16_t(stride / 4), uint16_t(picture.height()), part, to, block->segment,
                                uint32_t(bits - start), picture});
        return;
    }
    sendPuts();
    // Through the connection, as many rows to a request as it takes.
    const size_t rowBytes = size_t(part.width()) * 4;
    const int rows = int(std::max<size_t>(1, (p.maxRequestBytes - 64) / rowBytes));
    std::vector<uchar> copy;
    for (int y = part.top(); y <= part.bottom(); y += rows) {
        const int n = std::min(rows, part.bottom() + 1 - y);
        const uchar* data = bits + size_t(y) * stride + size_t(part.x()) * 4;
        if (stride != rowBytes) {
            copy.resize(rowBytes * size_t(n));
            for (int r = 0; r < n; ++r)
                std::memcpy(copy.data() + size_t(r) * rowBytes, data + size_t(r) * stride, rowBytes);
            data = copy.data();
        }
        xcb_put_image(p.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, p.gc, uint16_t(part.width()), uint16_t(n),
                      int16_t(to.x()), int16_t(to.y() + y - part.top()), 0, 24, uint32_t(rowBytes * size_t(n)), data);
    }
}

void fillBlack(uint32_t window, const QRect& area)
{
    Presenter& p = presenter();
    if (!p.connection || area.isEmpty())
        return;
    sendPuts();
    const xcb_rectangle_t rect{int16_t(area.x()), int16_t(area.y()), uint16_t(area.width()),
                               uint16_t(area.height())};
    xcb_poly_fill_rectangle(p.connection, window, p.gc, 1, &rect);
}

void flushPictures()
{
    presenter().unsent = presenter().connection != nullptr;
}

void settlePictures()
{
    if (presenter().connection)
        readServerWords();
}

} // namespace zarvel::platform
