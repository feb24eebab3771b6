#include "platform/file_probe.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvel::platform {
namespace {

// Owns a descriptor so that every return closes it; a failing close is
// ignored because the data already read stands.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// O_NONBLOCK makes the open itself return at once for a FIFO without a
// writer; fstat then tells what was opened before anything is read.
std::optional<struct stat> statRegular(const Descriptor& fd)
{
    if (fd.get() < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return info;
}

int openForProbe(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

// Reads until count bytes are in, the file ends, or an error occurs.
std::optional<size_t> readUpTo(int fd, uint8_t* out, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t got = ::read(fd, out + done, count - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

} // namespace

std::optional<std::vector<uint8_t>> readFileStart(const std::string& path, size_t maxBytes)
{
    Descriptor fd(openForProbe(path));
    if (!statRegular(fd))
        return std::nullopt;
    std::vector<uint8_t> data(maxBytes);
    auto got = readUpTo(fd.get(), data.data(), maxBytes);
    if (!got)
        return std::nullopt;
    data.resize(*got);
    return data;
}

std::optional<std::vector<uint8_t>> readWholeFile(const std::string& path, size_t maxBytes)
{
    Descriptor fd(openForProbe(path));
    auto info = statRegular(fd);
    if (!info || info->st_size < 0 || static_cast<uint64_t>(info->st_size) > maxBytes)
        return std::nullopt;
    // The size from fstat is only a hint: the file may grow or shrink while
    // it is read, so read one byte past it to notice growth beyond the limit.
    size_t expected = static_cast<size_t>(info->st_size);
    std::vector<uint8_t> data(expected);
    auto got = readUpTo(fd.get(), data.data(), expected);
    if (!got)
        return std::nullopt;
    data.resize(*got);
    if (*got == expected) {
        uint8_t chunk[65536];
        for (;;) {
            auto more = readUpTo(fd.get(), chunk, sizeof chunk);
            if (!more)
                return std::nullopt;
            if (*more == 0)
                break;
            if (data.size() + *more > maxBytes)
                return std::nullopt;
            data.insert(data.end(), chunk, chunk + *more);
        }
    }
    return data;
}

} // namespace zarvel::platform
