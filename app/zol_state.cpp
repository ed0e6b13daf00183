// The controller's state machine: which screen the sales UI shows, whether the readers
// are on, and when a result screen goes back to idle.

#include <QJsonDocument>
#include <QLocale>
#include <QSharedPointer>

#include <utility>

#include "app/zol_log.h"
#include "app/zol_p.h"

namespace {

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

// The longest a card may keep the sales UI on "PleaseWaitUi", as a multiple of the
// invalid-result time: a transaction that never reports must not hold the screen.
constexpr int kPleaseWaitFactor = 5;

}  // namespace

QJsonObject ZOLPrivate::State::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("hasLocal"), hasLocal);
    json.insert(QStringLiteral("hasObu"), hasObu);
    json.insert(QStringLiteral("hasUi"), hasUi);
    json.insert(QStringLiteral("screenId"), screenId);
    json.insert(QStringLiteral("hasQr"), hasQr);
    json.insert(QStringLiteral("hasRfid"), hasRfid);
    json.insert(QStringLiteral("hasRoute"), hasRoute);
    json.insert(QStringLiteral("hasUser"), hasUser);
    json.insert(QStringLiteral("ignition"), ignition);
    json.insert(QStringLiteral("doorsOpen"), doorsOpen);
    json.insert(QStringLiteral("hasEmv"), hasEmv);
    return json;
}

bool ZOLPrivate::State::sameDocument(const State& o) const
{
    return hasLocal == o.hasLocal && hasObu == o.hasObu && hasUi == o.hasUi && screenId == o.screenId
           && hasQr == o.hasQr && hasRfid == o.hasRfid && hasRoute == o.hasRoute && hasUser == o.hasUser
           && ignition == o.ignition && doorsOpen == o.doorsOpen && hasEmv == o.hasEmv;
}

bool ZOLPrivate::State::operator==(const State& o) const
{
    return screenId == o.screenId && hasLocal == o.hasLocal && hasObu == o.hasObu && hasUi == o.hasUi
           && hasQr == o.hasQr && hasRfid == o.hasRfid && hasRoute == o.hasRoute && doorsOpen == o.doorsOpen
           && announcements == o.announcements && route == o.route && progress == o.progress
           && rfidRequested == o.rfidRequested && qrRequested == o.qrRequested && hasUser == o.hasUser
           && ignition == o.ignition && hasEmv == o.hasEmv;
}

bool ZOLPrivate::hasError(const State& s)
{
    return !s.hasLocal || !s.hasObu || !s.hasUi;
}

void ZOLPrivate::runStateMachine(const State& s)
{
    mForceRun = true;
    emit stateChanged(s);
    mForceRun = false;
}

void ZOLPrivate::onStateChanged(ZOLPrivate::State s)
{
    const State c = state;
    const bool force = mForceRun;
    mForceRun = false;
    // A copy that changes nothing runs no screen logic, so a reader that reports again and
    // again holds no result screen; its word is only held against what the state wants.
    if (s == c && !force) {
        applyReaderWants();
        return;
    }
    const State* const outerLeaving = mLeaving;
    const State* const outerEntering = mEntering;
    const bool outerRenew = mRenewSwitching;
    mLeaving = &c;
    mEntering = &s;
    mRenewSwitching = force;
    runMachine(c, s);
    mLeaving = outerLeaving;
    mEntering = outerEntering;
    mRenewSwitching = outerRenew;
    // The screen leaves printing when the job ends; should anything else move it on, the
    // validation core must not stay held for a screen that is gone.
    if (c.screenId == TicketPrinting && state.screenId != TicketPrinting)
        setBlocked(BlockedForPrinting, false);
    // The retained status document follows every change that it shows.
    if (state.hasLocal && (!state.sameDocument(c) || state.announcements != c.announcements))
        getStatus();
}

