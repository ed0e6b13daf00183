#pragma once

#include <string>

// The unit's serial number: the first whitespace-separated word of "/etc/serialnumber"
// (or of the file named by the environment variable ZOL_SERIALNUMBER_FILE, which lets
// a bench or a test give the unit another identity). Empty when there is no such word.
// The file is read anew on every call.
std::string getSerialNumber();

// The file that getSerialNumber() reads: "/etc/serialnumber" or the one ZOL_SERIALNUMBER_FILE
// names.
std::string serialNumberFile();

// The first whitespace-separated word of the file at `path`; empty when the file
// cannot be opened or holds no word.
std::string getSerialNumber(const std::string& path);
