#pragma once

#include <QByteArray>

#include <optional>
#include <string>

class QImage;
class QMimeData;
class QSize;

namespace zarvel::platform {

// A file as other applications take it from the clipboard or a drag: its
// location, which file managers paste as the file (text/uri-list,
// x-special/gnome-copied-files), its path as text for text fields and
// terminals (text/plain), and, when given, the file's bytes as a GIF
// image for image editors and browsers (image/gif, com.compuserve.gif). The
// path is bytes; it goes out percent-encoded, so any file name survives.
QMimeData* fileData(const std::string& path, const std::optional<QByteArray>& gifBytes);

// An image as other applications take it, at `size` (scaled to it where it
// differs), in every image format the toolkit writes. The scaling and the
// encoding happen in the background; a client that asks before its bytes are
// ready is answered when they are, and the main thread never encodes.
QMimeData* imageData(const QImage& image, QSize size);

// The same for an image still being made: applications that ask for it
// meanwhile wait until imageArrived gives it.
QMimeData* imageDataToCome(QSize size);
// Gives `data`, made by imageDataToCome, its image; a null image says none
// will come, and nothing is handed over.
void imageArrived(QMimeData* data, const QImage& image);

// Replaces what the desktop clipboard holds with `data`, which it owns from
// then on.
void putOnClipboard(QMimeData* data);

// The file URI of an absolute path, every byte outside the unreserved set and
// "/" percent-encoded.
QByteArray fileUri(const std::string& path);

} // namespace zarvel::platform
