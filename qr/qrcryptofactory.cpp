/*
 * Maps a decryptor name to a new decryptor; only "crypto_v1" is known.
 */
#include "qr/qrcryptofactory.h"

#include "qr/qrcrypto_v1.h"

QrCryptoFactory::~QrCryptoFactory() = default;

QrCrypto* QrCryptoFactory::create(const QString& name) const
{
    if (name == QrCrypto_v1::MyTemplate)
        return new QrCrypto_v1();
    return nullptr;
}
