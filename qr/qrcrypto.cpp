/*
 * Holds the scheme-independent helpers of the payload decryptors. These are Base64 decoding that
 * turns any failure into empty bytes, removal of block padding, and bounds-checked reads of
 * little-endian integers and printable text from a binary plaintext.
 */
#include "qr/qrcrypto.h"

#include "manager/Base64.h"

QrCrypto::~QrCrypto() = default;

std::string QrCrypto::decode(const QString& text) const
{
    try {
        return Base64::decode(text.toUtf8().toStdString());
    } catch (...) {
        return {};
    }
}

std::string unpad(std::string s)
{
    if (s.empty())
        return s;
    const size_t pad = static_cast<unsigned char>(s.back());
    // A last byte of 0, or one larger than the text, is not padding. For example, "ab" followed by
    // two 0x02 bytes gives pad 2, both bytes match, and "ab" remains.
    if (pad < 1 || pad > s.size())
        return s;
    for (size_t i = s.size() - pad; i < s.size(); ++i) {
        if (static_cast<unsigned char>(s[i]) != pad)
            return s;
    }
    s.resize(s.size() - pad);
    return s;
}

uint32_t readInteger(QVector<unsigned char>& v, int offset, int length)
{
    // The bound is written as offset > size - length so that it cannot overflow int.
    if (length <= 0 || offset < 0 || offset > v.size() - length)
        return 0;
    uint32_t value = 0;
    // Bytes past the fourth would only add multiples of 2^32.
    for (int k = qMin(length, 4) - 1; k >= 0; --k)
        value = (value << 8) | v.at(offset + k);
    return value;
}

QString readString(QVector<unsigned char>& v, int offset, int count)
{
    if (count < 1 || offset < 0 || offset >= v.size())
        return QString();
    QByteArray text;
    const int end = offset + qMin(count, v.size() - offset);
    for (int i = offset; i < end; ++i) {
        const unsigned char c = v.at(i);
        if (c >= 0x20 && c <= 0x7E)
            text.append(static_cast<char>(c));
    }
    return QString::fromUtf8(text);
}
