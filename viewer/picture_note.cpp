#include "viewer/picture_note.h"

#include <QPalette>

namespace zarvel {

namespace {

// Long enough to read two words, short enough not to be in the way.
constexpr double noteSeconds = 1.0;

} // namespace

PictureNote::PictureNote(QWidget* parent) : QLabel(parent)
{
    // A window of its own is opaque without a compositor: a dark plate that
    // reads on any picture, rather than text on whatever the GIF shows.
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(32, 32, 32));
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    setMargin(6);
    setAlignment(Qt::AlignCenter);
    hide();
}

void PictureNote::flash(const QString& text)
{
    setText(text);
    adjustSize();
    show();
    raise();
    hideTimer_.schedule(noteSeconds, [this] { hide(); });
}

} // namespace zarvel
