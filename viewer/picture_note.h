#pragma once

#include "platform/system/one_shot_timer.h"

#include <QLabel>
#include <QString>

namespace zarvel {

// A short note over the top of the picture, as "Speed 2x", gone again after
// about a second. It has an X window of its own, stacked above the frame
// view's, so that pictures put straight into the frame view never cover it.
class PictureNote : public QLabel {
public:
    explicit PictureNote(QWidget* parent = nullptr);

    // Shows `text`, replacing a note still shown, for a second from now.
    void flash(const QString& text);

private:
    platform::OneShotTimer hideTimer_;
};

} // namespace zarvel
