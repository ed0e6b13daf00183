#include "inspection/card_inspector.h"

#include "cards/ledResult.h"
#include "cards/rfidcard.h"
#include "inspection/rfidinspector.h"
#include "manager/taggedlog.h"
#include "peers/rfidmanager.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>
#include <QMetaObject>
#include <QStringList>

#include <exception>
#include <memory>

namespace {

constexpr TaggedLog logLine("[card_inspector] ");
const QString kEmvTemplate = QStringLiteral("EMV");

// The reader's LEDs: green for a transaction that stands, red for one that
// does not and for every card that could not be inspected.
const LedResult kLedValid(false, true, true, true);
const LedResult kLedInvalid(true, false, true, true);

}  // namespace

CardInspector::CardInspector(manager::MqttClient* client, DBManager& dbManager, QObject* parent)
    : QObject(parent)
    , dbManager(dbManager)
    , rfidManager(new RfidManager(client))
{
    qRegisterMetaType<InspectorResult>("InspectorResult");
    initCardInspectors();
    connect(rfidManager, &RfidManager::cardAutoread, this, &CardInspector::onCardAutoread);
}

CardInspector::~CardInspector()
{
    qDeleteAll(inspectors);
    delete rfidManager;
}

void CardInspector::initCardInspectors()
{
    const QStringList types = config.get(QStringLiteral("rfid/card_type")).toString().split(QLatin1Char(','));
    logLine.info() << "Initializing rfid inspectors for cards: (" << types.join(QStringLiteral(", ")) << ")";
    for (const QString& type : types) {
        RfidInspector* inspector = inspectorFactory.create(type, dbManager, nullptr);
        if (!inspector) {
            logLine.info() << "Error while creating inspectors.";
            logLine.info() << "No suitable card inspector for card type " << type;
            continue;
        }
        logLine.info() << "Created " << type << " inspector";
        // A format listed twice keeps only its last inspector.
        delete inspectors.take(type);
        inspectors.insert(type, inspector);
    }
}

void CardInspector::blockRfidSignals(bool block)
{
    rfidManager->blockSignals(block);
}

void CardInspector::onCardAutoread(const QVariantMap& card)
{
    const QDateTime start = QDateTime::currentDateTime();
    const QString cardTemplate = card.value(QStringLiteral("template")).toString();

    if (card.contains(QStringLiteral("error"))) {
        const QVariantMap error = card.value(QStringLiteral("error")).toMap();
        logLine.critical() << "ERROR: Card read failed during inspection: "
                           << error.value(QStringLiteral("what")).toString();
        onRfidError(error);
        return;
    }

    std::unique_ptr<RfidCard> image;
    try {
        image.reset(cardFactory.create(card));
    } catch (const std::exception& e) {
        logLine.critical() << "Reading card for inspection failed: " << e.what();
        sendInspectionError();
        return;
    }

    if (cardTemplate == kEmvTemplate && image) {
        logLine.info() << "EMV card tapped for inspection ===> Send writeCard to rfid to complete EMV transaction";
        // Main thread to main thread, queued: published after this handler returns, before the LEDs below.
        QMetaObject::invokeMethod(rfidManager, "writeCard", Qt::QueuedConnection,
                                  Q_ARG(QVariantMap, image->toJson().toVariantMap()));
    }

    RfidInspector* inspector = inspectors.value(cardTemplate, nullptr);
    if (!inspector) {
        logLine.info() << "No suitable card inspector for card type '" << cardTemplate << "'";
        sendInspectionError();
        return;
    }

    const QDateTime inspectionStart = QDateTime::currentDateTime();
    logLine.info() << "Parsing done in " << start.msecsTo(inspectionStart) << "ms";
    const bool ok = inspector->inspectCard(image.get());
    logLine.info() << "Inspection result " << (ok ? "[OK]" : "[NOK]");
    const QDateTime end = QDateTime::currentDateTime();
    logLine.info() << "Inspection done in " << inspectionStart.msecsTo(end) << "ms";
    logLine.info() << "ZOL overall " << start.msecsTo(end) << "ms";

    // The LEDs follow the result, which may stand although the inspector said no.
    const LedResult leds = inspector->getResult().getResult() ? kLedValid : kLedInvalid;
    // Main thread to main thread, queued: the reader hears the LEDs after the result is out.
    QMetaObject::invokeMethod(rfidManager, "ledSet", Qt::QueuedConnection, Q_ARG(QJsonObject, leds.toJson()));
    emit inspectedCard(inspector->getResult());
}

void CardInspector::onRfidError(const QVariantMap& error)
{
    logLine.info() << "Rfid error (" << error.value(QStringLiteral("code")).toInt()
                   << "): " << error.value(QStringLiteral("command")).toString() << ": "
                   << error.value(QStringLiteral("what")).toString();
    sendInspectionError();
}

void CardInspector::sendInspectionError()
{
    // Main thread to main thread, queued: published after the card message is handled.
    QMetaObject::invokeMethod(rfidManager, "ledSet", Qt::QueuedConnection, Q_ARG(QJsonObject, kLedInvalid.toJson()));
    emit cardInspectionError();
}
