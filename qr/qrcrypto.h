#pragma once

#include <QString>
#include <QVector>

#include <cstdint>
#include <string>

// Decryptor of scanned QR payloads: Base64 text in, plaintext bytes out, and the
// binary ticket layouts turned into the pipe-separated ticket text.
class QrCrypto
{
public:
    virtual ~QrCrypto();

    // The plaintext of a payload; empty when it is not Base64, too short or does
    // not decrypt. Never throws.
    virtual QVector<unsigned char> decrypt(const QString& payload) = 0;
    // Ticket text of a v2 (48-byte) binary plaintext.
    virtual QString v2BinaryToAsciiQr(QVector<unsigned char>& plain) = 0;
    // Ticket text of a v2.1 (54-byte) binary plaintext.
    virtual QString v21BinaryToAsciiQr(QVector<unsigned char>& plain) = 0;

    // The bytes of the Base64 text; empty when it is not valid Base64.
    std::string decode(const QString& text) const;
};

// Removes a block padding whose bytes all hold its length; anything else is kept whole.
std::string unpad(std::string s);
// Little-endian unsigned integer of `length` bytes from `offset`; 0 when the bytes
// are not all inside `v`.
uint32_t readInteger(QVector<unsigned char>& v, int offset, int length);
// The printable ASCII bytes (0x20-0x7E) of the `count` bytes from `offset`; bytes
// outside `v` are not read.
QString readString(QVector<unsigned char>& v, int offset, int count);
