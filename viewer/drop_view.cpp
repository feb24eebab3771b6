#include "viewer/drop_view.h"

namespace zarvel {

DropView::DropView(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
}

} // namespace zarvel
