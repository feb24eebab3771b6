#include "viewer/gif_window.h"

#include "viewer/drop_view.h"
#include "viewer/frame.h"
#include "viewer/frame_decoding.h"
#include "viewer/frame_view.h"
#include "viewer/message_label.h"
#include "viewer/picture_note.h"

#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>

namespace zarvel {

namespace {

// The open shortcut in the platform's own words: Ctrl+O here, ⌘O where the
// Command key exists.
QString hintText()
{
    return QStringLiteral("Drop a GIF here, or press %1")
        .arg(QKeySequence(Qt::CTRL | Qt::Key_O).toString(QKeySequence::NativeText));
}

} // namespace

std::shared_ptr<GifWindow> GifWindow::create()
{
    std::shared_ptr<GifWindow> window(new GifWindow());
    window->build();
    return window;
}

GifWindow::GifWindow()
    : decodeState_(std::make_shared<DecodeState>()),
      decodeQueue_(std::make_unique<platform::SerialQueue>("zarvel.decode"))
{
}

GifWindow::~GifWindow() = default;

void GifWindow::build()
{
    frameView_ = new FrameView();
    hint_ = new MessageLabel();
    hint_->setHint(hintText());

    // Frames are resampled on the decode queue for the size the view shows
    // them at; tasks after this one see the new size.
    frameView_->onTargetSize = [weak = weak_from_this()](QSize size) {
        if (const auto self = weak.lock())
            self->decodeQueue_->async([state = self->decodeState_, size] { state->target = size; });
    };

    frameView_->onSeenBehind = [weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->catchUpPicture();
    };

    window_ = std::make_unique<platform::Window>(gifSize_);
    window_->setTitle(QStringLiteral("Zarvel"));
    window_->setWillClose([this] { windowWillClose(); });

    auto* content = new DropView();
    content->onDrop = [weak = weak_from_this()](const std::vector<Url>& urls) {
        const auto self = weak.lock();
        if (self && self->onDrop)
            self->onDrop(urls);
    };
    content->dragData = [weak = weak_from_this()]() -> QMimeData* {
        const auto self = weak.lock();
        return self ? self->copiedData() : nullptr;
    };
    content->onDoubleClick = [weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->toggleFullScreen();
    };
    content->onZoomWheel = [weak = weak_from_this()](int by) {
        const auto self = weak.lock();
        if (self && self->onZoom)
            self->onZoom(by);
    };
    window_->setContentView(content);
    // The file-name tooltip is for telling windows apart, most of which are
    // not the active one.
    window_->widget()->setAttribute(Qt::WA_AlwaysShowToolTips);

    // The frame view fills the content area; the hint lies above it, its
    // text centred.
    auto* layout = new QGridLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frameView_, 0, 0);

    // The content area is always black, whatever the desktop theme, so the
    // secondary text colour is that of a dark appearance: white at 55 %.
    QPalette hintPalette = hint_->palette();
    hintPalette.setColor(QPalette::WindowText, QColor(255, 255, 255, 140));
    hint_->setPalette(hintPalette);
    QFont font = hint_->font();
    font.setPointSizeF(16);
    hint_->setFont(font);
    layout->addWidget(hint_, 0, 0);
}

PictureNote& GifWindow::showNote(const QString& text)
{
    // Made on first use: an X window of its own for each of a thousand
    // windows would cost every one of them, though few ever show a note.
    if (!note_) {
        note_ = new PictureNote();
        QFont font = note_->font();
        font.setPointSizeF(12);
        note_->setFont(font);
        auto* layout = static_cast<QGridLayout*>(window_->contentView()->layout());
        layout->addWidget(note_, 0, 0, Qt::AlignTop | Qt::AlignHCenter);
    }
    note_->flash(text);
    return *note_;
}

void GifWindow::prepareAhead()
{
    // Most likely it gets a GIF: its hint is not laid out ahead (the first
    // text laid out loads the system's fonts, which nothing else may need).
    hint_->setHidden(true);
    window_->prepareAhead();
}

void GifWindow::takeIntoUse()
{
    // Empty until a GIF loads, which hides the hint again.
    hint_->setHidden(false);
    window_->takeIntoUse();
}

void GifWindow::updateTitle()
{
    if (!url_)
        return;
    const QString name = QString::fromStdString(url_->lastPathComponent());
    QString title = name;
    // The total only once it is known: a count still growing would be wrong.
    if (!isPlaying_ && frameCountFinal_)
        title += QStringLiteral(" (frame %1 of %2)").arg(frameIndex_ + 1).arg(frameCount_);
    window_->setTitle(title);

    // Among many small windows the window manager cuts titles short: the
    // picture names its file too, to the pointer resting on it and to a
    // screen reader, which also hears where a paused GIF stands.
    frameView_->setToolTip(name);
    frameView_->setAccessibleName(name);
    QString state = QStringLiteral("playing");
    if (!isPlaying_) {
        state = QStringLiteral("paused, frame %1").arg(frameIndex_ + 1);
        if (frameCountFinal_)
            state += QStringLiteral(" of %1").arg(frameCount_);
    }
    frameView_->setAccessibleDescription(state);
}

} // namespace zarvel
