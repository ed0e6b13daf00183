// Standing in for the fare database service ("db/mock_dbman"): the sales UI's route,
// fare-product and stop-group queries answered from the route and fare managers. Main thread
// only, in the handler of the OBU broker's messages.

#include "data/dbmanager_p.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "data/FareManager.h"
#include "data/RouteManager.h"
#include "ferovo/Object.h"
#include "manager/mqttclient.h"

namespace {

// Prefix put in front of every log line of this file, so its output can be picked out of the
// shared log.
const char* const kTag = "[DBManager] ";

// Compared against the request's "method" field in handleRequestMessage. Only the first three are
// answered here; the two issuing methods only raise a signal.
const QString kGetRoutes = QStringLiteral("getRoutes");
const QString kGetFareProducts = QStringLiteral("getFareProducts");
const QString kGetStopGroups = QStringLiteral("getStopGroups");
const QString kIssueSingleTicket = QStringLiteral("issueSingleTicket");
const QString kIssueMultipleTickets = QStringLiteral("issueMultipleTickets");

// Fixed, whatever "db/base" says: the sales UI listens here.
const QString kResponseTopic = QStringLiteral("vaxo/db/response/%1/%2");

// Goes out as "error"."id" both when no usable axis_id is given and when the axis is not known.
constexpr qint32 kParameterError = 301;
const QString kMissingAxisId = QStringLiteral("Parameter Missing: 'axis_id'");

// The last parameter whose name mentions "axis_id" decides; false when there is none or its
// value is negative.
bool findAxisId(const QJsonArray& params, qint32& axisId)
{
    // Every parameter is scanned and a later match overwrites an earlier one. The test is a
    // substring match, so a name such as "public_axis_id" counts as well. For example,
    // [{"name":"axis_id","value":5},{"name":"x_axis_id","value":-1}] ends with value -1 and
    // returns false.
    bool named = false;
    qint32 value = 0;
    for (const QJsonValue& param : params) {
        const QJsonObject object = param.toObject();
        if (object.value(QLatin1String("name")).toString().contains(QLatin1String("axis_id"))) {
            named = true;
            value = ferovo::jsonInt(object.value(QLatin1String("value")));
        }
    }
    if (!named || value < 0)
        return false;
    // axisId is left untouched on failure; both callers preset it to 0.
    axisId = value;
    return true;
}

// One {"lang", "value"} per language of the record's first multi-language field.
QJsonArray languageEntries(const QJsonObject& multiLang, bool asText)
{
    QJsonArray entries;
    // An empty record gives an empty list, not null, so "name" is always an array in the answer.
    if (multiLang.isEmpty())
        return entries;
    // QJsonObject iterates its keys in sorted order, so "first" means the alphabetically first
    // field. For {"name":{"el":"A","en":"B"},"title":{…}} only "name" is used, giving
    // [{"lang":"el","value":"A"},{"lang":"en","value":"B"}].
    const QJsonObject first = ferovo::jsonObject(multiLang.begin().value());
    for (auto it = first.begin(); it != first.end(); ++it) {
        // With asText, a value that is not a JSON string becomes an empty string. Otherwise the
        // value is passed on as it is.
        const QJsonValue value = asText ? QJsonValue(it.value().toString()) : it.value();
        entries.append(QJsonObject{{QStringLiteral("lang"), it.key()}, {QStringLiteral("value"), value}});
    }
    return entries;
}

QJsonObject routeEntry(const ferovo::Axis& axis)
{
    // allowReserveSeats is always null; the axis holds nothing for it.
    return QJsonObject{
        {QStringLiteral("id"), axis.id()},
        {QStringLiteral("allowReserveSeats"), QJsonValue::Null},
        {QStringLiteral("publicAxisId"), axis.userIdentifier()},
        {QStringLiteral("name"), languageEntries(axis.multiLang(), true)},
    };
}

QJsonObject stopEntry(const ferovo::Stop2& stop, int ordinal, const ferovo::StopGroup2& enclosing)
{
    // A stop's own group takes precedence. The group being walked in handleGetStopGroupsRequest is
    // only the fallback when the stop names none.
    const ferovo::StopGroup2::Ptr own = stop.stopGroup();
    const ferovo::StopGroup2& group = own ? *own : enclosing;
    return QJsonObject{
        {QStringLiteral("id"), stop.id()},
        {QStringLiteral("ordinal"), ordinal},
        {QStringLiteral("name"), languageEntries(stop.multiLang(), false)},
        {QStringLiteral("latitude"), stop.latitude()},
        {QStringLiteral("longitude"), stop.longitude()},
        {QStringLiteral("publicStopId"), stop.userIdentifier()},
        {QStringLiteral("salesEnabled"), true},
        {QStringLiteral("stopGroup"),
         QJsonObject{{QStringLiteral("id"), group.id()},
                     {QStringLiteral("name"), languageEntries(group.multiLang(), false)},
                     {QStringLiteral("publicStopGroupId"), group.userIdentifier()}}},
    };
}

template <class Record>
QJsonArray codeEntries(const QList<QSharedPointer<Record>>& records, const QString& member)
{
    QJsonArray entries;
    for (const QSharedPointer<Record>& record : records) {
        if (!record)
            continue;
        // Null records are skipped. Each remaining record is wrapped under `member`, e.g. member
        // "paymentMethod" gives [{"paymentMethod":{"id":3,"code":"X"}}].
        entries.append(QJsonObject{
            {member, QJsonObject{{QStringLiteral("id"), record->id()}, {QStringLiteral("code"), record->code()}}}});
    }
    return entries;
}

QString publicId(const ferovo::StopGroup2::Ptr& group)
{
    return group ? group->userIdentifier() : QStringLiteral("<none>");
}

QJsonObject fareProductEntry(const ferovo::FareProduct2& product, const ferovo::BaseFare& fare)
{
    QJsonArray passengerTypes;
    for (const ferovo::PassengerType::Ptr& type : product.passengerTypes()) {
        if (!type)
            continue;
        // Descriptions and product names are taken in "el"; the log line uses "en".
        passengerTypes.append(QJsonObject{{QStringLiteral("id"), type->id()},
                                          {QStringLiteral("code"), type->code()},
                                          {QStringLiteral("description"), type->multiLang(QStringLiteral("el"))}});
    }

    QJsonArray validStopGroups;
    int from = 0;
    int to = 0;
    // A city-zone fare lists all its groups, and its ends are the first and last of them. For ids
    // [4,7,9] this gives validStopGroups [4,7,9], from 4 and to 9. Any other fare lists exactly
    // its two ends, e.g. from 2 and to 5 give [2,5].
    if (fare.isCityZoneFare()) {
        const QList<int> ids = fare.cityZoneFareStopGroupIds();
        for (int id : ids)
            validStopGroups.append(id);
        // A city-zone fare without groups names no zone: 0 for both ends.
        if (!ids.isEmpty()) {
            from = ids.first();
            to = ids.last();
        }
    } else {
        from = fare.stopGroupFromId();
        to = fare.stopGroupToId();
        validStopGroups = QJsonArray{from, to};
    }

    // An empty colour and a position below 1 are both sent as null, not as "" or 0.
    const QString color = product.color();
    const int position = product.position();
    return QJsonObject{
        {QStringLiteral("axisId"), QJsonValue::Null},
        {QStringLiteral("carrierId"), product.carrierId()},
        {QStringLiteral("color"), color.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(color)},
        {QStringLiteral("fareDiscount"), product.fareDiscount()},
        {QStringLiteral("fareProductId"), product.id()},
        {QStringLiteral("fareProductName"), product.multiLang(QStringLiteral("el"))},
        {QStringLiteral("hasExpired"), product.isExpired()},
        {QStringLiteral("image"), QString()},
        {QStringLiteral("isAxisFare"), fare.isAxisFare()},
        {QStringLiteral("isCityZoneFare"), fare.isCityZoneFare()},
        {QStringLiteral("isDaily"), product.isDailyTicket()},
        {QStringLiteral("isPaperTicket"), product.isPaperTicket()},
        {QStringLiteral("isReturnFee"), product.isReturnFare()},
        {QStringLiteral("isZoneFare"), fare.isZoneFare()},
        {QStringLiteral("passengerTypes"), passengerTypes},
        {QStringLiteral("paymentChannel"), codeEntries(product.paymentChannels(), QStringLiteral("paymentChannel"))},
        {QStringLiteral("paymentMethod"), codeEntries(product.paymentMethods(), QStringLiteral("paymentMethod"))},
        {QStringLiteral("position"), position >= 1 ? QJsonValue(position) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("price"), product.price()},
        {QStringLiteral("ticketMaterial"), codeEntries(product.ticketMaterials(), QStringLiteral("ticketMaterial"))},
        {QStringLiteral("validFrom"), product.validFrom()},
        {QStringLiteral("validPerRoute"), false},
        {QStringLiteral("validStopGroups"), validStopGroups},
        {QStringLiteral("fromStopGroupId"), from},
        {QStringLiteral("toStopGroupId"), to},
        {QStringLiteral("validityPeriodMin"), product.validityPeriodMin()},
    };
}

void logFareEntry(const ferovo::FareProduct2& product, const ferovo::BaseFare& fare, const QJsonObject& entry)
{
    QString first;
    QString last;
    if (fare.isCityZoneFare()) {
        const ferovo::StopGroup2::List groups = fare.cityZoneFareStopGroups();
        first = groups.isEmpty() ? publicId({}) : publicId(groups.first());
        last = groups.isEmpty() ? publicId({}) : publicId(groups.last());
    } else {
        first = publicId(fare.stopGroupFrom());
        last = publicId(fare.stopGroupTo());
    }
    const QString line = fare.isCityZoneFare() ? QStringLiteral(" - CITY ZONE | FP : %1 | %2 --> %3 | %4")
                                               : QStringLiteral(" -      ZONE | FP : %1 | %2 --> %3 | %4");
    // The logged groups are read back from the built entry, so the log shows exactly what was
    // sent.
    const QString groups = QString::fromUtf8(
        QJsonDocument(entry.value(QLatin1String("validStopGroups")).toArray()).toJson(QJsonDocument::Compact));
    qInfo().noquote().nospace() << kTag << line.arg(product.multiLang(QStringLiteral("en")), first, last, groups);
}

}  // namespace

