// Validation results, card inspection mode and employee log-in as the controller shows
// and publishes them.

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include "app/zol_log.h"
#include "app/zol_p.h"

namespace {

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The employee members that the log-in event carries; the database service's record
// may hold more, which stays inside the unit.
const char* const kLoginMembers[] = {"id", "curr_z", "firstname", "lastname"};

// How long the passenger screen shows a result, a busy or a try-again screen.
constexpr int kPassengerResultMs = 3000;

const QString kSoundsPath = QStringLiteral("/opt/vaxo/velmira/QPRNAppResources/Resources/Sounds/");
const QString kValidSound = kSoundsPath + QStringLiteral("Valid.wav");
const QString kInvalidSound = kSoundsPath + QStringLiteral("Invalid.wav");

}  // namespace

void ZOLPrivate::showResult(const ValidatorResult& res, int validScreen, int invalidScreen, const QString& topicKey)
{
    const bool valid = res.getResult();
    // One document for the sales UI's screen and for the published result.
    const QJsonObject document = res.toJson();
    QVariantMap screen;
    screen.insert(QStringLiteral("data"), QVariant::fromValue(document));
    screen.insert(QStringLiteral("timeout"),
                  config.get(valid ? QStringLiteral("zol/valid_timeout") : QStringLiteral("zol/invalid_timeout")).toInt());
    screen.insert(QStringLiteral("screenId"), valid ? validScreen : invalidScreen);
    uiManager.setScreen(screen);
    publishOwn(topicKey, compact(document), false);
    passengerScreen.showValidationResult(res, kPassengerResultMs);
}

void ZOLPrivate::onScannedTicket(const ValidatorResult& res)
{
    if (validatorHeld()) {
        ZOL_INFO << "Scan result while validation is held: neither shown nor reported";
        return;
    }
    showResult(res, BarcodeValidUi, BarcodeInvalidUi, QStringLiteral("zol/pub_barcode_scanned"));
}

void ZOLPrivate::onValidatedCard(const ValidatorResult& res)
{
    if (validatorHeld())
        return;
    showResult(res, CardValidUi, CardInvalidUi, QStringLiteral("zol/pub_rfid_scanned"));
}

void ZOLPrivate::onValidatedEMVcard(const ValidatorResult& res)
{
    if (validatorHeld())
        return;
    showResult(res, CardValidUi, CardInvalidUi, QStringLiteral("zol/pub_emv_scanned"));
}

void ZOLPrivate::onValidatorCardTransactionStarted()
{
    if (validatorHeld())
        return;
    requestScreen(PleaseWaitUi);
    publishOwn(QStringLiteral("zol/pub_rfid_detected"), QByteArray(), false);
    passengerScreen.showBusy(kPassengerResultMs);
}

void ZOLPrivate::onValidatorCardTransactionError()
{
    if (validatorHeld())
        return;
    requestScreen(CardTryAgainUi);
    publishOwn(QStringLiteral("zol/pub_rfid_retry"), QByteArray(), false);
    passengerScreen.showTryAgain(kPassengerResultMs);
    inspector.playInternal(kInvalidSound);
}

void ZOLPrivate::onEmvValidationProgress()
{
    if (validatorHeld())
        return;
    publishOwn(QStringLiteral("zol/pub_emv_progress"), compact(QJsonObject{{QStringLiteral("state"), "processing"}}),
               false);
    passengerScreen.showBusy(kPassengerResultMs);
}

void ZOLPrivate::onInspectionState(const QByteArray& data)
{
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    ZOL_INFO << "Received vaxo/zol/card/inspection/state message!";
    if (error.error != QJsonParseError::NoError) {
        if (!data.isEmpty())
            ZOL_WARNING << "Received malformed data on topic: vaxo/zol/card/inspection/state ===> Continue with "
                           "inView=false";
        doc = QJsonDocument(QJsonObject());
    }
    const QJsonObject object = doc.object();
    bool inView = false;
    if (!object.contains(QStringLiteral("inView")))
        ZOL_WARNING << "Malformed topic data. 'inView' key does not exist ===> Continue with inView=false";
    else
        inView = object.value(QStringLiteral("inView")).toBool(false);

    setBlocked(BlockedForInspection, inView);
    cardInspector.blockRfidSignals(!inView);
    if (inView)
        passengerScreen.showInspection();
    else
        passengerScreen.showIdle();
    setCardInspectorState(inView);
}