void ZOLPrivate::runMachine(const State& c, const State& s)
{
    if (!s.hasUi && c.hasUi)
        ZOL_WARNING << "Lost UI";
    if (!s.hasObu && c.hasObu)
        ZOL_WARNING << "Lost OBU communication";
    if (!s.hasLocal && c.hasLocal)
        ZOL_WARNING << "Lost local communication";

    // The sales UI's return is judged against what it showed as it was last heard: its last
    // report before it, or the device broker, went. Its reports say so, not the state's screen,
    // which the unit moves by itself (a log-out, the inspection view closed, a held screen).
    const bool heardBefore = c.hasUi && c.hasLocal;
    const bool heardNow = s.hasUi && s.hasLocal;
    if (heardBefore && !heardNow)
        mUiScreenWhenGone = mUiReportedScreen;
    if (heardNow && !heardBefore) {
        const int shown = std::exchange(mUiScreenWhenGone, -1);
        const int owed = std::exchange(mIdleOwed, -1);
        // Back on another screen than it showed when it went: someone chose it meanwhile, and it
        // stays; with the ignition on, the screen logic below starts a wait where one belongs.
        if (mUiReportedScreen != shown)
            resultTimer->stop();
        // Back on the screen it showed, nothing was chosen meanwhile, and the blip changes nothing:
        // a wait still running ends that screen at its time. One that ran out while the UI could
        // not hear it asks for idle now, once, with the ignition off; with it on, the screen logic
        // deals with whatever the sales UI shows.
        if (!s.ignition && mUiReportedScreen == owed && owed != IdleUi) {
            ZOL_INFO << "Sales UI back on the screen whose wait ran out while it was gone, returning to idle";
            requestScreen(IdleUi);
        }
    }

    if (hasError(s)) {
        // Out of service: the readers go off whatever the earlier state was, so that no
        // card is validated while the OBU hears that the unit is out of service. With
        // the ignition off they are off already and the sales UI is left alone.
        // A result or log-in wait that was running would take the sales UI back to idle out of
        // service. With the ignition on and the sales UI there to hear it, the wait ends here:
        // the sales UI is put on out-of-order (or kept on maintenance), and the way back, which
        // runs the screen logic whenever the ignition is on, starts the wait again. Otherwise
        // it runs on, since the ignition may be off by the time the sales UI is back, and then
        // nothing else takes it off the verdict: the wait ends it at its time or, should the
        // sales UI not hear it then, once the UI is back. A UI back with the ignition on is
        // left to the screen logic, whatever the wait did meanwhile.
        if (s.ignition && s.hasUi && s.hasLocal)
            resultTimer->stop();
        if (s.hasLocal && s.ignition) {
            requestReadersOff(c, s);
            if (s.hasUi)
                requestScreen(s.screenId == MaintenanceUi ? MaintenanceUi : OutOfOrderUi);
        }
        if (s.hasObu)
            obuManager.lostValidator();
        state = s;
        return;
    }

    if (!c.hasLocal || !c.hasUi)
        obuManager.getStatus();

    if (c.ignition != s.ignition) {
        state = s;
        getStatus();
    }
    // With the ignition off every change is recorded and nothing is switched; the
    // machine runs on the recorded state when the ignition returns.
    if (!s.ignition) {
        state = s;
        return;
    }

    if (config.get(QStringLiteral("zol/card_login_enabled")).toBool() && !s.hasUser) {
        ZOL_INFO << "No logged-in user. Enabling RFID to allow scanning of Employee cards";
        switchRfid(true);
        state = s;
        restartResultTimer(config.get(QStringLiteral("zol/invalid_timeout")).toInt());
        return;
    }

    switch (s.screenId) {
    case OutOfOrderUi:
        if (s.hasRoute) {
            requestScreen(IdleUi);
        } else {
            ZOL_INFO << "Disabling due to out of order screen";
            setBarcode(false);
            setRfid(false);
        }
        break;
    case IdleUi:
        if (s.hasRoute) {
            ZOL_INFO << "Setting Barcode state to " << boolText(s.qrRequested);
            setBarcode(s.qrRequested);
            ZOL_INFO << "Setting RFID state to " << boolText(s.rfidRequested);
            setRfid(s.rfidRequested);
        } else {
            ZOL_INFO << "Setting screen out of order due to no route";
            setRfid(false);
            setBarcode(false);
            requestScreen(OutOfOrderUi);
        }
        break;
    case BarcodeScanUi:
        if (s.hasRoute) {
            ZOL_INFO << "Activating barcode due to barcode screen";
            setBarcode(s.qrRequested);
        } else {
            ZOL_INFO << "Setting screen out of order due to no route";
            requestScreen(OutOfOrderUi);
        }
        break;
    case BarcodeValidUi:
    case CardValidUi: {
        const int t = config.get(QStringLiteral("zol/valid_timeout")).toInt();
        ZOL_INFO << "Disabling for timeout(" << t << ")";
        setBarcode(false);
        restartResultTimer(t, false);
        break;
    }
    case BarcodeInvalidUi:
    case CardInvalidUi:
    case CardTryAgainUi:
        restartResultTimer(config.get(QStringLiteral("zol/invalid_timeout")).toInt());
        break;
    case PleaseWaitUi:
        // The result normally replaces this screen; the bound only ends a transaction
        // that never reports back.
        restartResultTimer(kPleaseWaitFactor * config.get(QStringLiteral("zol/invalid_timeout")).toInt(),
                           false);
        break;
    case AdsUi:
    case MaintenanceUi:
        setBarcode(false);
        setRfid(false);
        break;
    case CardInspection:
        switchRfid(true);
        switchBarcode(false);
        break;
    case TicketPrinting:
        switchRfid(false);
        break;
    default:
        ZOL_WARNING << "Unknown screen id!";
        break;
    }
    state = s;
}

