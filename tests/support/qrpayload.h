#pragma once

#include <QByteArray>
#include <QString>

// Scanned QR payloads made the way the ticket issuer makes them ("crypto_v1"), for tests
// that feed a scanner's output to the unit.
namespace testsupport {

// A static key part of the tests' own, never the unit's.
extern const QByteArray qrTestStaticKey;

// Base64 of four payload key bytes, the triple-DES ECB ciphertext of `plain` padded to
// whole blocks (each pad byte holding the pad length) and four more payload key bytes.
// The 24-byte key is `staticKey` followed by the eight payload key bytes.
QString encryptQrPayload(const QByteArray& plain, const QByteArray& staticKey = qrTestStaticKey,
                         const QByteArray& payloadKey = QByteArray::fromHex("5a6b7c8d9eafb0c1"));

// Triple-DES ECB encryption without padding (input a multiple of 8 bytes, a 24-byte key);
// empty on failure.
QByteArray des3EncryptEcb(const QByteArray& key24, const QByteArray& data);

// Pads to whole 8-byte blocks with bytes that hold the pad length (8 when aligned).
QByteArray padQrPlaintext(const QByteArray& data);

// As encryptQrPayload, but `plain` is encrypted as given (no padding is added).
QString encryptQrPayloadUnpadded(const QByteArray& plain, const QByteArray& staticKey,
                                 const QByteArray& payloadKey);

}  // namespace testsupport
