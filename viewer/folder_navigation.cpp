#include "viewer/gif_window.h"

namespace zarvel {

// Moving through the folder's GIFs arrives with folder navigation; until then
// the arrows do nothing while a GIF plays.
void GifWindow::stepGif(int64_t)
{
}

} // namespace zarvel
