/*
 * Reads the serial number from a file whose path an environment variable may override; the
 * one-argument reader does the work for any path.
 */
#include "manager/serialnumber.h"

#include <cstdlib>
#include <fstream>

namespace {
const char* const SerialNumberFile = "/etc/serialnumber";
const char* const SerialNumberFileVariable = "ZOL_SERIALNUMBER_FILE";
}  // namespace

std::string getSerialNumber(const std::string& path)
{
    std::ifstream file(path);
    std::string word;
    // Extraction skips leading whitespace and stops at the next, so a trailing newline never ends
    // up in the result.
    if (!file.is_open() || !(file >> word))
        return {};
    return word;
}

std::string serialNumberFile()
{
    const char* other = std::getenv(SerialNumberFileVariable);
    // An unset or empty variable falls back to the default path.
    return other && *other ? other : SerialNumberFile;
}

std::string getSerialNumber()
{
    return getSerialNumber(serialNumberFile());
}
