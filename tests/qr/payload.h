#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Builds QR payloads the way the ticket issuer does, for the tests of this folder.
namespace qrtest {

// The static key part the tests encrypt with.
extern const QByteArray staticKey;
// Eight payload key bytes: the first four lead the payload, the last four end it.
extern const QByteArray payloadKey;

// Triple-DES ECB encryption without padding (input a multiple of 8 bytes).
QByteArray des3Encrypt(const QByteArray& key24, const QByteArray& data);
// Pads to whole 8-byte blocks with bytes that hold the pad length (8 when aligned).
QByteArray pad(const QByteArray& data);
// Base64 of payload key head, the ciphertext of `plain` (as given: pad it first),
// and payload key tail.
QString payload(const QByteArray& plain, const QByteArray& fixedPart = staticKey,
                const QByteArray& perPayload = payloadKey);

QVector<unsigned char> bytes(const QByteArray& data);
QByteArray hexFixture(const QString& name);
QString textFixture(const QString& name);

}  // namespace qrtest
