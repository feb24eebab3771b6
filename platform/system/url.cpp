#include "platform/system/url.h"

#include <climits>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace zarvel {

namespace {

std::optional<int> hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}

// %XX escapes to bytes; nullopt for a broken escape or an escaped NUL, which
// no file name can hold.
std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const auto high = hexDigit(text[i + 1]);
        const auto low = hexDigit(text[i + 2]);
        if (!high || !low || (*high == 0 && *low == 0))
            return std::nullopt;
        bytes += static_cast<char>(*high * 16 + *low);
        i += 2;
    }
    return bytes;
}

bool isLocalHost(std::string_view host)
{
    if (host.empty() || host == "localhost")
        return true;
    char name[HOST_NAME_MAX + 1] = {};
    return gethostname(name, sizeof name - 1) == 0 && host == name;
}

// "scheme:" as RFC 3986 spells it, followed by "//".
bool hasOtherScheme(std::string_view argument)
{
    const auto colon = argument.find("://");
    if (colon == std::string_view::npos || colon == 0)
        return false;
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(argument[0]))
        return false;
    for (size_t i = 1; i < colon; ++i) {
        const char c = argument[i];
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

std::string parentOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

bool isSymlink(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::optional<std::string> linkTarget(const std::string& path)
{
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size())
        return std::nullopt;
    target.resize(static_cast<size_t>(n));
    return target;
}

// Resolves "." and ".." of an absolute path. The result is "" for the root.
// Invariant: `out` always names the directory the kernel would have reached.
// Popping a component that is not a symbolic link keeps that true; a link
// before ".." is first replaced by its target (resolved the same way), since
// ".." leaves the target, not the folder holding the link. `links` bounds the
// work as the kernel's own limit does; past it ".." falls back to dropping the
// last component.
std::string resolveDots(std::string_view absolute, int& links)
{
    std::string out;
    size_t start = 0;
    while (start <= absolute.size()) {
        size_t end = absolute.find('/', start);
        if (end == std::string_view::npos)
            end = absolute.size();
        const std::string_view part = absolute.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part != "..") {
            out += '/';
            out += part;
            continue;
        }
        while (!out.empty() && links > 0 && isSymlink(out)) {
            const auto target = linkTarget(out);
            if (!target)
                break;
            --links;
            const std::string base = target->front() == '/' ? *target : parentOf(out) + "/" + *target;
            out = resolveDots(base, links);
        }
        out = parentOf(out);
    }
    return out;
}

} // namespace

Url Url::fromArgument(std::string_view argument)
{
    constexpr std::string_view scheme = "file:";
    if (argument.substr(0, scheme.size()) == scheme) {
        std::string_view rest = argument.substr(scheme.size());
        // Query and fragment are not part of a file's name.
        rest = rest.substr(0, rest.find_first_of("?#"));
        const auto elsewhere = [&] { return Url::elsewhere(std::string(argument)); };
        if (rest.substr(0, 2) == "//") {
            rest.remove_prefix(2);
            const auto slash = rest.find('/');
            // file://otherhost/tmp/a.gif is that machine's /tmp/a.gif, not ours.
            if (slash == std::string_view::npos || !isLocalHost(rest.substr(0, slash)))
                return elsewhere();
            rest.remove_prefix(slash);
        }
        if (rest.empty() || rest.front() != '/')
            return elsewhere();
        auto path = percentDecoded(rest);
        return path ? Url(std::move(*path)) : elsewhere();
    }
    if (hasOtherScheme(argument))
        return Url::elsewhere(std::string(argument));
    return Url(std::string(argument));
}

Url Url::elsewhere(std::string given)
{
    Url url;
    url.elsewhere_ = given.empty() ? std::string("?") : std::move(given);
    return url;
}

Url Url::absolute() const
{
    if (path_.empty() || path_.front() == '/')
        return *this;
    std::string cwd(PATH_MAX, '\0');
    if (!getcwd(cwd.data(), cwd.size()))
        return *this;
    cwd.resize(cwd.find('\0'));
    if (cwd.back() != '/')
        cwd += '/';
    return Url(cwd + path_);
}

Url Url::standardized() const
{
    if (path_.empty())
        return *this;
    const Url whole = absolute();
    if (whole.path_.front() != '/')
        return whole;
    int links = 40;
    const std::string resolved = resolveDots(whole.path_, links);
    return Url(resolved.empty() ? "/" : resolved);
}

std::string Url::lastPathComponent() const
{
    const auto slash = path_.find_last_of('/');
    return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

Url Url::deletingLastPathComponent() const
{
    const auto slash = path_.find_last_of('/');
    if (slash == std::string::npos)
        return Url(".");
    if (slash == 0)
        return Url("/");
    return Url(path_.substr(0, slash));
}

std::string Url::pathExtension() const
{
    const std::string name = lastPathComponent();
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

} // namespace zarvel
