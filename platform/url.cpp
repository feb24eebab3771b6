/*
 * Turns desktop arguments into byte paths and takes those paths apart by text search alone; only
 * standardized() asks the system anything, namely the current directory.
 */
#include "platform/url.h"

#include <QUrl>

#include <filesystem>

namespace zarvel {

Url Url::fromArgument(const QString& argument)
{
    if (argument.startsWith(QLatin1String("file:"))) {
        const QUrl url(argument);
        if (!url.isLocalFile())
            return {};
        return Url(url.toLocalFile().toStdString());
    }
    if (argument.contains(QLatin1String("://")))
        return {};
    return Url(argument.toLocal8Bit().toStdString());
}

Url Url::standardized() const
{
    if (path_.empty())
        return *this;
    std::filesystem::path p(path_);
    if (p.is_relative()) {
        // If the current directory cannot be read, nothing is thrown: the path stays relative and
        // is only normalized.
        std::error_code error;
        const auto cwd = std::filesystem::current_path(error);
        if (!error)
            p = cwd / p;
    }
    std::string normal = p.lexically_normal().string();
    // "/a/b/" and "/a/b" name the same file; keep one spelling so equality holds.
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return Url(normal);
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
    // For "/cat.gif" the slash is at 0, and cutting there would leave an empty path, which
    // isEmpty() reports as no file.
    if (slash == 0)
        return Url("/");
    return Url(path_.substr(0, slash));
}

std::string Url::pathExtension() const
{
    const std::string name = lastPathComponent();
    const auto dot = name.find_last_of('.');
    // A leading dot marks a hidden file, so ".bashrc" has no extension, while "a.tar.gz" gives
    // "gz".
    if (dot == std::string::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

} // namespace zarvel
