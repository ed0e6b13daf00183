/*
 * Builds QR payload strings with OpenSSL's triple-DES in ECB mode. padQrPlaintext fills the input
 * to whole blocks, des3EncryptEcb encrypts with padding disabled, and encryptQrPayloadUnpadded
 * places the ciphertext between the two halves of the payload key and Base64-encodes the result.
 */
#include "support/qrpayload.h"

#include <openssl/evp.h>

#include <memory>

namespace testsupport {

const QByteArray qrTestStaticKey = QByteArray::fromHex("13579bdf02468ace0f1e2d3c4b5a6978");

QByteArray des3EncryptEcb(const QByteArray& key24, const QByteArray& data)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // Leaves 8 spare bytes beyond the input; with padding off the output is as long as the input,
    // so resize trims the buffer back.
    QByteArray cipher(data.size() + 8, '\0');
    int written = 0;
    int tail = 0;
    auto* out = reinterpret_cast<unsigned char*>(cipher.data());
    if (key24.size() != 24
        || EVP_EncryptInit_ex(ctx.get(), EVP_des_ede3_ecb(), nullptr,
                              reinterpret_cast<const unsigned char*>(key24.constData()), nullptr) != 1
        || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1
        || EVP_EncryptUpdate(ctx.get(), out, &written, reinterpret_cast<const unsigned char*>(data.constData()),
                             data.size()) != 1
        || EVP_EncryptFinal_ex(ctx.get(), out + written, &tail) != 1)
        return QByteArray();
    cipher.resize(written + tail);
    return cipher;
}

QByteArray padQrPlaintext(const QByteArray& data)
{
    // Always adds 1 to 8 bytes: 13 bytes get 3 bytes of 0x03, and 16 bytes get a full block of
    // 0x08.
    const int pad = 8 - data.size() % 8;
    return data + QByteArray(pad, static_cast<char>(pad));
}

QString encryptQrPayloadUnpadded(const QByteArray& plain, const QByteArray& staticKey, const QByteArray& payloadKey)
{
    const QByteArray cipher = des3EncryptEcb(staticKey + payloadKey, plain);
    // Empty ciphertext from empty input is a valid result. A nonempty input that fails, through a
    // wrong key length or data not aligned to 8 bytes, returns a null string.
    if (cipher.isEmpty() && !plain.isEmpty())
        return QString();
    // Payload key bytes 0 to 3 go before the ciphertext and the remaining bytes after it.
    return QString::fromLatin1((payloadKey.left(4) + cipher + payloadKey.mid(4)).toBase64());
}

QString encryptQrPayload(const QByteArray& plain, const QByteArray& staticKey, const QByteArray& payloadKey)
{
    return encryptQrPayloadUnpadded(padQrPlaintext(plain), staticKey, payloadKey);
}

}  // namespace testsupport
