/*
 * Decodes standard-alphabet Base64 by feeding 6 bits per character into an accumulator and taking
 * a byte out whenever 8 or more bits are pending.
 */
#include "manager/Base64.h"

#include <cctype>
#include <stdexcept>

namespace {

int alphabetValue(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

std::string Base64::decode(const std::string& text)
{
    std::string result;
    result.reserve(text.size() * 3 / 4);
    unsigned int bits = 0;
    int pending = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Padding is not verified: scanners and issuers are loose about it.
        if (c == '=' || (c < 0x80 && std::isspace(c)))
            continue;
        const int value = alphabetValue(c);
        if (value < 0)
            throw std::invalid_argument("Data contains characters not legal in a base64 encoded string.");
        // Fewer than 8 bits are ever pending before a character is added, so 16 bits are enough;
        // e.g. 2 characters give 12 bits, one byte out and 4 bits dropped.
        bits = ((bits << 6) | static_cast<unsigned int>(value)) & 0xFFFFu;
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            result.push_back(static_cast<char>((bits >> pending) & 0xFFu));
        }
    }
    return result;
}
