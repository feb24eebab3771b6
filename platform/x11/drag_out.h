#pragma once

class QMimeData;
class QWidget;

namespace zarvel::platform {

// Drags `data` out of `source` with the copy action, until the user drops it
// or gives up; other windows and applications take it as they take any drag
// (an image offer's bytes are encoded in the background, as on the
// clipboard). The drag owns the data. Drops on `source` itself are its own
// to refuse: the drag names it as its source.
void dragOut(QWidget* source, QMimeData* data);

} // namespace zarvel::platform
