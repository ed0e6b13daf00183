#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

#include "data/Connector.h"
#include "data/CustomerDB.h"
#include "data/Device.h"
#include "data/DeviceParamsDB.h"
#include "data/EMVticketResp.h"
#include "data/Employee.h"
#include "data/SCBlacklistEntry.h"
#include "ferovo/KeyValue.h"
#include "ferovo/trip/route.h"
#include "manager/configuration.h"
#include "qr/qrticket.h"

namespace manager {
class MqttClient;
}

namespace ferovo {
class RouteManager;
class FareManager;
}

// The unit's client of the fare database service on the OBU broker: requests with their
// answers, the blocking look-ups that wait for them, the service's info, status and
// configuration documents, and the sales UI's traffic with the service that the unit
// overhears. Lives on the main thread; only the blocking operations and device() are
// called from the validation worker as well.
class DBManagerPrivate : public QObject
{
    Q_OBJECT
public:
    // The service's state: 0 while it is down or unknown, else 1 + its own "state" 0 or 1,
    // 3 for any other "state".
    enum State : int {
        Down = 0,
        UpState0 = 1,
        UpState1 = 2,
        UpOther = 3,
    };

    struct Info {
        QString serviceVersion;
        QString databaseSchema;
        QString databaseVersion;
    };

    // "error"."id" of an answer; 0 is success.
    using DBerror = int;

    DBManagerPrivate(manager::MqttClient* client, QObject* parent);
    ~DBManagerPrivate() override;

    Info info() const { return mInfo; }
    // Main thread and validation worker.
    Device::Ptr device() const;
    QString serviceStatus() const;
    static State mapState(int state, bool service);

    void setRoute(QSharedPointer<ferovo::Route> route) { mRoute = std::move(route); }
    QSharedPointer<ferovo::Route> route() const { return mRoute; }

    // Blocking: each posts its request to the main thread and waits in the calling thread
    // for at most "db/timeout_ms"; null on time-out.
    qrticket_ptr findQRTicket(const QString& ticketId);
    SCBlacklistEntry::Ptr findSCTicket(const QString& uid);
    Employee::Ptr login(const QString& cardId);
    EMVticketResp::Ptr issueEMVTickets(const QJsonArray& tickets);
    EMVticketResp::Ptr storeEMVticketsData(const QJsonArray& tickets);
    EMVticketResp::Ptr storeEMVResults(const QJsonArray& tickets);

    // ---- Back-office link, local stores and look-ups --------------------------------------
    // The look-ups run on their caller's thread: the validation worker or the main thread.
    void prefetchCustomer(int customerId);
    void prefetchCustomer(const QString& cardId);
    QSharedPointer<ferovo::Customer> findCustomer(int customerId);
    QSharedPointer<ferovo::KeyValue> findDeviceParam(const QString& key);
    // A local device-parameter store exists and holds at least one parameter.
    bool hasDeviceParams() const;
    // Null until the back-office link is set up; a manager handed out stays alive until the
    // end of the process, also when a re-initialisation replaces it.
    // Loaded on the worker and the main thread, stored by the main thread: atomics.
    ferovo::RouteManager* routeData() const { return mRouteManager.load(); }
    ferovo::FareManager* fareData() const { return mFareManager.load(); }
    void sendDeviceManagementInfo(const QJsonObject& info);
    // The data folder of a back-office address below "ferovo/storagePath", created when
    // missing; empty when the address would lead outside of it.
    QString storagePath(const QUrl& url);

signals:
    void onInfoChanged(const DBManagerPrivate::Info& info);
    void onStateChanged(DBManagerPrivate::State state);
    void onDeviceChanged(Device::Ptr device);
    void onFindQRTicketResponse(qrticket_ptr ticket);
    void onFindSCTicketResponse(SCBlacklistEntry::Ptr entry);
    void onIssueEMVTicketsResponse(EMVticketResp::Ptr);
    void onStoreEMVTicketsResponse(EMVticketResp::Ptr);
    void onStoreEMVresultResponse(EMVticketResp::Ptr);
    void onLoginResponse(Employee::Ptr employee);
    void onDeviceParamChanged(ferovo::KeyValue::Ptr param);
    void onDeviceParamRemoved(ferovo::KeyValue::Ptr param);
    void onLanguageChanged(const QString& language);
    void onPaperTicketIssuingStarted();
    void onPaperTicketIssuingEnded(const int& errorCode);
    void onMultipleTicketsIssuingStarted();
    void onMultipleTicketsIssuingEnded(const int& errorCode);

    // Every answer to one of the unit's own requests, with the id it answers, for the
    // blocking operations; `answer` holds the record that the public signal carried.
    void requestAnswered(int requestId, const QString& method, const QVariant& answer);

public slots:
    void findQRTicketAsync(const QString& ticketId);
    void findSCTicketAsync(const QString& cardId);
    void issueEMVTicketsAsync(const QJsonArray& tickets);
    void storeEMVTicketsAsync(const QJsonArray& tickets);
    void storeEMVResultAsync(const QJsonArray& tickets);
    void loginCardAsync(const QString& cardId);
    void blockCard(const QString& uid, SCBlacklistEntry::BlockReason reason);

private slots:
    void handleMQTTMessage(const QByteArray& data, const QByteArray& topic);

private:
    void subscribeFromConf(const QString& key);
    int publishRequest(const QString& method, const QList<QVariant>& params);

