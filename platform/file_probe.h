#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Reading files without ever blocking the caller. Both operations refuse at
// once anything that is not a regular file: opening a FIFO for reading waits
// for a writer, and a device or socket can stall a read indefinitely, which on
// the main thread would freeze every window. The descriptor is closed before
// either returns, on every path.
namespace zarvel::platform {

// Up to maxBytes from the start of the regular file at path (fewer when the
// file is shorter); absent when it cannot be opened, is not a regular file,
// or the read fails.
std::optional<std::vector<uint8_t>> readFileStart(const std::string& path, size_t maxBytes);

// The whole regular file at path; absent under the same conditions as
// readFileStart, and also when the file holds more than maxBytes.
std::optional<std::vector<uint8_t>> readWholeFile(const std::string& path, size_t maxBytes);

} // namespace zarvel::platform
