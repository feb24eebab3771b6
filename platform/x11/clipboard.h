#pragma once

#include <QByteArray>

#include <optional>
#include <string>

class QImage;

namespace zarvel::platform {

// Replaces what the desktop clipboard holds with a file: its location, which
// file managers paste as the file (text/uri-list, x-special/gnome-copied-files),
// and, when given, the file's bytes as a GIF image for image editors and
// browsers (image/gif, com.compuserve.gif). The path is bytes; it goes out
// percent-encoded, so any file name survives.
void copyFileToClipboard(const std::string& path, const std::optional<QByteArray>& gifBytes);

// Replaces what the desktop clipboard holds with an image.
void copyImageToClipboard(const QImage& image);

// The file URI of an absolute path, every byte outside the unreserved set and
// "/" percent-encoded.
QByteArray fileUri(const std::string& path);

} // namespace zarvel::platform
