#pragma once

#include <QString>

class QrCrypto;

// Makes the payload decryptor named by the setting "qr/crypto".
class QrCryptoFactory
{
public:
    virtual ~QrCryptoFactory();

    // A new decryptor owned by the caller; null for an unknown name (exact match).
    QrCrypto* create(const QString& name) const;
};
