#pragma once

#include <string>

// Base64 (standard alphabet) decoding for scanned QR payloads.
class Base64
{
public:
    // Decodes `text`; white space and '=' are skipped wherever they stand and the
    // bits left over at the end are dropped. Throws std::invalid_argument on any
    // other character outside the alphabet.
    static std::string decode(const std::string& text);
};
