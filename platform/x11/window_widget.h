#pragma once

#include <QWidget>

namespace zarvel::platform {

class Window;

// The top-level widget of a Window: hands its owner the toolkit's and the X
// server's word on closing, moves, resizes, frame margins and the window
// manager's states.
class WindowWidget : public QWidget {
public:
    explicit WindowWidget(Window& owner);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Qt follows only both-way maximising and full screen; the window
    // manager's own list changes for one-way maximising (tiling) as well.
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void checkMargins();

    Window& owner_;
};

} // namespace zarvel::platform
