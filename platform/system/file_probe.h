#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Reading files without ever blocking the caller. The operations refuse at
// once anything that is not a regular file: opening a FIFO for reading waits
// for a writer, and a device or socket can stall a read indefinitely, which on
// the main thread would freeze every window. readFileStart closes its
// descriptor before it returns, on every path.
namespace zarvel::platform {

// Up to maxBytes from the start of the regular file at path (fewer when the
// file is shorter); absent when it cannot be opened, is not a regular file,
// or the read fails.
std::optional<std::vector<uint8_t>> readFileStart(const std::string& path, size_t maxBytes);

// Why `path` cannot be read as a file: the open's errno value, or EISDIR
// for a folder; 0 when it opens, whatever kind of file it is (so a FIFO or
// device is refused for what it holds, not for a system error).
int openProblem(const std::string& path);

// A read-only descriptor (close-on-exec) for the regular file at path, which
// the caller then owns; -1 when it cannot be opened or is not a regular file.
int openRegularFile(const std::string& path);

// Up to count bytes from offset of an open file, retrying short reads; fewer
// only at the end of the file or on an error.
size_t readAt(int fd, uint64_t offset, uint8_t* out, size_t count);

} // namespace zarvel::platform
