/*
 * Defines the helpers declared in payload.h by forwarding to the shared test support code. It
 * holds the two fixed keys as hex and the Triple-DES, padding and payload builders. It also turns
 * bytes into an unsigned char vector and loads files from the qr fixture folder, trimmed and read
 * as hex bytes or UTF-8 text.
 */
#include "payload.h"

#include "support/fixtures.h"
#include "support/qrpayload.h"


namespace qrtest {

const QByteArray staticKey = QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
const QByteArray payloadKey = QByteArray::fromHex("a1b2c3d4e5f60718");

QByteArray des3Encrypt(const QByteArray& key24, const QByteArray& data)
{
    return testsupport::des3EncryptEcb(key24, data);
}

QByteArray pad(const QByteArray& data)
{
    return testsupport::padQrPlaintext(data);
}

QString payload(const QByteArray& plain, const QByteArray& fixedPart, const QByteArray& perPayload)
{
    return testsupport::encryptQrPayloadUnpadded(plain, fixedPart, perPayload);
}

QVector<unsigned char> bytes(const QByteArray& data)
{
    return QVector<unsigned char>(data.cbegin(), data.cend());
}

QByteArray hexFixture(const QString& name)
{
    return QByteArray::fromHex(testsupport::loadFixture("qr", name).trimmed());
}

QString textFixture(const QString& name)
{
    return QString::fromUtf8(testsupport::loadFixture("qr", name).trimmed());
}

}  // namespace qrtest
