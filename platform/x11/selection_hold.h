#pragma once

#include <QByteArray>

namespace zarvel::platform {

class ImageOffer;

// Makes `offer` the data behind an X selection of this application
// ("CLIPBOARD", or "XdndSelection" for a drag), until the offer is deleted.
// Another client's request for one of its image types (under any of the
// names the offer serves, see ImageOffer::servedTypes) whose bytes are not
// ready yet is held back, without blocking anything, and handed to the
// toolkit once they are, so the toolkit's transfer never waits for an
// encoding. A request whose offer goes away meanwhile is refused, and so is
// one whose bytes the offer cannot hand over (see ImageOffer::fits), or that
// asks for the X type BITMAP. Does nothing where the display is not X11.
void holdImageRequests(const QByteArray& selection, ImageOffer* offer);

} // namespace zarvel::platform
