#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

#include "ferovo/Axis.h"
#include "ferovo/AxisStop.h"
#include "ferovo/BaseFare.h"
#include "ferovo/Customer.h"
#include "ferovo/FareProduct.h"
#include "ferovo/FareProductLinks.h"
#include "ferovo/KeyValue.h"
#include "ferovo/PassengerType.h"
#include "ferovo/PaymentChannel.h"
#include "ferovo/PaymentMethod.h"
#include "ferovo/Stop.h"
#include "ferovo/StopGroup.h"
#include "ferovo/StopGroupStops.h"
#include "ferovo/TicketMaterial.h"

class QNetworkAccessManager;

namespace ferovo {

// Goes along with one back-office request: a child of its network reply, so it
// lives and dies with the reply and belongs to the thread that posted it.
class RequestContext : public QObject
{
    Q_OBJECT
public:
    RequestContext(const QJsonObject& body, int redirects, QObject* parent);

    QJsonObject body;        // what was sent; a redirect sends it again
    QElapsedTimer elapsed;   // started when the request went out
    int lastPercent = 0;     // last download percentage logged
    int redirects = 0;       // redirects followed before this request
};

// The unit's client of the back office: JSON bodies by POST to three endpoints
// below one base URL. Requests may be posted from any thread that runs an event
// loop (each thread posts through its own QNetworkAccessManager); every answer
// is parsed, and every signal emitted, on the connector's own thread.
class Connector : public QObject
{
    Q_OBJECT
public:
    // Redirects followed in a row before a request is given up.
    static constexpr int MaxRedirects = 5;

    explicit Connector(QObject* parent = nullptr);
    ~Connector() override;

    // A request already under way keeps what it was sent with.
    void setUrl(const QUrl& url);
    void setStoragePath(const QString& path);
    void setTimeout(int msec);
    void setApiKey(const QString& key);

    QUrl url() const;
    QString storagePath() const;
    int timeout() const;

    // An endpoint path below the base URL's path, e.g. "web/api/sync_bo" below
    // "http://host/api" gives "http://host/api/web/api/sync_bo".
    QUrl createUrl(const QString& path) const;

    // "lastSyncDate" of ".sync": the date of the last answer that carried device
    // parameters, "01/01/1970 00:00:00" when there is none.
    QString lastSyncDate() const;
    void setLastSyncDate(const QString& date);

    // One key of the state file ".sync" in `storagePath`, shared with the route
    // and fare managers, which write theirs from the thread pool: every access
    // goes through one process-wide lock and a write keeps the other keys.
    static QString readSyncState(const QString& storagePath, const QString& key,
                                 const QString& fallback);
    static bool writeSyncState(const QString& storagePath, const QString& key,
                               const QString& value);

public slots:
    void requestCustomerInfo(int customerId);
    void requestCustomerInfo(const QString& cardId);
    void requestRouteData(const QString& deviceUuid, const QDateTime& lastSyncDate = QDateTime());
    void requestFareData(const QString& deviceUuid, const QDateTime& lastSyncDate = QDateTime());
    void requestDeviceParams(const QString& deviceUuid, bool incremental = true);
    void requestObuMgmtSave(const QJsonObject& data);

signals:
    void customerInfoReceived(ferovo::Customer::Ptr customer);
    void deviceParamsReceived(const QList<ferovo::KeyValue::Ptr>& params);
    void deviceParamDeleted(int id, int carrierId);
    void downloadProgress(const QUrl& url, int percent);
    void ticketMaterialsReceived(const QList<ferovo::TicketMaterial::Ptr>& list);
    void passengerTypesReceived(const ferovo::PassengerType::List& list);
    void paymentMethodsReceived(const QList<ferovo::PaymentMethod::Ptr>& list);
    void paymentChannelsReceived(const QList<ferovo::PaymentChannel::Ptr>& list);
    void baseFaresReceived(const QList<ferovo::BaseFare::Ptr>& list);
    void fareProductsReceived(const QList<ferovo::FareProduct2::Ptr>& list);
    void fareProductBaseFaresReceived(const ferovo::FareProductBaseFare::List& list);
    void fareProductPassengerTypesReceived(const ferovo::FareProductPassengerType::List& list);
    void fareProductTicketMaterialsReceived(const ferovo::FareProductTicketMaterial::List& list);
    void fareProductPaymentMethodsReceived(const ferovo::FareProductPaymentMethod::List& map);
    void fareProductPaymentChannelsReceived(const ferovo::FareProductPaymentChannel::List& map);
    void stopsReceived(const ferovo::Stop2::List& map);
    void stopGroupsReceived(const ferovo::StopGroup2::List& map);
    void stopGroupStopsReceived(const ferovo::StopGroupStops::List& map);
    void axisStopsReceived(const ferovo::AxisStop::List& map);
    void axisReceived(const ferovo::Axis::List& map);
    void onSyncEnd(const QDateTime& syncDate);

private:
    // What the posting thread hands over when a reply has finished.
    struct Answer
    {
        QUrl url;
        bool failed = false;
        QString errorText;
        QUrl redirectTarget;
        QByteArray body;
        QJsonObject request;
        qint64 elapsedMs = 0;
        int redirects = 0;
    };
    struct Link;

    void sync(const QList<int>& tables, const QString& deviceUuid, const QJsonValue& lastSyncDate);
    void post(const QUrl& url, const QJsonObject& body, int redirects = 0);
    QNetworkAccessManager* threadManager();

    void onFinished(const Answer& answer);
    void followRedirect(const Answer& answer);
    void parseCustomerInfo(const QJsonObject& answer, const QJsonObject& request);
    QString saveCustomerImage(QJsonObject& customer);
    static QString detectImageFormat(const QByteArray& data);
    void parseSyncBoResponse(const QJsonObject& answer);
    void parseObuMgmtResponse(const QJsonObject& answer);

    // Set on the main thread, read by posts from the validator worker too.
    mutable QMutex mMutex;
    QUrl mUrl;
    QString mStoragePath;
    QString mApiKey;
    int mTimeout = 30000;

    const quint64 mId;              // key of this connector's managers in each thread
    std::shared_ptr<Link> mLink;    // lets replies of other threads find us while we live
};

}  // namespace ferovo