// Mirrors what the machine below switches in each state, for a state it has already run on.
ZOLPrivate::Want ZOLPrivate::rfidWant(const State& s) const
{
    if (!s.hasLocal || !s.hasRfid)
        return Want::Any;
    if (hasError(s) || !s.ignition)
        return Want::Off;
    if (config.get(QStringLiteral("zol/card_login_enabled")).toBool() && !s.hasUser)
        return Want::On;
    switch (s.screenId) {
    case OutOfOrderUi:
        return s.hasRoute ? Want::Any : Want::Off;
    case IdleUi:
        return s.hasRoute && s.rfidRequested ? Want::On : Want::Off;
    case AdsUi:
    case MaintenanceUi:
    case TicketPrinting:
        return Want::Off;
    case CardInspection:
        return Want::On;
    default:
        return Want::Any;
    }
}

ZOLPrivate::Want ZOLPrivate::qrWant(const State& s) const
{
    // Without a route the scanner is not switched at all, off included.
    if (!s.hasLocal || !s.hasQr || !s.hasRoute)
        return Want::Any;
    if (hasError(s) || !s.ignition)
        return Want::Off;
    if (config.get(QStringLiteral("zol/card_login_enabled")).toBool() && !s.hasUser)
        return Want::Any;
    switch (s.screenId) {
    case IdleUi:
    case BarcodeScanUi:
        return s.qrRequested ? Want::On : Want::Off;
    case BarcodeValidUi:
    case CardValidUi:
    case AdsUi:
    case MaintenanceUi:
    case CardInspection:
        return Want::Off;
    default:
        return Want::Any;
    }
}

void ZOLPrivate::applyReaderWants()
{
    const Want rfid = rfidWant(state);
    if (rfid != Want::Any && validator.rfidNeedsSwitching(rfid == Want::On)) {
        ZOL_INFO << "Card reader is not as the state wants it: switching it " << (rfid == Want::On ? "on" : "off");
        switchRfid(rfid == Want::On);
    }
    const Want qr = qrWant(state);
    if (qr != Want::Any && validator.qrNeedsSwitching(qr == Want::On)) {
        ZOL_INFO << "Barcode scanner is not as the state wants it: switching it " << (qr == Want::On ? "on" : "off");
        switchBarcode(qr == Want::On);
    }
}

void ZOLPrivate::restartResultTimer(int ms, bool logIt)
{
    if (logIt)
        ZOL_INFO << "Disabling for timeout(" << ms << ")";
    resultTimer->setInterval(ms);
    resultTimer->stop();
    resultTimer->start();
}

void ZOLPrivate::requestScreen(int screenId)
{
    uiManager.setScreen(QVariantMap{{QStringLiteral("screenId"), screenId}});
}

// Inside the machine a request is judged on the state being entered, so that a route or
// a reader that has just come switches the readers at once; a scanner that may be on
// (a route before or now) is still switched off when the route has just ended.
void ZOLPrivate::setBarcode(bool enabled)
{
    ZOL_INFO << "Requesting barcode to: " << boolText(enabled);
    const State& s = mEntering ? *mEntering : state;
    const State& c = mLeaving ? *mLeaving : state;
    if (!hasError(s) && s.hasQr && (s.hasRoute || (!enabled && c.hasRoute)))
        switchBarcode(enabled);
    getStatus();
}

void ZOLPrivate::setRfid(bool enabled)
{
    ZOL_INFO << "Requesting rfid to: " << boolText(enabled);
    const State& s = mEntering ? *mEntering : state;
    if (!hasError(s) && s.hasRfid && (!enabled || s.hasRoute))
        switchRfid(enabled);
    getStatus();
}

void ZOLPrivate::requestReadersOff(const State& c, const State& s)
{
    // The same requests as setBarcode(false) and setRfid(false), judged without the
    // earlier state's error: a reader that has just come back must hear them too.
    ZOL_INFO << "Requesting barcode to: false";
    if (s.hasQr && (s.hasRoute || c.hasRoute))
        switchBarcode(false);
    getStatus();
    ZOL_INFO << "Requesting rfid to: false";
    if (s.hasRfid)
        switchRfid(false);
    getStatus();
}

