/*
 * Splits and joins paths with plain string searches, with no file system access.
 */
#include "manager/Utils.h"

std::string Utils::getFilenameFromFilepath(const std::string& path)
{
    const auto pos = path.find_last_of("/\\");
    if (pos == std::string::npos)
        return path;
    return path.substr(pos + 1);
}

std::string Utils::getPathFromFilepath(const std::string& path)
{
    const auto pos = path.find_last_of("/\\");
    // E.g. "/file" gives an empty path, since the separator is at position 0.
    if (pos == std::string::npos)
        return path;
    return path.substr(0, pos);
}

std::string Utils::combinePath(const std::string& a, const std::string& b)
{
    if (b.empty())
        return a;
    std::string result = a;
    if (!a.empty() && a.back() != '/')
        result += '/';
    // Only one leading '/' of b is dropped, so combinePath("", "/x") gives "x".
    result += b.front() == '/' ? b.substr(1) : b;
    return result;
}