void DBManagerPrivate::handleRequestMessage(const QJsonDocument& doc, const QByteArray& topic)
{
    Q_UNUSED(topic)
    const QJsonObject request = doc.object();
    // id and src are only echoed back in the response topic; they are not checked against anything
    // sent by this unit.
    const qint32 id = ferovo::jsonInt(request.value(QLatin1String("id")));
    const QString src = request.value(QLatin1String("src")).toString();
    const QString method = request.value(QLatin1String("method")).toString();
    const QJsonArray params = request.value(QLatin1String("params")).toArray();

    // Any other method is ignored and no answer is published. For the two issuing methods no
    // answer is published here either.
    if (method == kGetRoutes)
        handleGetRoutesRequest(id, src, method, params);
    else if (method == kGetFareProducts)
        handleGetFareProductsRequest(id, src, method, params);
    else if (method == kGetStopGroups)
        handleGetStopGroupsRequest(id, src, method, params);
    else if (method == kIssueSingleTicket)
        emit onPaperTicketIssuingStarted();
    else if (method == kIssueMultipleTickets)
        emit onMultipleTicketsIssuingStarted();
}

void DBManagerPrivate::handleGetRoutesRequest(qint32 id, const QString& src, const QString& method,
                                              const QJsonArray& params)
{
    // getRoutes takes no filter: every axis held is listed.
    Q_UNUSED(params)
    qInfo().noquote().nospace() << kTag << "Handling 'getRoutes' DB request";
    QJsonArray entries;
    // Without the back-office link nothing is held: an empty list.
    if (const ferovo::RouteManager* routes = routeData()) {
        // Null axes are skipped, so the list may be shorter than what findAllAxis returns.
        for (const ferovo::Axis::Ptr& axis : routes->findAllAxis()) {
            if (axis)
                entries.append(routeEntry(*axis));
        }
    }
    publishResponseOk(id, src, method, entries, QJsonObject());
}

