#pragma once

#include "platform/x11/geometry.h"
#include "platform/system/one_shot_timer.h"
#include "platform/system/serial_queue.h"
#include "platform/system/url.h"
#include "platform/x11/window.h"
#include "viewer/message_label.h"
#include "viewer/playback_speed.h"
#include "viewer/zoom.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;

namespace zarvel {

class DropView;
class FrameView;
class PictureNote;
struct DecodeState;
struct Frame;

// One viewer: a window that shows one animated GIF, with its playback state.
// Shared ownership: the delegate's registry keeps it alive; queued main-thread
// tasks may hold it briefly; decode tasks never do (they hold the decode state
// and a weak reference), so it is always destroyed on the main thread.
class GifWindow : public std::enable_shared_from_this<GifWindow> {
public:
    using UrlsCallback = std::function<void(const std::vector<Url>&)>;

    static std::shared_ptr<GifWindow> create();
    ~GifWindow();
    GifWindow(const GifWindow&) = delete;
    GifWindow& operator=(const GifWindow&) = delete;

    // --- read by the rest of the system
    platform::Window& window() const { return *window_; }
    const std::optional<Url>& url() const { return url_; }
    Size gifSize() const { return gifSize_; }
    bool isPlaying() const { return isPlaying_; }
    // Frames found so far: a large file is scanned on after its first frame
    // is shown, and the count is final once frameCountFinal().
    int64_t frameCount() const { return frameCount_; }
    bool frameCountFinal() const { return frameCountFinal_; }
    int64_t frameIndex() const { return frameIndex_; }
    int64_t generation() const { return generation_; }
    bool isEmpty() const { return !url_; }
    // When the frame after the one shown is due, while an animation plays.
    std::optional<double> nextFrameDue() const
    {
        if (!isPlaying_ || frameCount_ < 2 || frameShownAt_ <= 0)
            return std::nullopt;
        return frameShownAt_ + frameDelay_;
    }
    // Between load() and its first frame's decoding: the memory the picture
    // takes is not yet in use, though it is promised.
    bool awaitsFirstFrame() const { return awaitsFirstFrame_; }
    FrameView& frameView() const { return *frameView_; }
    MessageLabel& hint() const { return *hint_; }
    // The note last shown over the picture; none before the first.
    const PictureNote* note() const { return note_; }

    // --- callbacks, set by the delegate when it makes the window
    UrlsCallback onDrop;
    std::function<void(const std::shared_ptr<GifWindow>&)> onClose;
    std::function<void()> onSizeChange;
    // The user asked, with the wheel, for the GIF one zoom step larger (+1)
    // or smaller (-1).
    std::function<void(int by)> onZoom;
    // Sees every frame presented, with its index: lets tests and benchmarks
    // observe the clock without changing it.
    std::function<void(int64_t index)> presentObserver;

    // Loading: probes the file, then shows it; false leaves everything as it was.
    bool load(const Url& url);

    // A spare window, made ahead of need while idle and later taken into use
    // for whatever opens next (see platform::Window).
    void prepareAhead();
    void takeIntoUse();

    // Play, pause and stepping.
    void togglePlay();
    void step(int64_t by);
    void stepFrame(int64_t by);
    // While paused, frame 1 or the last frame, with the title as for any
    // step; while playing nothing.
    void showFirstFrame();
    void showLastFrame();

    // The window's own playback speed, kept when another GIF of the folder
    // loads: doubled, halved or back to 1x, said briefly over the picture.
    // The frame on screen is held for its delay at the new speed at once.
    void playFaster();
    void playSlower();
    void playAtNormalSpeed();
    const PlaybackSpeed& speed() const { return speed_; }

    // Full screen (the GIF centred at the largest size that fits, on
    // black) and back to the frame before; kept above other windows or not.
    void toggleFullScreen() { window_->toggleFullScreen(); }
    void leaveFullScreen() { window_->leaveFullScreen(); }
    void toggleKeptOnTop() { window_->toggleKeptOnTop(); }

    // The zoom the window was last given (see layout/zooming.h), kept when
    // another GIF of the folder loads.
    const std::optional<WindowZoom>& zoom() const { return zoom_; }
    void setZoom(std::optional<WindowZoom> zoom) { zoom_ = zoom; }

    // Folder navigation: moves to the neighbouring GIF of the folder, wrapping,
    // and asks for a refit to its size.
    void stepGif(int64_t by);
    // Lists the GIF files of the shown file's folder, sorted by name.
    void readFolder();
    const std::vector<Url>& folderGifs() const { return folderGifs_; }

    // Puts the file (playing) or the frame on screen (paused) on the clipboard.
    void copyToClipboard();
    // What copying carries now, for the clipboard or a drag out of the
    // window; nullptr when there is nothing to copy. The caller owns it.
    QMimeData* copiedData();

    // The title: the file name, and the frame number while paused.
    void updateTitle();

