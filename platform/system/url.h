#pragma once

#include <string>
#include <string_view>

namespace zarvel {

// A file location. Only local files are handled; the path is kept as bytes
// because Linux file names need not be valid text.
class Url {
public:
    Url() = default;
    explicit Url(std::string path) : path_(std::move(path)) {}

    // A path or a file:// URI as the desktop hands it over, taken byte for
    // byte. A URI of another scheme, one naming another host, or one that
    // does not decode names no local file: the result is elsewhere().
    static Url fromArgument(std::string_view argument);
    // A location that is no local file, kept as given so that a message can
    // name it; its path is empty, and nothing opens it.
    static Url elsewhere(std::string given);

    const std::string& path() const { return path_; }
    bool isEmpty() const { return path_.empty(); }
    bool namesNoLocalFile() const { return !elsewhere_.empty(); }
    // How a message names the file: its path, or the location as given.
    const std::string& name() const { return namesNoLocalFile() ? elsewhere_ : path_; }

    // Relative paths made absolute against the current directory; nothing
    // else changes.
    Url absolute() const;
    // Absolute, with "." and ".." resolved; symbolic links are kept, except
    // one that stands right before "..": that ".." leaves the link's target,
    // as the kernel reads the path.
    Url standardized() const;
    // File name with extension: "cat.gif" for /home/u/cat.gif.
    std::string lastPathComponent() const;
    // The folder: /home/u for /home/u/cat.gif.
    Url deletingLastPathComponent() const;
    // What follows the last full stop of the file name, or empty.
    std::string pathExtension() const;

    friend bool operator==(const Url&, const Url&) = default;

private:
    std::string path_;
    std::string elsewhere_;
};

} // namespace zarvel
