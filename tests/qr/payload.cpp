#include "payload.h"

#include "support/fixtures.h"

#include <openssl/evp.h>

#include <memory>

namespace qrtest {

const QByteArray staticKey = QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
const QByteArray payloadKey = QByteArray::fromHex("a1b2c3d4e5f60718");

QByteArray des3Encrypt(const QByteArray& key24, const QByteArray& data)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray out(data.size() + 8, '\0');
    int written = 0;
    int tail = 0;
    const auto* key = reinterpret_cast<const unsigned char*>(key24.constData());
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_EncryptInit_ex(ctx.get(), EVP_des_ede3_ecb(), nullptr, key, nullptr) != 1
        || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1
        || EVP_EncryptUpdate(ctx.get(), dst, &written, reinterpret_cast<const unsigned char*>(data.constData()),
                             data.size()) != 1
        || EVP_EncryptFinal_ex(ctx.get(), dst + written, &tail) != 1)
        return QByteArray();
    out.resize(written + tail);
    return out;
}

QByteArray pad(const QByteArray& data)
{
    const int n = 8 - data.size() % 8;
    return data + QByteArray(n, static_cast<char>(n));
}

QString payload(const QByteArray& plain, const QByteArray& fixedPart, const QByteArray& perPayload)
{
    const QByteArray cipher = des3Encrypt(fixedPart + perPayload, plain);
    return QString::fromLatin1((perPayload.left(4) + cipher + perPayload.mid(4)).toBase64());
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