void ZOLPrivate::switchRfid(bool enabled)
{
    if (mRenewSwitching || mRfidAsked != int(enabled))
        validator.renewRfidSwitching();
    mRfidAsked = int(enabled);
    // One request at a time, and none again before the pause after a refused one is over;
    // an operator's command is sent whatever waits.
    if (!mRenewSwitching && !validator.rfidMaySwitch(enabled))
        return;
    validator.setRfid(enabled);
}

void ZOLPrivate::switchBarcode(bool enabled)
{
    if (mRenewSwitching || mQrAsked != int(enabled))
        validator.renewQrSwitching();
    mQrAsked = int(enabled);
    if (!mRenewSwitching && !validator.qrMaySwitch(enabled))
        return;
    validator.setBarcode(enabled);
}

void ZOLPrivate::onResultTimeout()
{
    // A wait runs on out of service with the ignition off, or while the sales UI cannot hear it.
    // A sales UI that is gone, or behind a device broker that is gone, would not hear the request
    // (or hear it and not show it): it is asked once it is back, should the ignition be off then.
    if (!state.hasUi || !state.hasLocal) {
        ZOL_INFO << "Reached timeout while the sales UI is gone: idle is asked for once it is back on that "
                    "screen";
        mIdleOwed = mUiScreenWhenGone;
        return;
    }
    ZOL_INFO << "Reached timeout, returning to idle";
    requestScreen(IdleUi);
}

void ZOLPrivate::onUiStatus(const QVariantMap& status)
{
    const bool service = status.value(QStringLiteral("service")).toBool();
    const int id = status.value(QStringLiteral("status"))
                       .toMap()
                       .value(QStringLiteral("currentScreen"))
                       .toMap()
                       .value(QStringLiteral("id"))
                       .toInt();
    // The inspection view is the sales UI's own and its reports do not name it, nor the print
    // job that the sales UI ordered: while either holds the validation core, it keeps its
    // screen, whatever order its start and a report arrive in (a report sent just before a
    // print order may come after it). The last report of a print job is its end's screen.
    if (mBlockReasons & BlockedForPrinting)
        mUiScreenAfterPrinting = id;
    if (service)
        mUiReportedScreen = id;
    const int screen = validatorHeld() ? heldScreen() : id;
    if (service != state.hasUi || screen != state.screenId) {
        State s = state;
        s.hasUi = service;
        s.screenId = screen;
        s.rfidRequested = true;
        s.qrRequested = true;
        emit stateChanged(s);
    }
    uiStatus = QJsonObject::fromVariantMap(status);
}

void ZOLPrivate::onValidatorStatus(const QVariantMap& status)
{
    if (validatorHeld())
        return;
    const bool qr = status.value(QStringLiteral("qr")).toBool();
    const bool rfid = status.value(QStringLiteral("rfid")).toBool();
    if (qr == state.hasQr && rfid == state.hasRfid) {
        // Still there, yet perhaps reading when it should not or the other way round (a
        // reader that restarted, or that lost a request while it was away).
        applyReaderWants();
        return;
    }
    // Written first so that the reader requests of this very run find the reader.
    state.hasQr = qr;
    state.hasRfid = rfid;
    runStateMachine(state);
}

void ZOLPrivate::onRfidInfo(const QVariantMap& infoMap)
{
    if (validatorHeld())
        return;
    rfidInfo = QJsonObject::fromVariantMap(infoMap);
    getInfo();
    const QString model =
        rfidInfo.value(QStringLiteral("device")).toObject().value(QStringLiteral("model")).toString();
    const bool emv = model == QLatin1String("Lurio");
    if (emv == state.hasEmv)
        return;
    ZOL_INFO << "RFID Reader " << (emv ? "supports" : "does not support") << " EMV. Model is : " << model;
    state.hasEmv = emv;
    getStatus();
    passengerScreen.setAcceptEmv(emv);
}

void ZOLPrivate::onQrInfo(const QVariantMap& infoMap)
{
    if (validatorHeld())
        return;
    qrInfo = QJsonObject::fromVariantMap(infoMap);
    getInfo();
}

void ZOLPrivate::onRfidStatus(const QVariantMap& statusMap)
{
    if (validatorHeld())
        return;
    rfidStatus = QJsonObject::fromVariantMap(statusMap);
    getStatus();
    // An unchanged state: the machine sends nothing for it (see onStateChanged).
    emit stateChanged(state);
}

void ZOLPrivate::onQrStatus(const QVariantMap& statusMap)
{
    if (validatorHeld())
        return;
    qrStatus = QJsonObject::fromVariantMap(statusMap);
    getStatus();
}

