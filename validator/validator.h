#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <QVariantMap>

#include <functional>

#include "ferovo/trip/route.h"
#include "ferovo/trip/route_progress.h"
#include "validator/Basket.h"
#include "validator/validatorresult.h"

namespace manager {
class MqttClient;
}
class DBManager;
class ValidatorPrivate;

// The validation core as the controller sees it: card-reader and QR-scanner events go in,
// validation results come out. The transactions run on a worker thread of their own, so a
// database-service wait of several hundred milliseconds never holds up the main thread.
// Every call on this facade is made on the main thread.
class Validator : public QObject
{
    Q_OBJECT
public:
    // Default settings of this component, merged by every Configuration.
    static const QVariantMap Defaults;

    // `basket` (and any later one given to setBasket) must not be empty: every card clones it.
    // Ends the process through a fatal log line when the ticket table can be neither opened
    // nor created.
    Validator(manager::MqttClient* client, DBManager& db, Basket::Ptr basket, QObject* parent = nullptr);
    // Stops the worker (a transaction in flight ends early) before the private part goes.
    ~Validator() override;

    // Drops, not defers, every event of the card reader while blocked; the scanner goes on.
    void blockRfidSignals(bool block);
    // Drops, not defers, every scan while blocked: nothing of it is validated or reported.
    void blockScans(bool block);
    QString qrServiceStatus() const;
    QString rfidServiceStatus() const;
    // Whether switching the reader (the scanner) to `on` has work to do: it is believed to be
    // in the other state, no switch waits for its answer and no pause after a refused one runs.
    bool rfidNeedsSwitching(bool on) const;
    bool qrNeedsSwitching(bool on) const;
    // Whether a switch of the reader (the scanner) to `on` may be asked for now: none waits
    // for its answer and no pause after a refused one runs.
    bool rfidMaySwitch(bool on) const;
    bool qrMaySwitch(bool on) const;
    // Something new is wanted of the reader (the scanner): the pause after a refused switch
    // is over.
    void renewRfidSwitching();
    void renewQrSwitching();

signals:
    // "qr", "qrEnabled", "rfid", "rfidEnabled" after every status document of either service.
    void status(const QVariantMap& status);
    void scannedTicket(const ValidatorResult& res);
    void cardTransactionStarted();
    void cardTransactionError();
    void emvValidationProgress();
    void validatedCard(const ValidatorResult& res);
    void validatedEMVcard(const ValidatorResult& res);
    void receivedRfidInfo(const QVariantMap& info);
    // The reader or the scanner refused a switch (or left it unanswered) and its pause has
    // ended: the needsSwitching answers may have changed. Main thread.
    void readerSwitchDue();
    void receivedQrInfo(const QVariantMap& info);
    void receivedRfidStatus(const QVariantMap& status);
    void receivedQrStatus(const QVariantMap& status);
    void foundEmployeeCard(const QString& Uid, uint employee);

public slots:
    void setRfid(bool enabled);
    void setBarcode(bool enabled);
    void setBasket(Basket::Ptr newBasket);
    void routeStarted(const ferovo::Route& route);
    void routeEnded();
    void routeProgress(const ferovo::RouteProgress& progress);
    void remotelyValidatedTicket(const QVariantMap& ticket);
    void onFoundEmployeeCard(const QString& uid, uint employeeId);

private:
    // Tests reach the private part through it (its timer, its slots by name).
    friend class ValidatorTestAccess;

    // Posts a change of the worker's state to the worker.
    void toWorker(std::function<void(ValidatorPrivate*)> change);

    ValidatorPrivate* d;
    QThread workerThread;
};
