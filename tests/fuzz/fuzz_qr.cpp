// Feeds arbitrary input along the road of a scanned QR ticket: Base64 decoding,
// triple-DES decryption and unpadding, the text-or-binary decision of the scanner
// client, the binary layouts and the ticket factory with everything a validator
// reads from a ticket. The same bytes are also taken as a plaintext and as a
// ticket text, since random Base64 rarely decrypts to anything structured.
#include "peers/qrmanager_p.h"
#include "qr/dynamicqrticket.h"
#include "qr/morvane_v1.h"
#include "qr/qrcrypto_v1.h"
#include "qr/qrticketfactory.h"

#include <QByteArray>
#include <QJsonObject>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void useTicket(const QString& text)
{
    static const QrTicketFactory factory;
    std::unique_ptr<QrTicket> ticket(factory.create(text));
    if (!ticket)
        return;
    (void)ticket->isEmpty();
    (void)ticket->toString();
    (void)ticket->id();
    if (auto* m = dynamic_cast<Morvane_v1*>(ticket.get())) {
        (void)m->toJson();
        (void)m->validityStartDate();
        (void)m->expiryDate();
        (void)m->issueDateTime();
    } else if (auto* d = dynamic_cast<DynamicQr*>(ticket.get())) {
        (void)d->toJson();
        (void)d->tickCount();
        (void)d->validityStartDate();
    }
}

// What the scanner client does with a plaintext.
QString plaintextToTicketText(QrCrypto& crypto, QVector<unsigned char>& plain)
{
    bool corrupted = false;
    return QRManagerPrivate::ticketFromPlaintext(crypto, plain, &corrupted);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QrCrypto_v1 crypto(QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0"));
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));

    QVector<unsigned char> plain = crypto.decrypt(QString::fromLatin1(input));
    if (!plain.isEmpty())
        useTicket(plaintextToTicketText(crypto, plain));

    QVector<unsigned char> raw(input.cbegin(), input.cend());
    useTicket(plaintextToTicketText(crypto, raw));
    crypto.v2BinaryToAsciiQr(raw);
    crypto.v21BinaryToAsciiQr(raw);

    useTicket(QString::fromUtf8(input));
    return 0;
}