void DBManagerPrivate::handleGetFareProductsRequest(qint32 id, const QString& src, const QString& method,
                                                    const QJsonArray& params)
{
    qInfo().noquote().nospace() << kTag << "Handling 'getFareProducts' DB request";
    qint32 axisId = 0;
    // Without a usable axis_id the answer is an error, and no fare look-up is made.
    if (!findAxisId(params, axisId)) {
        qCritical().noquote().nospace() << kTag << "ERROR: Could not find axis_id in 'getFareProducts' request params";
        publishResponseError(id, src, method, kParameterError, kMissingAxisId);
        return;
    }

    QJsonArray entries;
    // When no fare manager is set up, the answer is still a success, with an empty list.
    if (const ferovo::FareManager* fares = fareData()) {
        for (const ferovo::FareProduct2::Ptr& product : fares->findFareProducts(axisId)) {
            if (!product)
                continue;
            // One entry per base fare of the product, also those off this axis.
            for (const ferovo::BaseFare::Ptr& fare : product->baseFares()) {
                if (!fare)
                    continue;
                const QJsonObject entry = fareProductEntry(*product, *fare);
                logFareEntry(*product, *fare, entry);
                entries.append(entry);
            }
        }
    }
    // numberOfColumns is merged into the top level of the answer next to "resp", not into each
    // entry.
    publishResponseOk(id, src, method, entries, QJsonObject{{QStringLiteral("numberOfColumns"), 3}});
}

