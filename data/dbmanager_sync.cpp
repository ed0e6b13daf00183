// The back-office side of DBManagerPrivate: the connector, the route and fare managers, the
// local customer and device-parameter stores with their timers, and the look-ups that the
// validators, the inspectors and the controller make in them.

#include "data/dbmanager_p.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <climits>

#include "data/FareManager.h"
#include "data/RouteManager.h"
#include "manager/serialnumber.h"

namespace {

const char* const kTag = "[DBManager] ";

const QString kCustomersFile = QStringLiteral("customers.sqlite");
const QString kDeviceParamsFile = QStringLiteral("deviceParams.sqlite");
const QString kHideNameParam = QStringLiteral("CARD_VALIDATION_HIDE_NAME");

// Only these characters of the back-office address reach a folder name; '/' separates the
// path's segments.
QString safeName(const QString& text, bool keepSlash)
{
    QString out = text;
    for (QChar& c : out) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
                           || u == '-' || u == '.' || (keepSlash && u == '/');
        if (!plain)
            c = QLatin1Char('_');
    }
    return out;
}

// A device parameter's text read as a flag: true unless empty, "0" or "false" in any case.
bool textFlag(const QString& value)
{
    return !(value.isEmpty() || value == QLatin1String("0")
             || value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
}

QString stars(const QString& text)
{
    return QString(text.size(), QLatin1Char('*'));
}

// Deleter of the stores: the last share may be dropped on the validation worker or a pool
// thread, while the store belongs to the main thread.
void deleteOnOwnThread(QObject* object)
{
    if (object->thread() == QThread::currentThread())
        delete object;
    else
        object->deleteLater();
}

QString serialNumber()
{
    return QString::fromStdString(getSerialNumber());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Set-up

QString DBManagerPrivate::storagePath(const QUrl& url)
{
    const QString root =
        QDir::cleanPath(QDir(mConfiguration.get(QStringLiteral("ferovo/storagePath")).toString()).absolutePath());
    // Anyone who can set the address must not be able to point the stores elsewhere: the
    // host and path are reduced to plain characters and must stay below the root.
    const QString host = safeName(url.host(QUrl::FullyDecoded).replace(QLatin1Char('.'), QLatin1Char('_')), false);
    const QString path = safeName(url.path(QUrl::FullyDecoded), true);
    const QString folder =
        QDir::cleanPath(QFileInfo(QStringLiteral("%1/%2/%3").arg(root, host, path)).absoluteFilePath());

    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!folder.startsWith(prefix) || folder.size() <= prefix.size()) {
        qCritical().noquote().nospace() << kTag << "ERROR: Storage path is not inside " << root
                                        << ". Back-office link not set up : " << folder;
        return QString();
    }

    if (!QFileInfo::exists(folder)) {
        qWarning().noquote().nospace() << kTag << "WARN: Storage path does not exist. Creating : " << folder;
        QDir().mkpath(folder);
    }
    return folder;
}

bool DBManagerPrivate::backOfficeAddress(QUrl& url, QString& folder)
{
    url = QUrl(mConfiguration.get(QStringLiteral("ferovo/url")).toString(), QUrl::TolerantMode);
    if (url.isEmpty())
        return false;
    folder = storagePath(url);
    return !folder.isEmpty();
}

void DBManagerPrivate::startStoreTimer(QTimer& timer, const QString& key)
{
    const QVariant value = mConfiguration.get(key);
    const double ms = value.toDouble() * 60000.0;
    if (!(ms >= 1.0)) {
        // A zero period would run the action on every pass of the event loop.
        qWarning().noquote().nospace() << kTag << "WARN: Invalid period in " << key << " : " << value.toString()
                                       << " minute(s). Timer not started.";
        timer.stop();
        return;
    }
    timer.start(int(std::min(ms, double(INT_MAX))));
}

void DBManagerPrivate::initDatabase()
{
    QUrl url;
    QString folder;
    if (!backOfficeAddress(url, folder))
        return;

    const QSharedPointer<DeviceParamsDB> params(new DeviceParamsDB(QDir(folder).filePath(kDeviceParamsFile), nullptr),
                                                deleteOnOwnThread);
    connect(params.data(), &DeviceParamsDB::changed, this, &DBManagerPrivate::onDeviceParamChanged);
    connect(params.data(), &DeviceParamsDB::removed, this, &DBManagerPrivate::onDeviceParamRemoved);
    QSharedPointer<DeviceParamsDB> oldParams;
    {
        // The worker may be copying the pointer for a look-up right now.
        QMutexLocker lock(&mStoresMutex);
        oldParams = mDeviceParamsDB;
        mDeviceParamsDB = params;
    }
    if (oldParams)
        oldParams->disconnect(this);
    connect(&mDeviceParamTimer, &QTimer::timeout, this, &DBManagerPrivate::syncDatabase, Qt::UniqueConnection);
    startStoreTimer(mDeviceParamTimer, QStringLiteral("ferovo/deviceParamSyncMin"));

    const QSharedPointer<CustomerDB> customers(new CustomerDB(QDir(folder).filePath(kCustomersFile), nullptr),
                                               deleteOnOwnThread);
    {
        // Swapped on the main thread while the worker may be copying it for a look-up.
        QMutexLocker lock(&mStoresMutex);
        mCustomerDB = customers;
    }
    connect(&mCleanupTimer, &QTimer::timeout, this, &DBManagerPrivate::cleanupDatabase, Qt::UniqueConnection);
    startStoreTimer(mCleanupTimer, QStringLiteral("ferovo/dbCleanupMins"));

    cleanupDatabase();
}

void DBManagerPrivate::initAfcConnection()
{
    QUrl url;
    QString folder;
    if (!backOfficeAddress(url, folder))
        return;

    mConnector.setUrl(url);
    mConnector.setStoragePath(folder);
    mConnector.setTimeout(mConfiguration.get(QStringLiteral("ferovo/reqTimeoutMsec")).toInt());
    mConnector.setApiKey(mConfiguration.get(QStringLiteral("ferovo/apiKey")).toString());

    // Replaced managers hear nothing more; the new ones connect when they start.
    disconnect(&mConnector, nullptr, nullptr, nullptr);
    connect(&mConnector, &ferovo::Connector::customerInfoReceived, this,
            &DBManagerPrivate::handleCustomerInfoReceived, Qt::DirectConnection);
    connect(&mConnector, &ferovo::Connector::deviceParamDeleted, this, &DBManagerPrivate::handleDeviceParamDeleted,
            Qt::DirectConnection);
    connect(&mConnector, &ferovo::Connector::deviceParamsReceived, this,
            &DBManagerPrivate::handleDeviceParamsReceived, Qt::DirectConnection);

    const QString serial = serialNumber();

    // Replaced managers stay alive for readers on other threads, but no longer synchronise:
    // their requests would go to the new address and their answers to the new managers.
    if (auto* old = mFareManager.load())
        old->stop();
    if (auto* old = mRouteManager.load())
        old->stop();

    auto* routes = new ferovo::RouteManager(mConnector, serial, folder, this);
    mRouteManager.store(routes);
    // A manager replaced before its start is never started: starting the current one from
    // every pending shot would start it twice.
    QTimer::singleShot(1000, this, [this, routes] {
        if (mRouteManager.load() == routes)
            routes->start(mConfiguration.get(QStringLiteral("ferovo/routeDataSyncMin")).toInt());
    });

    auto* fares = new ferovo::FareManager(mConnector, *routes, serial, folder, this);
    mFareManager.store(fares);
    QTimer::singleShot(2000, this, [this, fares] {
        if (mFareManager.load() == fares)
            fares->start(mConfiguration.get(QStringLiteral("ferovo/fareDataSyncMin")).toInt());
    });
}

QSharedPointer<CustomerDB> DBManagerPrivate::customerStore() const
{
    // The worker and the main thread copy what the main thread swaps: under the mutex.
    QMutexLocker lock(&mStoresMutex);
    return mCustomerDB;
}

QSharedPointer<DeviceParamsDB> DBManagerPrivate::deviceParamsStore() const
{
    // The worker and the main thread copy what the main thread swaps: under the mutex.
    QMutexLocker lock(&mStoresMutex);
    return mDeviceParamsDB;
}

void DBManagerPrivate::sendDeviceManagementInfo(const QJsonObject& info)
{
    mConnector.requestObuMgmtSave(info);
}

// ---------------------------------------------------------------------------------------------
// Timers and the connector's answers (main thread)

void DBManagerPrivate::syncDatabase()
{
    const QSharedPointer<DeviceParamsDB> store = deviceParamsStore();
    if (!store)
        return;
    // The stores' files that another process held locked are tried again from here on.
    store->retryLockedFile();
    if (const QSharedPointer<CustomerDB> customers = customerStore())
        customers->retryLockedFile();
    const QString serial = serialNumber();
    if (serial.isEmpty()) {
        qCritical().noquote().nospace() << kTag << "ERROR: Cannot sync database : No device serial number ("
                                        << QString::fromStdString(serialNumberFile()) << ")";
        return;
    }
    bool incremental = true;
    if (store->findAll().isEmpty()) {
        qWarning().noquote().nospace() << kTag
                                       << "WARN: Device Parameter Database is empty. Performing full sync with Ferovo.";
        incremental = false;
    }
    qInfo().noquote().nospace() << kTag << "Syncing device parameters with Ferovo.";
    mConnector.requestDeviceParams(serial, incremental);
}

void DBManagerPrivate::cleanupDatabase()
{
    const QSharedPointer<CustomerDB> store = customerStore();
    if (!store)
        return;
    const int days = mConfiguration.get(QStringLiteral("ferovo/dbKeepDays")).toInt();
    const QDateTime cutOff = QDateTime::currentDateTime().addDays(-days);
    qInfo().noquote().nospace() << kTag << "Cleaning database customer entries older than " << days << " day(s) : "
                                << cutOff.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    const int deleted = store->clean(cutOff);
    qInfo().noquote().nospace() << kTag << "Deleted " << deleted << " entry(s)";
}

void DBManagerPrivate::handleCustomerInfoReceived(ferovo::Customer::Ptr customer)
{
    const QSharedPointer<CustomerDB> store = customerStore();
    if (!store || !customer)
        return;
    qInfo().noquote().nospace() << kTag << "Customer info received, updating database :\n" << customer->toString();
    QElapsedTimer elapsed;
    elapsed.start();
    store->insert(customer);
    qInfo().noquote().nospace() << kTag << "Operation completed in " << elapsed.elapsed() << " msec(s)";
}

void DBManagerPrivate::handleDeviceParamsReceived(const QList<ferovo::KeyValue::Ptr>& params)
{
    const QSharedPointer<DeviceParamsDB> store = deviceParamsStore();
    if (!store)
        return;
    qInfo().noquote().nospace() << kTag << "Received Device Parameters from FErovo : " << params.size() << " item(s)";
    store->insertList(params);
}

void DBManagerPrivate::handleDeviceParamDeleted(int id, int carrierId)
{
    const QSharedPointer<DeviceParamsDB> store = deviceParamsStore();
    if (!store)
        return;
    qInfo().noquote().nospace()
        << kTag << QStringLiteral("Received Device Parameter deletion (carrierId=%1) : %2").arg(carrierId).arg(id);
    store->remove(id);
}

// ---------------------------------------------------------------------------------------------
// Look-ups (caller's thread: validation worker or main thread)

namespace {

// Whether a prefetched customer must come from the back office: unknown here, or without
// a photo on disk. Logs the reason.
bool needsFetching(const ferovo::Customer::Ptr& customer)
{
    if (!customer)
        qInfo().noquote().nospace() << kTag << "Customer not found in database. Fetching online.";
    else if (customer->image().isEmpty())
        qInfo().noquote().nospace() << kTag << "Customer image is empty. Fetching online.";
    else if (!QFileInfo::exists(customer->image()))
        qInfo().noquote().nospace() << kTag << "Customer image does not exist locally. Fetching online.";
    else
        return false;
    return true;
}

}  // namespace

void DBManagerPrivate::prefetchCustomer(int customerId)
{
    const QSharedPointer<CustomerDB> store = customerStore();
    if (!store)
        return;
    qInfo().noquote().nospace() << kTag << "Prefetching customer with id : " << customerId;
    // Sent from this thread; the answer is stored on the main thread.
    if (needsFetching(store->find(customerId)))
        mConnector.requestCustomerInfo(customerId);
}

void DBManagerPrivate::prefetchCustomer(const QString& cardId)
{
    const QSharedPointer<CustomerDB> store = customerStore();
    if (!store || cardId.isEmpty())
        return;
    qInfo().noquote().nospace() << kTag << "Prefetching customer assigned to cardId : " << cardId;
    // Sent from this thread; the answer is stored on the main thread.
    if (needsFetching(store->find(cardId)))
        mConnector.requestCustomerInfo(cardId);
}

QSharedPointer<ferovo::Customer> DBManagerPrivate::findCustomer(int customerId)
{
    const QSharedPointer<CustomerDB> store = customerStore();
    if (!store)
        return {};
    qInfo().noquote().nospace() << kTag << "Looking up customer with id : " << customerId;
    QElapsedTimer elapsed;
    elapsed.start();
    const ferovo::Customer::Ptr customer = store->find(customerId);
    if (!customer) {
        qInfo().noquote().nospace() << kTag << "Result : not found";
        return {};
    }
    qInfo().noquote().nospace() << kTag << "Result : "
                                << QStringLiteral("%1 / %2 / %3")
                                       .arg(QString::number(customer->id()), customer->uuid(), customer->type());
    qInfo().noquote().nospace() << kTag << "Operation completed in " << elapsed.elapsed() << " msec(s)";

    // Off the validation's path. The task holds its own share of the store: it may still run
    // when a re-initialisation has replaced the store or the hub is gone.
    QThreadPool::globalInstance()->start([store, customerId] {
        QElapsedTimer taken;
        taken.start();
        const QDateTime now = QDateTime::currentDateTime();
        qInfo().noquote().nospace() << kTag << "Updating last access time to : " << now.toString(Qt::TextDate);
        store->updateLastAccessTime(customerId, now);
        qInfo().noquote().nospace() << kTag << "Update completed in " << taken.elapsed() << " msec(s)";
    });

    const ferovo::KeyValue::Ptr hide = findDeviceParam(kHideNameParam);
    if (hide && textFlag(hide->value())) {
        qInfo().noquote().nospace() << kTag << "Hiding customer name due to Ferovo configuration";
        customer->setFirstname(stars(customer->firstname()));
        customer->setLastname(stars(customer->lastname()));
    }
    return customer;
}

bool DBManagerPrivate::hasDeviceParams() const
{
    const QSharedPointer<DeviceParamsDB> store = deviceParamsStore();
    return store && !store->findAll().isEmpty();
}

QSharedPointer<ferovo::KeyValue> DBManagerPrivate::findDeviceParam(const QString& key)
{
    const QSharedPointer<DeviceParamsDB> store = deviceParamsStore();
    if (!store)
        return {};
    qInfo().noquote().nospace() << kTag << "Looking up device parameter with key : " << key;
    QElapsedTimer elapsed;
    elapsed.start();
    const ferovo::KeyValue::Ptr param = store->find(key);
    if (!param) {
        qInfo().noquote().nospace() << kTag << "Result : not found";
        return {};
    }
    qInfo().noquote().nospace() << kTag << "Result : " << param->toString();
    qInfo().noquote().nospace() << kTag << "Operation completed in " << elapsed.elapsed() << " msec(s)";
    return param;
}