    // The requests behind the slots; each returns the id it sent, or data::NoRequest when
    // it answered at once.
    int requestLookup(const QString& method, const QString& paramName, const QString& value);
    int requestFindQRTicket(const QString& ticketId);
    int requestFindSCTicket(const QString& uid);
    int requestLoginCard(const QString& cardId);
    int requestEMV(const QString& method, const char* logLine, const QJsonArray& tickets);

    // Waits for the answer to what `request` sends; logs the time it took.
    template <class Result>
    Result waitFor(const QString& method, std::function<int()> request);
    int timeoutMs() const;

    void handleInfoMessage(const QJsonDocument& doc);
    void handleStatusMessage(const QJsonDocument& doc);
    void handleConfigMessage(const QJsonDocument& doc);
    void handleResponseMessage(const QJsonDocument& doc, const QByteArray& topic);
    void handleIssueTicketRequest(const QJsonDocument& doc, const QByteArray& topic);
    void handleRequestMessage(const QJsonDocument& doc, const QByteArray& topic);

    // Answers to the unit's own requests; `requestId` is the last segment of the topic.
    void handleFindQRTicketResponse(const QJsonDocument& doc, int requestId);
    void handleFindSCTicketResponse(const QJsonDocument& doc, int requestId);
    void handleLoginCardResponse(const QJsonDocument& doc, int requestId);
    void handleIssueEMVTicketsResponse(const QJsonDocument& doc, int requestId);
    void handleStoreEMVTicketsResponse(const QJsonDocument& doc, int requestId);
    void handleStoreEMVresultResponse(const QJsonDocument& doc, int requestId);
    // The sales UI's answers, overheard.
    void handleSetCurrentLanguageResponse(const QJsonDocument& doc);
    void handleIssueSingleTicketResponse(const QJsonDocument& doc);
    void handleIssueMultipleTicketsResponse(const QJsonDocument& doc);

    static QString calculateServiceStatus(bool service, bool stateKnown);

    // ---- Back-office link and local stores --------------------------------------------------
    void initDatabase();
    void initAfcConnection();
    void syncDatabase();
    void cleanupDatabase();
    void handleCustomerInfoReceived(ferovo::Customer::Ptr customer);
    void handleDeviceParamsReceived(const QList<ferovo::KeyValue::Ptr>& params);
    void handleDeviceParamDeleted(int id, int carrierId);
    // Shares of the current stores, safe on any thread.
    QSharedPointer<CustomerDB> customerStore() const;
    QSharedPointer<DeviceParamsDB> deviceParamsStore() const;
    // "ferovo/url" as an address, and its data folder; false when there is nothing to set up.
    bool backOfficeAddress(QUrl& url, QString& folder);
    // Starts a repeating store timer with the period in minutes read from `key` (fractions
    // allowed); a period under a millisecond leaves it stopped.
    void startStoreTimer(QTimer& timer, const QString& key);

    // ---- Master-data queries of the sales UI ("db/mock_dbman") ------------------------------
    void handleGetRoutesRequest(qint32 id, const QString& src, const QString& method, const QJsonArray& params);
    void handleGetFareProductsRequest(qint32 id, const QString& src, const QString& method,
                                      const QJsonArray& params);
    void handleGetStopGroupsRequest(qint32 id, const QString& src, const QString& method,
                                    const QJsonArray& params);
    void publishResponseOk(qint32 id, const QString& src, const QString& method, const QJsonArray& entries,
                           const QJsonObject& extra);
    void publishResponseError(qint32 id, const QString& src, const QString& method, qint32 errorCode,
                              const QString& errorText);
    void publishResponse(qint32 id, const QString& src, const QJsonObject& answer);

    Configuration mConfiguration{nullptr};
    manager::MqttClient* mClient = nullptr;
    qint32 mRequestCounter = 0;
    State mState = Down;
    bool mServiceUp = false;
    Info mInfo;
    // Replaced on the main thread, copied on the worker: only through std::atomic_load/store.
    Device::Ptr mDevice;
    QString mCurrentLanguage = QStringLiteral("none");
    QSharedPointer<ferovo::Route> mRoute;

    // ---- Back-office link and local stores --------------------------------------------------
    ferovo::Connector mConnector;
    // Replaced on the main thread by a re-initialisation while the worker looks customers and
    // device parameters up: both only through customerStore()/deviceParamsStore().
    mutable QMutex mStoresMutex;
    QSharedPointer<CustomerDB> mCustomerDB;
    QSharedPointer<DeviceParamsDB> mDeviceParamsDB;
    QTimer mCleanupTimer;
    QTimer mDeviceParamTimer;
    // QObject children of this object, never deleted before it: the worker may still hold one
    // that a re-initialisation has replaced.
    std::atomic<ferovo::RouteManager*> mRouteManager{nullptr};
    std::atomic<ferovo::FareManager*> mFareManager{nullptr};
};

Q_DECLARE_METATYPE(DBManagerPrivate::Info)
Q_DECLARE_METATYPE(DBManagerPrivate::State)