void ZOLPrivate::onInspectedCard(InspectorResult res)
{
    publishOwn(QStringLiteral("zol/pub_card_inspected"), compact(res.toJson()), false);
    passengerScreen.showLedPattern(res.getResult());
    inspector.playInternal(res.getResult() ? kValidSound : kInvalidSound);
}

void ZOLPrivate::onInspectorCardTransactionError()
{
    publishOwn(QStringLiteral("zol/pub_inspection_retry"), QByteArray(), false);
    passengerScreen.showLedPattern(false);
    inspector.playInternal(kInvalidSound);
}

void ZOLPrivate::setCardInspectorState(bool on)
{
    State s = state;
    s.screenId = on ? CardInspection : IdleUi;
    // A print job that runs keeps its own screen, and with it the validation core held;
    // its end returns to the inspection view when that is open then.
    if (mBlockReasons & BlockedForPrinting)
        s.screenId = TicketPrinting;
    emit stateChanged(s);
}

void ZOLPrivate::onFoundEmployeeCard(const QString& uid, uint employeeId)
{
    Q_UNUSED(employeeId)
    if (validatorHeld())
        return;
    // One wait at a time: a card shown during a log-in's nested wait would stack another.
    if (mWaiting) {
        ZOL_WARNING << "Employee card while waiting for the database service: ignored";
        return;
    }
    ZOL_INFO << "Found Employee Card! Performing Login with Card.";
    mWaiting = true;
    const Employee::Ptr employee = dbManager.login(uid);
    mWaiting = false;
    if (employee)
        ZOL_INFO << "Successfully Logged-in with card\n" << employee->toString();
    else
        ZOL_CRITICAL << "ERROR: Login failed : User not found.";
    publishLoginResult(employee);
    handleQueuedBasket();
}

void ZOLPrivate::publishLoginResult(const Employee::Ptr& employee)
{
    QJsonObject doc;
    if (employee) {
        const QJsonObject record = employee->toJson();
        QJsonObject user;
        for (const char* member : kLoginMembers) {
            const QString key = QLatin1String(member);
            if (record.contains(key))
                user.insert(key, record.value(key));
        }
        doc.insert(QStringLiteral("user"), user);
        doc.insert(QStringLiteral("error"), QJsonValue::Null);
    } else {
        doc.insert(QStringLiteral("user"), QJsonValue::Null);
        doc.insert(QStringLiteral("error"),
                   QJsonObject{{QStringLiteral("id"), 400}, {QStringLiteral("error"), "User not Found"}});
    }
    publishOwn(QStringLiteral("zol/pub_event_login"), compact(doc), false);
}

void ZOLPrivate::setBlocked(BlockReason reason, bool on)
{
    const bool before = mBlockReasons != 0;
    if (on)
        mBlockReasons |= reason;
    else
        mBlockReasons &= ~reason;
    if (reason == BlockedForPrinting && !on)
        mUiScreenAfterPrinting = -1;
    const bool after = mBlockReasons != 0;
    if (before == after)
        return;
    // The reader's events and the scans go to the validation worker: dropped at the source
    // while held.
    validator.blockRfidSignals(after);
    validator.blockScans(after);
    // What the readers reported while held never reached the state machine: once the handler
    // that released the core has moved the screen on, each reader is held against what that
    // screen wants.
    if (!after)
        QMetaObject::invokeMethod(this, &ZOLPrivate::applyReaderWants, Qt::QueuedConnection);
}
