#pragma once

#include <string>

// Path helpers for announcement files and passenger messages; '/' and '\' both
// separate path parts.
class Utils
{
public:
    // The part after the last separator; the whole path when there is none.
    static std::string getFilenameFromFilepath(const std::string& path);
    // The part before the last separator; the whole path when there is none.
    static std::string getPathFromFilepath(const std::string& path);
    // Joins a and b with one '/'; an empty b gives a unchanged.
    static std::string combinePath(const std::string& a, const std::string& b);
};
