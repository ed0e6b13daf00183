/*
 * Keeps the back office's fare master data in memory and in "fares.db". The constructor opens the
 * file and creates its eleven tables; start then loads them, links the records together, connects
 * the connector's per-table signals and begins the periodic synchronisation. During a sync each
 * table that arrives replaces its in-memory copy and raises mChanged. At the end of the sync a
 * changed set is linked again, announced and saved in the background from a snapshot. The main
 * thread replaces tables under mTablesLock's write side, while the look-ups read under its read
 * side or from a snapshot, so they can run on other threads.
 */
#include "data/FareManager.h"

#include "data/Connector.h"
#include "data/LocalStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QReadLocker>
#include <QWriteLocker>
#include <QtDebug>

namespace ferovo {

namespace {

// Prefix of every log line written here, also handed to the database and to mSync.
const QString kTag = QStringLiteral("[ferovo::FareManager] ");
const QString kDbFile = QStringLiteral("fares.db");
// Key under which mSync keeps the date of the last successful sync.
const QString kSyncKey = QStringLiteral("faresLastSyncDate");
// Formats a duration for the log, e.g. 42 gives "42 msec(s)".
QString msecs(qint64 ms)
{
    return QString::number(ms) + QStringLiteral(" msec(s)");
}

// The records that `links` tie to one fare product, in link order; links to
// records that are not held add nothing.
template <class Record, class Link>
QList<QSharedPointer<Record>> linkedRecords(const QList<QSharedPointer<Link>> &links,
                                            const QMap<int, QSharedPointer<Record>> &table,
                                            int (Link::*recordId)() const)
{
    QList<QSharedPointer<Record>> result;
    for (const QSharedPointer<Link> &link : links) {
        // QMap::value yields a null pointer for an id the table lacks, and the check drops it;
        // links to ids 3, 9, 5 with 9 not held give the records 3 and 5.
        const QSharedPointer<Record> record = table.value((link.data()->*recordId)());
        if (record)
            result.append(record);
    }
    return result;
}

// One pass over every link, keeping the product's links in their order; the single-product
// look-ups use this, while associate groups all links at once with linksByProduct.
template <class Link>
QList<QSharedPointer<Link>> linksOf(const QList<QSharedPointer<Link>> &links, int fareProductId)
{
    QList<QSharedPointer<Link>> result;
    for (const QSharedPointer<Link> &link : links) {
        if (link->fareProductId() == fareProductId)
            result.append(link);
    }
    return result;
}

// The links grouped by fare product, each group in link order: association
// resolves thousands of products and a scan of the links per product would
// cost seconds.
template <class Link>
QHash<int, QList<QSharedPointer<Link>>> linksByProduct(const QList<QSharedPointer<Link>> &links)
{
    // operator[] creates an empty list the first time a product id is seen, so each product's
    // links are appended in the order they appear.
    QHash<int, QList<QSharedPointer<Link>>> result;
    for (const QSharedPointer<Link> &link : links)
        result[link->fareProductId()].append(link);
    return result;
}

// A zone fare matches only its exact ordered pair, so a fare from 4 to 7 does not match a journey
// from 7 to 4. A city-zone fare matches when the origin alone is among its stop groups, whatever
// the destination.
bool matchesJourney(const FareProduct2 &product, int fromStopGroupId, int toStopGroupId)
{
    for (const BaseFare::Ptr &baseFare : product.baseFares()) {
        if (baseFare->isZoneFare()) {
            if (baseFare->stopGroupFromId() == fromStopGroupId && baseFare->stopGroupToId() == toStopGroupId)
                return true;
        } else if (baseFare->isCityZoneFare()) {
            if (baseFare->cityZoneFareStopGroupIds().contains(fromStopGroupId))
                return true;
        }
    }
    return false;
}

// Uses the product's English name.
QString productLine(const FareProduct2::Ptr &product)
{
    return kTag + QStringLiteral("  - [%1] %2").arg(QString::number(product->id()),
                                                     product->multiLang(QStringLiteral("en")));
}

}  // namespace

// mSync gets the tag, the key of the sync date, the storage directory and the two messages it logs
// around a save. Nothing is loaded until start.
FareManager::FareManager(Connector &connector, RouteManager &routeManager, const QString &deviceUuid,
                         const QString &storagePath, QObject *parent)
    : QObject(parent),
      mConnector(connector),
      mRouteManager(routeManager),
      mStoragePath(storagePath),
      mDeviceUuid(deviceUuid),
      mSync(kTag, kSyncKey, storagePath, QStringLiteral("Saving Fare Data to database"),
            QStringLiteral("WARNING: Fare Data not saved completely. Last Sync Date kept."))
{
    openDb();
}

void FareManager::openDb()
{
    // The file lies inside the storage directory given to the constructor.
    const QString path = QDir(mStoragePath).filePath(kDbFile);
    qInfo().noquote() << kTag + QStringLiteral("Opening Fares database : ") + path;
    // LocalStore gets the chance to set a damaged file aside before the Database opens the path.
    LocalStore::setAsideIfDamaged(path, kTag);
    // The save closures built by writer hold their own copy of this pointer, which keeps the
    // database alive for a save already running if openDb replaces it.
    mDatabase = QSharedPointer<Database>(new Database(path, kTag));
    createTables();
}

void FareManager::createTables()
{
    mDatabase->createTable<BaseFare>();
    mDatabase->createTable<TicketMaterial>();
    mDatabase->createTable<PaymentMethod>();
    mDatabase->createTable<PaymentChannel>();
    mDatabase->createTable<PassengerType>();
    mDatabase->createTable<FareProduct2>();
    mDatabase->createTable<FareProductBaseFare>();
    mDatabase->createTable<FareProductPassengerType>();
    mDatabase->createTable<FareProductTicketMaterial>();
    mDatabase->createTable<FareProductPaymentMethod>();
    mDatabase->createTable<FareProductPaymentChannel>();
}

// Order matters: the tables must be loaded before they are linked and summarised, and the signals
// must be connected before requestSync so that the first answer finds its handlers. The timer then
// repeats the sync every `minutes`.
void FareManager::start(int minutes)
{
    loadFromDb();
    associate();
    printSummary();
    connectSignals();
    requestSync();
    mSync.startTimer(mSyncTimer, minutes);
}

template <class T>
void FareManager::replaceTable(typename T::Map &table, const typename T::List &list)
{
    // The list becomes a map keyed by record id. It is swapped in through MasterDataSync::replace
    // with the tables lock. mChanged tells handleSyncEnd to link, announce and save.
    MasterDataSync::replace(mTablesLock, table, listToMap<T>(list));
    mChanged = true;
}

template <class T>
void FareManager::replaceLinks(typename T::List &links, const typename T::List &list)
{
    // Link tables stay lists because one product has many rows in each of them.
    MasterDataSync::replace(mTablesLock, links, list);
    mChanged = true;
}

void FareManager::connectSignals()
{
    // Repeating; mSync.startTimer sets the interval in start.
    mSyncTimer.setSingleShot(false);
    connect(&mSyncTimer, &QTimer::timeout, this, &FareManager::syncWithFerovo);

    // Direct: each table is taken over inside the connector's emission, before
    // it reads the next array of the answer. This object is the context so the
    // connections end with it.
    connect(&mConnector, &Connector::baseFaresReceived, this,
            [this](const BaseFare::List &list) { replaceTable<BaseFare>(mBaseFares, list); }, Qt::DirectConnection);
    connect(&mConnector, &Connector::passengerTypesReceived, this,
            [this](const PassengerType::List &list) { replaceTable<PassengerType>(mPassengerTypes, list); },
            Qt::DirectConnection);
    connect(&mConnector, &Connector::paymentChannelsReceived, this,
            [this](const PaymentChannel::List &list) { replaceTable<PaymentChannel>(mPaymentChannels, list); },
            Qt::DirectConnection);
    connect(&mConnector, &Connector::paymentMethodsReceived, this,
            [this](const PaymentMethod::List &list) { replaceTable<PaymentMethod>(mPaymentMethods, list); },
            Qt::DirectConnection);
    connect(&mConnector, &Connector::ticketMaterialsReceived, this,
            [this](const TicketMaterial::List &list) { replaceTable<TicketMaterial>(mTicketMaterials, list); },
            Qt::DirectConnection);
    connect(&mConnector, &Connector::fareProductsReceived, this,
            [this](const FareProduct2::List &list) { replaceTable<FareProduct2>(mFareProducts, list); },
            Qt::DirectConnection);
    connect(&mConnector, &Connector::fareProductBaseFaresReceived, this,
            [this](const FareProductBaseFare::List &list) {
                replaceLinks<FareProductBaseFare>(mFareProductBaseFares, list);
            },
            Qt::DirectConnection);
    connect(&mConnector, &Connector::fareProductPaymentChannelsReceived, this,
            [this](const FareProductPaymentChannel::List &list) {
                replaceLinks<FareProductPaymentChannel>(mFareProductPaymentChannels, list);
            },
            Qt::DirectConnection);
    connect(&mConnector, &Connector::fareProductPaymentMethodsReceived, this,
            [this](const FareProductPaymentMethod::List &list) {
                replaceLinks<FareProductPaymentMethod>(mFareProductPaymentMethods, list);
            },
            Qt::DirectConnection);
    connect(&mConnector, &Connector::fareProductTicketMaterialsReceived, this,
            [this](const FareProductTicketMaterial::List &list) {
                replaceLinks<FareProductTicketMaterial>(mFareProductTicketMaterials, list);
            },
            Qt::DirectConnection);
    connect(&mConnector, &Connector::fareProductPassengerTypesReceived, this,
            [this](const FareProductPassengerType::List &list) {
                replaceLinks<FareProductPassengerType>(mFareProductPassengerTypes, list);
            },
            Qt::DirectConnection);
    // Also direct, so the end of the answer is handled only after every table handler above has
    // run for it.
    connect(&mConnector, &Connector::onSyncEnd, this, &FareManager::handleSyncEnd, Qt::DirectConnection);
}

// When no table arrived in this answer, only syncEnded is emitted and nothing is saved.
void FareManager::handleSyncEnd(const QDateTime &syncDate)
{
    if (mChanged) {
        // The back office's tables are newer than what the file held.
        mLoadPending = false;
        qWarning().noquote() << kTag + QStringLiteral("Fare Data changed!");
        mChanged = false;
        // Linking runs before dataChanged so that receivers see products already tied to their
        // base fares and other records.
        associate();
        printSummary();
        emit dataChanged();
        // The tables of this answer, taken now: the next answer may replace some
        // of them while the save runs.
        mSync.saveLater(writer(), syncDate);
    }
    emit syncEnded();
}

// Each timer tick first lets MasterDataSync retry a file that another process had locked, with
// this manager and the pending flag, and then asks the back office for changes.
void FareManager::syncWithFerovo()
{
    MasterDataSync::retryLockedFile(*mDatabase, *this, mLoadPending);
    requestSync();
}

void FareManager::requestSync()
{
    // A full sync is asked for when any of the eleven tables is empty, for instance on a first
    // start with an empty file.
    const bool full = mBaseFares.isEmpty() || mTicketMaterials.isEmpty() || mPassengerTypes.isEmpty()
                      || mPaymentMethods.isEmpty() || mPaymentChannels.isEmpty() || mFareProducts.isEmpty()
                      || mFareProductBaseFares.isEmpty() || mFareProductPassengerTypes.isEmpty()
                      || mFareProductTicketMaterials.isEmpty() || mFareProductPaymentMethods.isEmpty()
                      || mFareProductPaymentChannels.isEmpty();
    // The lambda receives the date to ask from, and syncStarted is emitted only when mSync reports
    // that the request went out.
    if (mSync.request(QStringLiteral("Syncing Fare Data : deviceUuid=%1, lastSyncDate=%2"), mDeviceUuid, full,
                      [this](const QDateTime &date) { mConnector.requestFareData(mDeviceUuid, date); }))
        emit syncStarted();
}

QDateTime FareManager::lastSyncDate() const
{
    return mSync.lastSyncDate();
}

void FareManager::setLastSyncDate(const QDateTime &date)
{
    mSync.setLastSyncDate(date);
}

// Copies every container under the read lock; Qt's implicit sharing makes these copies cheap. The
// records themselves are shared pointers, so a snapshot shares them with the live tables.
FareManager::Tables FareManager::snapshot() const
{
    QReadLocker lock(&mTablesLock);
    return Tables{mBaseFares,
                  mTicketMaterials,
                  mPassengerTypes,
                  mPaymentMethods,
                  mPaymentChannels,
                  mFareProducts,
                  mFareProductBaseFares,
                  mFareProductPassengerTypes,
                  mFareProductTicketMaterials,
                  mFareProductPaymentMethods,
                  mFareProductPaymentChannels};
}

// Unlike the saveLater in handleSyncEnd, this returns the outcome of the save to the caller.
bool FareManager::saveToDb()
{
    return mSync.save(writer());
}

MasterDataSync::Write FareManager::writer() const
{
    // Captures the database pointer and a snapshot when writer is called, so a later answer that
    // replaces tables cannot change what this closure writes.
    return [database = mDatabase, tables = snapshot()] {
        Database &db = *database;
        bool ok = db.insert<BaseFare>(tables.baseFares.values());
        // The insert comes before && so that short-circuiting never skips a table after an earlier
        // one failed; ok stays false once any table failed.
        ok = db.insert<TicketMaterial>(tables.ticketMaterials.values()) && ok;
        ok = db.insert<PassengerType>(tables.passengerTypes.values()) && ok;
        ok = db.insert<PaymentMethod>(tables.paymentMethods.values()) && ok;
        ok = db.insert<PaymentChannel>(tables.paymentChannels.values()) && ok;
        ok = db.insert<FareProduct2>(tables.fareProducts.values()) && ok;
        ok = db.insert<FareProductBaseFare>(tables.fareProductBaseFares) && ok;
        ok = db.insert<FareProductPassengerType>(tables.fareProductPassengerTypes) && ok;
        ok = db.insert<FareProductTicketMaterial>(tables.fareProductTicketMaterials) && ok;
        ok = db.insert<FareProductPaymentMethod>(tables.fareProductPaymentMethods) && ok;
        ok = db.insert<FareProductPaymentChannel>(tables.fareProductPaymentChannels) && ok;
        return ok;
    };
}

void FareManager::loadFromDb()
{
    qInfo().noquote() << kTag + QStringLiteral("Loading Fare Data from database");
    QElapsedTimer timer;
    timer.start();
    // Everything is read into locals without holding the lock, so readers are blocked only for the
    // swaps below.
    Tables tables;
    tables.baseFares = listToMap<BaseFare>(mDatabase->findAll<BaseFare>());
    tables.ticketMaterials = listToMap<TicketMaterial>(mDatabase->findAll<TicketMaterial>());
    tables.passengerTypes = listToMap<PassengerType>(mDatabase->findAll<PassengerType>());
    tables.paymentMethods = listToMap<PaymentMethod>(mDatabase->findAll<PaymentMethod>());
    tables.paymentChannels = listToMap<PaymentChannel>(mDatabase->findAll<PaymentChannel>());
    tables.fareProducts = listToMap<FareProduct2>(mDatabase->findAll<FareProduct2>());
    tables.fareProductBaseFares = mDatabase->findAll<FareProductBaseFare>();
    tables.fareProductPassengerTypes = mDatabase->findAll<FareProductPassengerType>();
    tables.fareProductTicketMaterials = mDatabase->findAll<FareProductTicketMaterial>();
    tables.fareProductPaymentMethods = mDatabase->findAll<FareProductPaymentMethod>();
    tables.fareProductPaymentChannels = mDatabase->findAll<FareProductPaymentChannel>();
    {
        QWriteLocker lock(&mTablesLock);
        mBaseFares.swap(tables.baseFares);
        mTicketMaterials.swap(tables.ticketMaterials);
        mPassengerTypes.swap(tables.passengerTypes);
        mPaymentMethods.swap(tables.paymentMethods);
        mPaymentChannels.swap(tables.paymentChannels);
        mFareProducts.swap(tables.fareProducts);
        mFareProductBaseFares.swap(tables.fareProductBaseFares);
        mFareProductPassengerTypes.swap(tables.fareProductPassengerTypes);
        mFareProductTicketMaterials.swap(tables.fareProductTicketMaterials);
        mFareProductPaymentMethods.swap(tables.fareProductPaymentMethods);
        mFareProductPaymentChannels.swap(tables.fareProductPaymentChannels);
    }
    // True when the load met another process's lock on the file.
    mLoadPending = mDatabase->leftAlone();
    qInfo().noquote() << kTag + QStringLiteral("Loading completed in : ") + msecs(timer.elapsed());
}

// Works on a snapshot, but the records are shared with the live tables, so the setters change the
// records that the look-ups return.
void FareManager::associate()
{
    qInfo().noquote() << kTag + QStringLiteral("Associating Base Fares with StopGroups");
    QElapsedTimer timer;
    timer.start();
    const Tables tables = snapshot();
    for (const BaseFare::Ptr &baseFare : tables.baseFares) {
        // Each base fare gets the route manager's stop group objects for its city-zone ids and for
        // its from and to ids.
        baseFare->setCityZoneFareStopGroups(mRouteManager.findStopGroups(baseFare->cityZoneFareStopGroupIds()));
        baseFare->setStopGroupFrom(mRouteManager.findStopGroup(baseFare->stopGroupFromId()));
        baseFare->setStopGroupTo(mRouteManager.findStopGroup(baseFare->stopGroupToId()));
    }

    qInfo().noquote() << kTag + QStringLiteral("Associating Base Fares with Fare Products");
    // Grouping each link table once makes the product loop below a hash look-up per product
    // instead of a scan per product.
    const auto baseFareLinks = linksByProduct(tables.fareProductBaseFares);
    const auto passengerTypeLinks = linksByProduct(tables.fareProductPassengerTypes);
    const auto paymentMethodLinks = linksByProduct(tables.fareProductPaymentMethods);
    const auto paymentChannelLinks = linksByProduct(tables.fareProductPaymentChannels);
    const auto ticketMaterialLinks = linksByProduct(tables.fareProductTicketMaterials);
    // A product with no links of a kind gets an empty list, because QHash::value returns an empty
    // list for an id that is absent.
    for (const FareProduct2::Ptr &product : tables.fareProducts) {
        const int id = product->id();
        product->setBaseFares(
            linkedRecords(baseFareLinks.value(id), tables.baseFares, &FareProductBaseFare::baseFareId));
        product->setPassengerTypes(linkedRecords(passengerTypeLinks.value(id), tables.passengerTypes,
                                                 &FareProductPassengerType::passengerTypeId));
        product->setPaymentMethods(linkedRecords(paymentMethodLinks.value(id), tables.paymentMethods,
                                                 &FareProductPaymentMethod::paymentMethodId));
        product->setPaymentChannels(linkedRecords(paymentChannelLinks.value(id), tables.paymentChannels,
                                                  &FareProductPaymentChannel::paymentChannelId));
        product->setTicketMaterials(linkedRecords(ticketMaterialLinks.value(id), tables.ticketMaterials,
                                                  &FareProductTicketMaterial::ticketMaterialId));
    }
    qInfo().noquote() << kTag + QStringLiteral("Fare data associated in : ") + msecs(timer.elapsed());
}

void FareManager::printSummary()
{
    const Tables tables = snapshot();
    // Pads each label to 28 characters so the colons line up.
    const auto line = [](const char *label, int count) {
        qInfo().noquote() << kTag + QString::fromLatin1(label).leftJustified(28) + QStringLiteral(": ")
                                 + QString::number(count);
    };
    qInfo().noquote() << kTag + QStringLiteral("--- FARE DATA SUMMARY -----------------------");
    line("Base Fares", tables.baseFares.size());
    line("Ticket Materials", tables.ticketMaterials.size());
    line("PassengerTypes", tables.passengerTypes.size());
    line("Payment Methods", tables.paymentMethods.size());
    line("Payment Channels", tables.paymentChannels.size());
    line("Fare Products", tables.fareProducts.size());
    line("FareProduct/BaseFares", tables.fareProductBaseFares.size());
    line("FareProduct/PassengerTypes", tables.fareProductPassengerTypes.size());
    line("FareProduct/TicketMaterials", tables.fareProductTicketMaterials.size());
    line("FareProduct/PaymentMethods", tables.fareProductPaymentMethods.size());
    line("FareProduct/PaymentChannels", tables.fareProductPaymentChannels.size());
    qInfo().noquote() << kTag + QString(45, QLatin1Char('-'));
}

// Each single look-up returns a null pointer when no record has the id.
BaseFare::Ptr FareManager::findBaseFare(int id) const
{
    QReadLocker lock(&mTablesLock);
    return mBaseFares.value(id);
}

TicketMaterial::Ptr FareManager::findTicketMaterial(int id) const
{
    QReadLocker lock(&mTablesLock);
    return mTicketMaterials.value(id);
}

PassengerType::Ptr FareManager::findPassengerType(int id) const
{
    QReadLocker lock(&mTablesLock);
    return mPassengerTypes.value(id);
}

PaymentMethod::Ptr FareManager::findPaymentMethod(int id) const
{
    QReadLocker lock(&mTablesLock);
    return mPaymentMethods.value(id);
}

PaymentChannel::Ptr FareManager::findPaymentChannel(int id) const
{
    QReadLocker lock(&mTablesLock);
    return mPaymentChannels.value(id);
}

FareProduct2::Ptr FareManager::findFareProduct(int id) const
{
    QReadLocker lock(&mTablesLock);
    return mFareProducts.value(id);
}

// Uses a snapshot and one scan of the link table; links whose base fare is not held are dropped.
BaseFare::List FareManager::findBaseFares(int fareProductId) const
{
    const Tables tables = snapshot();
    return linkedRecords(linksOf(tables.fareProductBaseFares, fareProductId), tables.baseFares,
                         &FareProductBaseFare::baseFareId);
}

PassengerType::List FareManager::findPassengerTypes(int fareProductId) const
{
    const Tables tables = snapshot();
    return linkedRecords(linksOf(tables.fareProductPassengerTypes, fareProductId), tables.passengerTypes,
                         &FareProductPassengerType::passengerTypeId);
}

TicketMaterial::List FareManager::findTicketMaterials(int fareProductId) const
{
    const Tables tables = snapshot();
    return linkedRecords(linksOf(tables.fareProductTicketMaterials, fareProductId), tables.ticketMaterials,
                         &FareProductTicketMaterial::ticketMaterialId);
}

PaymentMethod::List FareManager::findPaymentMethods(int fareProductId) const
{
    const Tables tables = snapshot();
    return linkedRecords(linksOf(tables.fareProductPaymentMethods, fareProductId), tables.paymentMethods,
                         &FareProductPaymentMethod::paymentMethodId);
}

PaymentChannel::List FareManager::findPaymentChannels(int fareProductId) const
{
    const Tables tables = snapshot();
    return linkedRecords(linksOf(tables.fareProductPaymentChannels, fareProductId), tables.paymentChannels,
                         &FareProductPaymentChannel::paymentChannelId);
}

FareProduct2::List FareManager::findFareProductsFrom(int fromStopGroupId, int toStopGroupId) const
{
    // Only the map copy happens under the lock, and the filtering runs on the copy.
    FareProduct2::Map products;
    {
        QReadLocker lock(&mTablesLock);
        products = mFareProducts;
    }
    FareProduct2::List result;
    // QMap iterates in ascending id, so the result is sorted by id.
    for (const FareProduct2::Ptr &product : products) {
        if (product->isPaperTicket() && product->isDriver()
            && matchesJourney(*product, fromStopGroupId, toStopGroupId))
            result.append(product);
    }
    return result;
}

// A missing axis is logged as an error and yields an empty list.
FareProduct2::List FareManager::findFareProducts(int axisId) const
{
    const Axis::Ptr axis = mRouteManager.findAxis(axisId);
    if (!axis) {
        qCritical().noquote() << kTag + QStringLiteral("ERROR: Could not find axis : ") + QString::number(axisId);
        return FareProduct2::List();
    }
    qInfo().noquote() << kTag + QStringLiteral("Finding Fare Products for Axis : \n") + axis->toString();

    const StopGroup2::List groups = axis->stopGroups();
    FareProduct2::Map found;
    // Every ordered pair with j >= i is searched, including a stop group to itself; groups A, B, C
    // give AA, AB, AC, BB, BC and CC, six searches in all.
    for (int i = 0; i < groups.size(); ++i) {
        for (int j = i; j < groups.size(); ++j) {
            qInfo().noquote() << kTag + QStringLiteral("Searching Fare Products for : ") + groups[i]->toString()
                                     + QStringLiteral(" to ") + groups[j]->toString();
            for (const FareProduct2::Ptr &product : findFareProductsFrom(groups[i]->id(), groups[j]->id())) {
                qInfo().noquote() << productLine(product);
                // Keyed by id, so a product that matches several pairs appears once, and the
                // result is in ascending id.
                found.insert(product->id(), product);
            }
        }
    }
    qInfo().noquote() << kTag + QStringLiteral("Fare Product list : %1 product(s)").arg(found.size());
    for (const FareProduct2::Ptr &product : found)
        qInfo().noquote() << productLine(product);
    return found.values();
}

}  // namespace ferovo
