#pragma once

#include "qr/qrcrypto.h"

#include <QByteArray>

#include <memory>

class Configuration;

// The "crypto_v1" payload scheme: Base64 text holding four key bytes, the
// triple-DES ECB ciphertext and four more key bytes. The 24-byte key is the
// 16-byte static part shared with the ticket issuer, then the payload's first and
// last four bytes.
class QrCrypto_v1 : public QrCrypto
{
public:
    static const QString MyTemplate;
    // Settings key of the static key part, 32 hex digits. A secret: never log it.
    static const QString StaticKeySetting;

    // Reads the static key part from the settings at every payload.
    QrCrypto_v1();
    ~QrCrypto_v1() override;
    // Uses the given 16-byte static key part instead of the settings.
    explicit QrCrypto_v1(const QByteArray& staticKey);

    QVector<unsigned char> decrypt(const QString& payload) override;
    QString v2BinaryToAsciiQr(QVector<unsigned char>& plain) override;
    QString v21BinaryToAsciiQr(QVector<unsigned char>& plain) override;

    // The 16 bytes of a static key part written as 32 hex digits; empty when the
    // text is anything else.
    static QByteArray parseStaticKey(const QString& hex);

private:
    QByteArray staticKey() const;

    const QByteArray mFixedKey;
    const bool mFromSettings;
    // Made at the first payload, on the thread that decrypts (the scanner client's).
    mutable std::unique_ptr<Configuration> mConfig;
};
