#pragma once

#include "platform/gif/gif_source.h"
#include "platform/system/main_queue.h"
#include "tests/support/event_loop.h"
#include "viewer/frame.h"
#include "viewer/frame_decoding.h"
#include "viewer/gif_window.h"

#include <atomic>
#include <optional>

namespace zarvel {

// Reaches a window's private state for tests.
struct GifWindowProbe {
    static bool timerPending(GifWindow& w) { return w.frameTimer_.isPending(); }
    // The next frame is decoded and waits for its time, on the window's
    // timer or on the main thread's clock.
    static bool frameWaiting(GifWindow& w) { return w.frameTimer_.isPending() || platform::hasPostsToMain(&w); }
    static double timerInterval(GifWindow& w) { return w.frameTimer_.armedInterval(); }
    static int64_t lateFrames(GifWindow& w) { return w.statsLateFrames_; }
    static double& shownAt(GifWindow& w) { return w.frameShownAt_; }
    static double& delay(GifWindow& w) { return w.frameDelay_; }
    static void arrive(GifWindow& w, const Frame& f, int64_t index)
    {
        w.frameArrived(w.generation_, f, index);
    }
    // A frame asked for under `generation`, arriving now.
    static void arriveFrom(GifWindow& w, int64_t generation, const Frame& f, int64_t index)
    {
        w.frameArrived(generation, f, index);
    }
    static void close(GifWindow& w) { w.window().close(); }
    static void countFrame(GifWindow& w) { w.countFrameForStats(); }

    // Bytes the GIF source keeps for stepping backwards, read on the decode
    // queue after everything queued so far; none if the queue does not answer.
    static std::optional<size_t> stepBytes(GifWindow& w)
    {
        auto bytes = std::make_shared<std::atomic<int64_t>>(-1);
        w.decodeQueue_->async([state = w.decodeState_, bytes] {
            bytes->store(state->source ? int64_t(state->source->stepBytes()) : 0);
        });
        if (!testing::runUntil([&] { return bytes->load() >= 0; }))
            return std::nullopt;
        return size_t(bytes->load());
    }

    // Frames the GIF source has drawn so far, read as stepBytes is.
    static std::optional<int64_t> framesDrawn(GifWindow& w)
    {
        auto drawn = std::make_shared<std::atomic<int64_t>>(-1);
        w.decodeQueue_->async([state = w.decodeState_, drawn] {
            drawn->store(state->source ? state->source->framesDrawn() : 0);
        });
        if (!testing::runUntil([&] { return drawn->load() >= 0; }))
            return std::nullopt;
        return drawn->load();
    }
};

} // namespace zarvel