void DBManagerPrivate::handleGetStopGroupsRequest(qint32 id, const QString& src, const QString& method,
                                                  const QJsonArray& params)
{
    qInfo().noquote().nospace() << kTag << "Handling 'getStopGroups' DB request";
    qint32 axisId = 0;
    if (!findAxisId(params, axisId)) {
        qCritical().noquote().nospace() << kTag << "ERROR: Could not find axis_id in 'getStopGroups' request params";
        publishResponseError(id, src, method, kParameterError, kMissingAxisId);
        return;
    }

    const ferovo::RouteManager* routes = routeData();
    // A missing route manager and an unknown axis id end in the same error answer.
    const ferovo::Axis::Ptr axis = routes ? routes->findAxis(axisId) : ferovo::Axis::Ptr();
    if (!axis) {
        qCritical().noquote().nospace() << kTag << "ERROR: Could not find axis : " << axisId;
        publishResponseError(id, src, method, kParameterError,
                             QStringLiteral("Could not find axis id : %1").arg(axisId));
        return;
    }

    // The numbers run on through the whole answer: a group takes the number of its first stop.
    QJsonArray entries;
    // For example, group A with 2 stops and group B with 3 gives A ordinal 1 with stops 1 and 2,
    // then B ordinal 3 with stops 3, 4 and 5. Null stops take no number. A group without stops
    // shares its number with the next group.
    int ordinal = 1;
    for (const ferovo::StopGroup2::Ptr& group : axis->stopGroups()) {
        if (!group)
            continue;
        const int groupOrdinal = ordinal;
        QJsonArray stops;
        for (const ferovo::Stop2::Ptr& stop : group->stops()) {
            if (!stop)
                continue;
            stops.append(stopEntry(*stop, ordinal, *group));
            ++ordinal;
        }
        entries.append(QJsonObject{
            {QStringLiteral("id"), group->id()},
            {QStringLiteral("ordinal"), groupOrdinal},
            {QStringLiteral("publicStopGroupId"), group->userIdentifier()},
            {QStringLiteral("name"), languageEntries(group->multiLang(), false)},
            {QStringLiteral("stops"), stops},
        });
    }
    publishResponseOk(id, src, method, entries, QJsonObject());
}

void DBManagerPrivate::publishResponseOk(qint32 id, const QString& src, const QString& method,
                                         const QJsonArray& entries, const QJsonObject& extra)
{
    // An "error" with id 0 and empty text marks success. The timestamp is local time without a
    // zone suffix.
    QJsonObject answer{
        {QStringLiteral("error"), QJsonObject{{QStringLiteral("error"), QString()}, {QStringLiteral("id"), 0}}},
        {QStringLiteral("method"), method},
        {QStringLiteral("resp"), entries},
        {QStringLiteral("timestamp"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"))},
    };
    // insert replaces an existing key, so an extra key named like a base key would overwrite it;
    // the callers only pass numberOfColumns.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        answer.insert(it.key(), it.value());
    publishResponse(id, src, answer);
}

void DBManagerPrivate::publishResponseError(qint32 id, const QString& src, const QString& method, qint32 errorCode,
                                            const QString& errorText)
{
    // On error "resp" is null rather than an empty list, so the requester can tell a failure from
    // an empty result.
    const QJsonObject answer{
        {QStringLiteral("error"), QJsonObject{{QStringLiteral("error"), errorText}, {QStringLiteral("id"), errorCode}}},
        {QStringLiteral("method"), method},
        {QStringLiteral("resp"), QJsonValue::Null},
        {QStringLiteral("timestamp"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"))},
    };
    publishResponse(id, src, answer);
}

void DBManagerPrivate::publishResponse(qint32 id, const QString& src, const QJsonObject& answer)
{
    // The requester's name becomes a topic level: it must be one plain level.
    if (src.isEmpty() || src.contains(QLatin1Char('/')) || src.contains(QLatin1Char('+'))
        || src.contains(QLatin1Char('#'))) {
        qWarning().noquote().nospace() << kTag << "Not answering '"
                                       << answer.value(QLatin1String("method")).toString()
                                       << "' request with unusable src : '" << src << "'";
        return;
    }
    // For example, src "ui" and id 12 give the topic "vaxo/db/response/ui/12".
    const QByteArray topic = kResponseTopic.arg(src, QString::number(id)).toUtf8();
    mClient->publish(QJsonDocument(answer).toJson(QJsonDocument::Indented), topic, 0, false);
}
