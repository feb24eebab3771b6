#include "platform/system/file_probe.h"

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
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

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

int openProblem(const std::string& path)
{
    Descriptor fd(openForProbe(path));
    if (fd.get() < 0)
        return errno;
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode))
        return EISDIR;
    return 0;
}

int openRegularFile(const std::string& path)
{
    Descriptor fd(openForProbe(path));
    if (!statRegular(fd))
        return -1;
    // Later reads may block as any file read does; only the open must not.
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0)
        return -1;
    return fd.release();
}

size_t readAt(int fd, uint64_t offset, uint8_t* out, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t got = ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

} // namespace zarvel::platform
