#pragma once

#include <QAtomicInt>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <memory>

#include "cards/rfidcardfactory.h"
#include "ferovo/trip/route.h"
#include "ferovo/trip/route_progress.h"
#include "manager/configuration.h"
#include "peers/qrmanager.h"
#include "peers/rfidmanager.h"
#include "qr/qrticketfactory.h"
#include "qr/qrvalidatorfactory.h"
#include "validator/Basket.h"
#include "validator/rfidvalidatorfactory.h"
#include "validator/ticketdb.h"
#include "validator/validatorresult.h"

namespace manager {
class MqttClient;
}
class DBManager;
class QrValidator;
class RfidValidator;

// The validation core's state and transactions. Lives on the worker thread of Validator;
// the reader and scanner clients, the clean-up timer and the ticket table stay on the main
// thread (no parent, so the move leaves them there) and reach it through queued calls.
class ValidatorPrivate : public QObject
{
    Q_OBJECT
public:
    ValidatorPrivate(manager::MqttClient* client, DBManager& db, Basket::Ptr basket);
    ~ValidatorPrivate() override;

    // Main thread, before the move to the worker.
    void initDb();
    // Main thread: they act on the reader and scanner clients only.
    void blockRfidSignals(bool block);
    void blockScans(bool block);
    QString qrServiceStatus() const;
    QString rfidServiceStatus() const;
    bool rfidNeedsSwitching(bool on) const;
    bool qrNeedsSwitching(bool on) const;

    bool isCardSupported(const QString& templateName) const;
    void storeEMVResults(std::shared_ptr<Basket> basket, int errorCode);

    // How long and how many VaxoDOR images are kept for a restore.
    static constexpr qint64 RestoreKeepMs = 10 * 60 * 1000;
    static constexpr int RestoreMaxEntries = 1000;
    // Remotely validated tickets that come together are stored together, at most this many.
    static constexpr int TicketBatchMaxRows = 64;

signals:
    void statusChanged(const QVariantMap& status);
    void scannedTicket(const ValidatorResult& res);
    void cardTransactionStarted();
    void cardTransactionError();
    void emvValidationProgress();
    void validatedCard(const ValidatorResult& res);
    void validatedEMVcard(const ValidatorResult& res);
    void receivedRfidInfo(const QVariantMap& info);
    void receivedQrInfo(const QVariantMap& info);
    void receivedQrStatus(const QVariantMap& status);
    void receivedRfidStatus(const QVariantMap& status);
    void foundEmployeeCard(const QString& Uid, uint employee);

public slots:
    // Main thread (the reader and scanner clients live there).
    void setRfid(bool enabled);
    void setBarcode(bool enabled);
    // Worker thread: the facade posts them in the order it receives them.
    void setBasket(Basket::Ptr newBasket);
    void routeStarted(const ferovo::Route& route);
    void routeEnded();
    void routeProgress(const ferovo::RouteProgress& progress);
    void remotelyValidatedTicket(const QVariantMap& report);

private slots:
    // All of these run on the worker thread.
    void onCleanTimer();
    void onQrStatus(const QVariantMap& qrStatus);
    void onQrError(const QString& e);
    void onTicketScanned(const QString& serialized);
    void onRfidStatus(const QVariantMap& status);
    void onRfidInfo(const QVariantMap& info);
    void onQrInfo(const QVariantMap& info);
    void onRfidError(const QVariantMap& rfidError);
    void onCardFound(const QVariantMap& card);
    void onCardRead(const QVariantMap& card);
    void onCardAutoread(const QVariantMap& card);
    // The reply to write request `requestId`.
    void onCardWritten(int requestId, const QVariantMap& card);
    void onCardWriteRequested(int requestId, const QVariantMap& card);
    void onFoundEmployeeCard(const QString& Uid, uint employee);

private:
    friend class ValidatorTestAccess;

    // A write request of one transaction, with what its reply needs: the transaction's own
    // validator, basket and result, whatever later cards have put in the members since.
    struct PendingWrite
    {
        QVariantMap image;
        QString uid;
        QString templateName;
        int requestId = -1;  // -1 until the reader client numbered it
        std::shared_ptr<RfidValidator> validator;
        std::shared_ptr<Basket> basket;
        ValidatorResult result;
    };

    // A VaxoDOR image sent for writing, kept to repair the card if that write breaks it.
    struct RestoreEntry
    {
        QVariantMap image;
        ValidatorResult result;
        QElapsedTimer age;
        quint64 order = 0;
    };

    // Main thread: a ticket text from the scanner client, handed to the worker.
    void acceptScan(const QString& serialized);
    // Main thread: has the scanner client drop scans while they are blocked or one is on its way.
    void updateScanHold();
    // Worker: checks a remote ticket report and keeps its row to be stored.
    void keepRemoteTicket(const QVariantMap& report);
    void handleCardImage(const QVariantMap& card);
    void requestWrite(PendingWrite write);
    void reportWritten(const PendingWrite& write, const QVariantMap& card);
    void reportWriteFailed(const PendingWrite& write, const QVariantMap& card);
    void cacheForRestore(const QString& uid, const QVariantMap& image, const ValidatorResult& result);
    void dropExpiredRestoreEntries();
    qint64 msSince(const QDateTime& start) const;

public:
    // Members in the order they are built.
    Configuration configuration;
    DBManager& dbManager;
    QRManager qrManager;
    QTimer cleanTimer;
    QrTicketFactory qrTicketFactory;
    RfidCardFactory rfidCardFactory;
    RfidManager rfidManager;
    RfidValidatorFactory rfidValidatorFactory;
    QrValidatorFactory qrValidatorFactory;
    // The last scan's validator, a child of this object.
    QrValidator* qrValidator = nullptr;
    // Set up on the main thread before the worker starts, then used on the worker; each
    // thread has a connection of its own to the file.
    TicketDb ticketDb;
    // Main thread and worker meet here: remote ticket reports posted to the worker and not
    // yet taken by it. While one waits, the rows kept so far wait for it.
    QAtomicInt queuedRemoteTickets;
    // Replaced whole, never changed in place: a transaction keeps the route it started with.
    std::shared_ptr<ferovo::Route> activeRoute;
    std::shared_ptr<Basket> sharedBasket;
    std::shared_ptr<Basket> workingBasket;
    QVariantMap statusFlags;
    // Only durations are taken from these: held in UTC, which needs no look at the time zone.
    QDateTime cardFoundTime;
    QDateTime readStartTime;
    QDateTime cardParsedTime;
    QDateTime scanStartTime;
    QDateTime scanParsedTime;
    QMap<QString, RestoreEntry> restoreCache;
    std::shared_ptr<RfidValidator> cardValidator;

private:
    QList<PendingWrite> mPendingWrites;
    quint64 mRestoreOrder = 0;
    // QR validators inside validate(): a scan handled during one's database look-up may
    // replace it, but only its own transaction may delete it.
    QSet<QrValidator*> mRunningQrValidators;
    // Main thread only (the scanner client's thread), though this object lives on the worker:
    // scans are dropped while blocked, and while one handed to the worker has not yet had its
    // result delivered back on the main thread (updateScanHold).
    bool mScansBlocked = false;
    bool mScanBusy = false;
};