    // Whether statistics lines are printed; read once per process.
    static bool printsStats();

private:
    GifWindow();
    void build();

    // Playback clock.
    void present(const Frame& frame, int64_t index);
    void requestNextFrame();
    void frameArrived(int64_t generation, const Frame& frame, int64_t index);
    // How a frame asked of the decode queue is reached: by a step, or by
    // playing on (see platform::GifSource::frame).
    enum class Route { step, playOn };
    // Whether the frame's picture is wanted: a window nobody can see plays on
    // without pictures.
    enum class Picture { drawn, skipped };
    // Decodes a frame on the decode queue; the frame, if any, reaches `arrive`
    // on the main thread while the window exists: as soon as it is decoded,
    // or at `due` when that is later.
    void decodeOnQueue(int64_t index, Route route, Picture picture,
                       std::function<void(GifWindow&, const Frame&)> arrive,
                       std::optional<std::chrono::steady_clock::time_point> due = std::nullopt);
    // The view can be seen again, or the window pauses: the picture of the
    // frame the clock is at is drawn now if it was passed over unseen.
    void catchUpPicture();
    // The next frame, waiting for its time, is never shown.
    void dropPendingFrame();
    void windowWillClose();
    // While paused, the decode queue's idle time makes steps backwards fast,
    // a frame's work at a time so that steps never wait long behind it.
    void prepareSteps(int64_t pause);
    // The file gave no frame at all, or memory for its first was short:
    // says so in the window.
    void showNoPicture();
    void showNoMemory();
    // The file's frames went while it played: says so in the window, which
    // plays no more.
    void showCutShort();
    void showProblem(const QString& lead);
    // The scan of the file goes on a slice at a time on the decode queue,
    // each slice's progress coming back to scanProgressed, which asks for
    // the next until the count is final.
    void scanOn();
    // What a report of the scan follows: a slice of it, after which the
    // window asks for the next while the count is not final, or other work
    // that found frames on the way.
    enum class ScanReport { afterSlice, onTheWay };
    struct ScanProgress {
        int64_t count = 0;
        bool final = false;
    };
    void scanProgressed(int64_t generation, ScanProgress progress, ScanReport report);
    // On the decode queue: tells the window the source's count when it has
    // changed since it was last told, or always after a slice.
    static void reportScan(const std::weak_ptr<GifWindow>& weak, DecodeState& state, ScanReport report);
    // Finishes the scan on the decode queue, then runs `then` with the final
    // count known, unless the generation has moved on meanwhile.
    void finishScanThen(std::function<void(GifWindow&)> then);

    void countFrameForStats();
    // Shows a short note over the picture (see PictureNote).
    PictureNote& showNote(const QString& text);
    // Applies a change of speed to the clock and says the speed.
    void changeSpeed(bool (PlaybackSpeed::*change)());
    // The frame `by` steps away while paused, replacing any steps still
    // waiting for the end of the scan (as Home and End mean a place, not a
    // distance).
    void showFrameAway(int64_t by);

    // --- fields, in declaration order
    std::unique_ptr<platform::Window> window_;
    FrameView* frameView_ = nullptr;   // owned by the window's widget tree
    MessageLabel* hint_ = nullptr;     // owned by the window's widget tree
    PictureNote* note_ = nullptr;      // owned by the window's widget tree, once made
    std::optional<Url> url_;
    Size gifSize_{480, 320};
    std::vector<Url> folderGifs_;
    int64_t frameCount_ = 0;
    bool frameCountFinal_ = false;
    int64_t frameIndex_ = 0;
    bool isPlaying_ = true;
    double frameShownAt_ = 0.0;
    // How long the frame on screen is held: its delay at the window's speed.
    double frameDelay_ = 0.1;
    PlaybackSpeed speed_;
    std::optional<WindowZoom> zoom_;
    platform::OneShotTimer frameTimer_;
    int64_t generation_ = 0;
    // The generation the shown file was loaded under: its scan's progress
    // belongs to it.
    int64_t loadedGeneration_ = -1;
    bool awaitsFirstFrame_ = false;
    // Steps that wait for the final count, and the generation they wait in.
    int64_t stepsWaiting_ = 0;
    int64_t stepsWaitGeneration_ = -1;
    // Changes at every play and pause: step preparation goes on only in the
    // pause it was begun in.
    int64_t pauseToken_ = 0;
    double statsStart_ = 0.0;
    int64_t statsFrames_ = 0;
    int64_t statsLateFrames_ = 0;
    // The image source and canvas live in a block shared with this window's
    // decode tasks, which only the decode queue touches; a task then never has
    // to own the window itself.
    std::shared_ptr<DecodeState> decodeState_;
    // Last, so it is destroyed first: pending decode tasks are dropped before
    // anything they could report to goes away.
    std::unique_ptr<platform::SerialQueue> decodeQueue_;

    // Lets tests reach the clock's private state.
    friend struct GifWindowProbe;
};

} // namespace zarvel
