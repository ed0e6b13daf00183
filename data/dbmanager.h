#pragma once

#include <QJsonArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "data/dbmanager_p.h"

namespace manager {
class MqttClient;
}

// The one object through which the rest of the unit reaches the data services. Every
// operation forwards to DBManagerPrivate and every signal of it comes out here under the
// same name; the facade keeps no state of its own.
class DBManager : public QObject
{
    Q_OBJECT
public:
    // Default settings of this component, merged by every Configuration.
    static const QVariantMap Defaults;
    // Read without a default and never written into a new settings file, as only an operator
    // sets it: the topic on which a card found blocked is reported; without it, none is.
    static const QString PubScBlockKey;
    // With Defaults, the keys this component reads.
    static const QStringList OptionalKeys;

    DBManager(manager::MqttClient* client, QObject* parent);
    ~DBManager() override;

    DBManagerPrivate::Info info() const;
    // Also called from the validation worker.
    Device::Ptr device() const;
    QString serviceStatus() const;

    // Blocking, at most "db/timeout_ms", from the main thread or the validation worker.
    std::shared_ptr<QrTicket> findQRTicket(const QString& ticketId);
    SCBlacklistEntry::Ptr findSCTicket(const QString& uid);
    EMVticketResp::Ptr issueEMVTickets(const QJsonArray& tickets);
    EMVticketResp::Ptr storeEMVticketsData(const QJsonArray& tickets);
    EMVticketResp::Ptr storeEMVResults(const QJsonArray& tickets);
    Employee::Ptr login(const QString& cardId);

    void setRoute(QSharedPointer<ferovo::Route> route);
    QSharedPointer<ferovo::Route> route() const;

    // Back office and local stores. The look-ups run on the caller's thread (the validation
    // worker or the main thread); with the back-office link off they find nothing.
    void prefetchCustomer(int customerId);
    void prefetchCustomer(const QString& cardId);
    QSharedPointer<ferovo::Customer> findCustomer(int customerId);
    QSharedPointer<ferovo::KeyValue> findDeviceParam(const QString& key);
    // Whether device parameters are known here at all: false while the back-office link
    // is off, before the first synchronisation and when the store cannot be read.
    bool hasDeviceParams() const;
    ferovo::RouteManager* routeData();
    ferovo::FareManager* fareData();
    void sendDeviceManagementInfo(const QJsonObject& info);

signals:
    void onInfoChanged(const DBManagerPrivate::Info& info);
    void onStateChanged(DBManagerPrivate::State state);
    void onDeviceChanged(Device::Ptr device);
    void onFindQRTicketResponse(std::shared_ptr<QrTicket> ticket);
    void onFindSCTicketResponse(SCBlacklistEntry::Ptr entry);
    void onIssueEMVTicketsResponse(EMVticketResp::Ptr);
    void onStoreEMVTicketsResponse(EMVticketResp::Ptr);
    void onStoreEMVresultResponse(EMVticketResp::Ptr);
    void onLoginResponse(Employee::Ptr employee);
    void onDeviceParamChanged(QSharedPointer<ferovo::KeyValue> param);
    void onDeviceParamRemoved(QSharedPointer<ferovo::KeyValue> param);
    void onLanguageChanged(const QString& language);
    void onPaperTicketIssuingStarted();
    void onPaperTicketIssuingEnded(const int& errorCode);
    void onMultipleTicketsIssuingStarted();
    void onMultipleTicketsIssuingEnded(const int& errorCode);

public slots:
    void findQRTicketAsync(const QString& ticketId);
    void findSCTicketAsync(const QString& uid);
    void issueEMVTicketsAsync(const QJsonArray& tickets);
    void storeEMVTicketsAsync(const QJsonArray& tickets);
    void storeEMVResultAsync(const QJsonArray& tickets);
    void loginAsync(const QString& cardId);
    void blockCard(const QString& uid, SCBlacklistEntry::BlockReason reason);

private:
    DBManagerPrivate* d;
};