void ZOLPrivate::onRouteStarted(const ferovo::Route& route)
{
    // A route announced again replaces the running one: the OBU link announces it anew
    // whenever its documents change, and the sales UI's queries must not stay on the old one.
    State s = state;
    s.hasRoute = true;
    s.route = std::make_shared<ferovo::Route>(route);
    dbManager.setRoute(QSharedPointer<ferovo::Route>::create(route));
    emit stateChanged(s);
}

void ZOLPrivate::onRouteEnded()
{
    if (!state.hasRoute)
        return;
    State s = state;
    s.hasRoute = false;
    s.route.reset();
    dbManager.setRoute(QSharedPointer<ferovo::Route>());
    emit stateChanged(s);
}

void ZOLPrivate::onRouteProgress(const ferovo::RouteProgress& progress)
{
    if (!state.route) {
        ZOL_WARNING << "Not on route";
        return;
    }
    State s = state;
    s.route->acceptRouteProgress(progress);
    s.progress = std::make_shared<ferovo::RouteProgress>(progress);
    emit stateChanged(s);
}

void ZOLPrivate::onVehicleIgnitionChanged(bool ignition)
{
    ZOL_WARNING << "Ignition changed : " << (ignition ? "ON" : "OFF");
    State s = state;
    s.ignition = ignition;
    if (ignition) {
        // Back as the operator left them, not forced on.
        announcer.setEnabled(state.announcements);
        lcd.lcdOn();
        screenOffTimer.stop();
        lpc.setPower(QStringLiteral("display"), true);
    } else {
        switchRfid(false);
        switchBarcode(false);
        announcer.setEnabled(false);
        lcd.lcdOff();
        screenOffTimer.start();
    }
    emit stateChanged(s);
    // What happened to the sales UI while the ignition was off is asked anew.
    if (ignition)
        uiManager.getStatus();
}

void ZOLPrivate::onScreenOffTimeout()
{
    ZOL_WARNING << "Turning off main LCD Screen after : " << screenOffTimer.interval() / 60000 << " min(s)";
    lpc.setPower(QStringLiteral("display"), false);
}

void ZOLPrivate::onGpioInputChanged(uint8_t pinId, uint8_t value)
{
    if (int(pinId) == config.get(QStringLiteral("announcer/doors_gpio")).toInt())
        setDoorsStatus(value != 0);
}

void ZOLPrivate::setDoorsStatus(bool open)
{
    if (open == state.doorsOpen)
        return;
    ZOL_INFO << "Doors status changed : " << (open ? "Open" : "Closed");
    State s = state;
    s.doorsOpen = open;
    emit stateChanged(s);
    getStatus();
}

void ZOLPrivate::onDeviceChanged(const Device::Ptr& device)
{
    State s = state;
    // A print job keeps its screen, and the validation core held, until it ends.
    s.screenId = (mBlockReasons & BlockedForPrinting) ? TicketPrinting : IdleUi;
    s.hasUser = device && device->userId() >= 0;
    emit stateChanged(s);
}

void ZOLPrivate::setAnnouncements(bool announcements)
{
    if (announcements == state.announcements)
        return;
    State s = state;
    s.announcements = announcements;
    announcer.setEnabled(announcements);
    emit stateChanged(s);
    getStatus();
}

// An operator's command runs the machine even when it changes nothing, so that it always
// sends its requests: it is how a reader that stopped on its own is told to read again.
void ZOLPrivate::onRfidRequest(bool enable)
{
    State s = state;
    s.rfidRequested = enable;
    runStateMachine(s);
}

void ZOLPrivate::onQrRequest(bool enable)
{
    State s = state;
    s.qrRequested = enable;
    runStateMachine(s);
}

void ZOLPrivate::onLanguageChanged(const QString& language)
{
    config.set(QStringLiteral("zol/lcd_language"), language);
    passengerScreen.setLanguage(language);
    const QLocale locale(language);
    ZOL_INFO << "Locale changed : " << language;
    ZOL_INFO << "--- LOCALE ------------------------------------";
    ZOL_INFO << "Language    : " << QLocale::languageToString(locale.language());
    ZOL_INFO << "Script      : " << QLocale::scriptToString(locale.script());
    ZOL_INFO << "Country     : " << QLocale::countryToString(locale.country());
    ZOL_INFO << "BCP47 name  : " << locale.bcp47Name();
    ZOL_INFO << "Date format : " << locale.dateFormat(QLocale::ShortFormat);
    ZOL_INFO << "Currency    : " << locale.currencySymbol();
    ZOL_INFO << "Currency ex : " << locale.toCurrencyString(0);
    ZOL_INFO << "-----------------------------------------------";
}
