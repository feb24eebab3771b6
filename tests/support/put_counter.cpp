#include "tests/support/put_counter.h"

#include <xcb/record.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zarvel::xtest {

namespace {

// Core requests that draw into a drawable.
constexpr uint8_t kCopyArea = 62;
constexpr uint8_t kPolyFillRectangle = 70;
constexpr uint8_t kPutImage = 72;
// MIT-SHM's request that draws from shared memory.
constexpr uint16_t kShmPutImage = 3;

// Categories of the data RECORD sends.
constexpr uint8_t kFromClient = 1;
constexpr uint8_t kEndOfData = 5;

uint8_t majorOpcode(xcb_connection_t* c, const char* extension)
{
    xcb_query_extension_reply_t* reply =
        xcb_query_extension_reply(c, xcb_query_extension(c, uint16_t(std::strlen(extension)), extension), nullptr);
    const uint8_t opcode = reply && reply->present ? reply->major_opcode : 0;
    std::free(reply);
    return opcode;
}

xcb_connection_t* open(const std::string& display)
{
    xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    return c;
}

} // namespace

std::unique_ptr<PutCounter> PutCounter::start(uint32_t window, const std::string& display)
{
    std::unique_ptr<PutCounter> counter(new PutCounter());
    counter->control_ = open(display);
    counter->data_ = open(display);
    if (!counter->control_ || !counter->data_)
        return nullptr;
    xcb_connection_t* c = counter->control_;
    if (!majorOpcode(c, "RECORD"))
        return nullptr;
    std::free(xcb_record_query_version_reply(c, xcb_record_query_version(c, 1, 13), nullptr));

    std::vector<xcb_record_range_t> ranges(4);
    ranges[0].core_requests = {kCopyArea, kCopyArea};
    ranges[1].core_requests = {kPolyFillRectangle, kPolyFillRectangle};
    ranges[2].core_requests = {kPutImage, kPutImage};
    if (const uint8_t shm = majorOpcode(c, "MIT-SHM"))
        ranges[3].ext_requests = {{shm, shm}, {kShmPutImage, kShmPutImage}};
    else
        ranges.pop_back();
    // Every client: the viewer may draw on a connection other than the one
    // that made its windows. Requests into other windows are not counted.
    const xcb_record_client_spec_t client = XCB_RECORD_CS_ALL_CLIENTS;
    counter->window_ = window;
    counter->context_ = xcb_generate_id(c);
    const xcb_void_cookie_t created = xcb_record_create_context_checked(
        c, counter->context_, 0, 1, uint32_t(ranges.size()), &client, ranges.data());
    if (xcb_generic_error_t* error = xcb_request_check(c, created)) {
        std::free(error);
        counter->context_ = 0;
        return nullptr;
    }
    counter->reader_ = std::thread([p = counter.get()] { p->run(); });
    // Recording has begun once the server has sent its first reply.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!counter->started_.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!counter->started_.load())
        return nullptr;
    return counter;
}

PutCounter::~PutCounter()
{
    if (context_) {
        // The reader hears the end of the data and stops.
        xcb_record_disable_context(control_, context_);
        xcb_flush(control_);
        if (reader_.joinable())
            reader_.join();
        xcb_record_free_context(control_, context_);
        xcb_flush(control_);
    }
    if (data_)
        xcb_disconnect(data_);
    if (control_)
        xcb_disconnect(control_);
}

bool PutCounter::inWindow(uint32_t drawable)
{
    const auto known = inWindow_.find(drawable);
    if (known != inWindow_.end())
        return known->second;
    // Up the tree from the drawable: ours if the window is on the way.
    bool ours = false;
    for (uint32_t at = drawable; at;) {
        if (at == window_) {
            ours = true;
            break;
        }
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(control_, xcb_query_tree(control_, at), nullptr);
        if (!tree)
            break; // not a window (a pixmap), or gone
        at = tree->parent == tree->root ? 0 : tree->parent;
        std::free(tree);
    }
    inWindow_[drawable] = ours;
    return ours;
}

void PutCounter::run()
{
    // One request, many replies: each carries recorded requests, until the
    // one that says recording has ended.
    const xcb_record_enable_context_cookie_t cookie = xcb_record_enable_context(data_, context_);
    while (xcb_record_enable_context_reply_t* reply = xcb_record_enable_context_reply(data_, cookie, nullptr)) {
        started_.store(true);
        const uint8_t category = reply->category;
        if (category == kFromClient) {
            // Requests one after another, each with its length in 4-byte
            // units (or, when that is 0, a 32-bit length after it).
            const uint8_t* data = xcb_record_enable_context_data(reply);
            const size_t size = size_t(xcb_record_enable_context_data_length(reply));
            size_t at = 0;
            while (at + 4 <= size) {
                uint32_t units = uint32_t(data[at + 2]) | uint32_t(data[at + 3]) << 8;
                size_t header = 4;
                if (units == 0 && at + 8 <= size) {
                    std::memcpy(&units, data + at + 4, 4);
                    header = 8;
                }
                // The drawable drawn into: CopyArea names its source first.
                const size_t drawableAt = at + header + (data[at] == kCopyArea ? 4 : 0);
                uint32_t drawable = 0;
                if (drawableAt + 4 <= size)
                    std::memcpy(&drawable, data + drawableAt, 4);
                if (drawable && inWindow(drawable))
                    puts_.fetch_add(1, std::memory_order_relaxed);
                if (units == 0)
                    break;
                at += size_t(units) * 4;
            }
        }
        std::free(reply);
        if (category == kEndOfData)
            break;
    }
    started_.store(true);
}

} // namespace zarvel::xtest
