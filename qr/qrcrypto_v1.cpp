#include "qr/qrcrypto_v1.h"

#include "manager/TDes.h"
#include "manager/configuration.h"

#include <QDebug>
#include <QStringList>

#include <array>

const QString QrCrypto_v1::MyTemplate = QStringLiteral("crypto_v1");
const QString QrCrypto_v1::StaticKeySetting = QStringLiteral("qr/static_key");

namespace {

constexpr int staticKeySize = 16;
constexpr int payloadKeySize = 4;
constexpr int v2Size = 48;
constexpr int v21Size = 54;

void warnCorrupted()
{
    qWarning("[qr] Corrupted payload");
}

struct Field {
    int offset;
    int length;
};

// Offsets of the binary ticket layouts; the reservation code is 10 bytes at 6 in both.
struct Layout {
    int size;
    Field issuedTicketId, routeExecutionId, seatNumber, openTicket, ticketType, parcelId,
        fareProductId, passengerTypeId, validityStartDate, lifeSpan, carrierId;
};

const Layout v2Layout{v2Size, {24, 2}, {26, 4}, {30, 1}, {31, 1}, {32, 1}, {33, 2},
                      {35, 2}, {37, 1}, {38, 4}, {42, 4}, {46, 2}};
const Layout v21Layout{v21Size, {24, 4}, {28, 4}, {32, 1}, {33, 1}, {34, 1}, {35, 4},
                       {39, 4}, {43, 1}, {44, 4}, {48, 4}, {52, 2}};

QString binaryToAscii(QVector<unsigned char>& plain, const Layout& layout)
{
    // The scanner client sends every binary plaintext above 48 bytes here; one
    // too short for its layout is refused rather than read past its end.
    if (plain.size() < layout.size) {
        warnCorrupted();
        return QString();
    }
    const auto number = [&plain](Field f) { return QString::number(readInteger(plain, f.offset, f.length)); };
    // v2.1 widened some ids to four bytes; tickets still carry 16-bit values.
    const auto low16 = [&plain](Field f) { return QString::number(readInteger(plain, f.offset, f.length) & 0xFFFFu); };
    // The issuer writes -1 ("no life span", "any carrier") as all bits set; the text
    // must say -1, or the ticket would expire at once or fit no carrier.
    const auto orNone = [&plain, &number](Field f) {
        const quint32 allOnes = f.length >= 4 ? 0xFFFFFFFFu : (1u << (8 * f.length)) - 1u;
        return readInteger(plain, f.offset, f.length) == allOnes ? QStringLiteral("-1") : number(f);
    };

    QString ticketType;
    switch (readInteger(plain, layout.ticketType.offset, layout.ticketType.length)) {
    case 0:
        ticketType = QStringLiteral("PASSENGER");
        break;
    case 1:
        ticketType = QStringLiteral("PARCEL");
        break;
    default:
        break;
    }

    // A '|' in the reservation code would shift every field after it.
    const QString reservationCode = readString(plain, 6, 10).remove(QLatin1Char('|'));

    const QStringList fields{
        number({0, 2}),
        number({2, 2}),
        number({4, 2}),
        reservationCode,
        number({16, 2}),
        number({18, 2}),
        number({20, 4}),
        low16(layout.issuedTicketId),
        number(layout.routeExecutionId),
        number(layout.seatNumber),
        number(layout.openTicket),
        ticketType,
        low16(layout.parcelId),
        low16(layout.fareProductId),
        number(layout.passengerTypeId),
        QStringLiteral("0"),
        number(layout.validityStartDate),
        orNone(layout.lifeSpan),
        orNone(layout.carrierId),
    };
    return fields.join(QLatin1Char('|'));
}

}  // namespace

QrCrypto_v1::QrCrypto_v1()
    : mFromSettings(true)
{
}

QrCrypto_v1::~QrCrypto_v1() = default;

QrCrypto_v1::QrCrypto_v1(const QByteArray& staticKey)
    : mFixedKey(staticKey)
    , mFromSettings(false)
{
}

QByteArray QrCrypto_v1::parseStaticKey(const QString& hex)
{
    const QString text = hex.trimmed();
    if (text.size() != 2 * staticKeySize)
        return QByteArray();
    for (const QChar c : text) {
        const bool hexDigit = (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hexDigit)
            return QByteArray();
    }
    return QByteArray::fromHex(text.toLatin1());
}

QByteArray QrCrypto_v1::staticKey() const
{
    if (!mFromSettings)
        return mFixedKey;
    // Read at every payload: the settings location may move after the scanner client made
    // its decryptor. One accessor is kept for it: it follows a move of the location and a
    // change of the value, and its making costs more than the decryption.
    if (!mConfig)
        mConfig = std::make_unique<Configuration>();
    return parseStaticKey(mConfig->get(StaticKeySetting).toString());
}

QVector<unsigned char> QrCrypto_v1::decrypt(const QString& payload)
{
    const std::string bytes = decode(payload);
    if (bytes.empty())
        return {};
    if (bytes.size() < 2 * payloadKeySize + 1) {
        warnCorrupted();
        return {};
    }

    const QByteArray fixedPart = staticKey();
    if (fixedPart.size() != staticKeySize) {
        // The key itself must never reach the log.
        qWarning().noquote() << QStringLiteral("[qr] No valid static key part in %1").arg(StaticKeySetting);
        return {};
    }

    std::array<unsigned char, 24> key{};
    std::copy(fixedPart.cbegin(), fixedPart.cend(), key.begin());
    std::copy(bytes.cbegin(), bytes.cbegin() + payloadKeySize, key.begin() + staticKeySize);
    std::copy(bytes.cend() - payloadKeySize, bytes.cend(), key.begin() + staticKeySize + payloadKeySize);

    const std::vector<unsigned char> cipher(bytes.cbegin() + payloadKeySize, bytes.cend() - payloadKeySize);
    std::string decrypted;
    TDES::decryptECB(key.data(), cipher, decrypted);
    key.fill(0);

    const std::string plain = unpad(decrypted);
    if (plain.empty()) {
        warnCorrupted();
        return {};
    }
    return QVector<unsigned char>(plain.cbegin(), plain.cend());
}

QString QrCrypto_v1::v2BinaryToAsciiQr(QVector<unsigned char>& plain)
{
    qInfo("[qr] Converting v2 Binary Qr.");
    return binaryToAscii(plain, v2Layout);
}

QString QrCrypto_v1::v21BinaryToAsciiQr(QVector<unsigned char>& plain)
{
    qInfo("[qr] Converting v2.1 Binary Qr.");
    return binaryToAscii(plain, v21Layout);
}
