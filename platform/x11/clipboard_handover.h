#pragma once

#include <chrono>

namespace zarvel::platform {

// The application quits while what it copied is on the clipboard: hands it
// to the desktop's clipboard manager, if one runs, so that it can still be
// pasted, within `budget`. Of an image whose formats are still being
// encoded, the formats ready by then go. Should the manager not have taken
// it in time, the clipboard is let go of, so that the toolkit does not wait
// for the manager at exit either. Main thread, after the event loop has
// ended; does nothing where the display is not X11.
void handClipboardToManager(std::chrono::milliseconds budget);

} // namespace zarvel::platform
