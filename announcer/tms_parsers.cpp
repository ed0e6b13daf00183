/*
 * Resolves, for one public route, the this-stop and next-stop audio file names of each stop from a
 * folder of TMS JSON files. assetData drives the chain: routeIndex lists the destination-file
 * numbers in use, destinations scans the numbered files for the route's definition with the
 * highest id and collects per-stop announcement keys, and paJson maps those keys to audio file
 * names. The functions share no state and each reads its files anew. A failure is logged and
 * answered with an empty container, and any empty step makes assetData return empty.
 */
#include "announcer/tms_parsers.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

#include "manager/Utils.h"
#include "manager/mqttclient.h"

namespace {

// Prefix of every log line written in this file.
const char* const kTag = "[announcer::tms_parser] ";

// A decimal integer, and whether the text was one. Codes that are not numbers match
// nothing: they must not pass for the id 0.
bool readNumber(const QString& text, int& number)
{
    // Empty text or text with any non-digit, such as "12a", gives false; number then holds the 0
    // that toInt returns on failure.
    bool ok = false;
    number = text.toInt(&ok, 10);
    return ok;
}

// A JSON number with no fraction; anything else, a number given as text included, is 0.
qint64 integerOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // NaN fails the first test because it never equals itself, and infinities fail the second. The
    // bound keeps the cast inside qint64, whose largest value is about 9.22e18. Example: 7.0 gives
    // 7, 7.5 gives 0, 1e19 gives 0.
    if (number != std::trunc(number) || std::fabs(number) >= 9.2e18)
        return 0;
    return static_cast<qint64>(number);
}

// The object `member` of one of the two top-level files, read whole; false (logged) when
// the file cannot be read or parsed or lacks the member. A member of another type reads as {}.
bool readTopLevel(const QString& dir, const char* name, const char* member, QJsonObject& object)
{
    const QString path = manager::MqttClient::combinePath(dir, QLatin1String(name));
    qInfo().noquote().nospace() << kTag << "Parsing " << path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote().nospace() << kTag << "Could not open " << path;
        return false;
    }
    QJsonParseError error;
    // The file is read in one piece, and any syntax error rejects the whole file.
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        qCritical().noquote().nospace() << kTag << "Could not parse " << path;
        return false;
    }
    // A document whose root is an array gives an empty object here, so it fails the member check
    // below.
    const QJsonObject root = doc.object();
    if (!root.contains(QLatin1String(member))) {
        qCritical().noquote().nospace() << kTag << path << " does not contain " << member;
        return false;
    }
    object = root.value(QLatin1String(member)).toObject();
    return true;
}

}  // namespace

namespace TmsParsers {

std::vector<int> routeIndex(const QString& dir)
{
    std::vector<int> indexes;
    QJsonObject names;
    // Only the keys of "indexes" count; their values are never read.
    if (!readTopLevel(dir, "route-index.json", "indexes", names))
        return indexes;
    // QJsonObject walks its keys in sorted text order, so "10" comes before "9". The vector keeps
    // that order, and destinations only searches it.
    for (auto it = names.begin(); it != names.end(); ++it) {
        int number = 0;
        if (readNumber(it.key(), number))
            indexes.push_back(number);
        else
            qWarning().noquote().nospace() << kTag << "Index '" << it.key() << "' is not a number: ignoring";
    }
    qInfo().noquote().nospace() << kTag << "route-index.json contained " << indexes.size() << " indexes";
    return indexes;
}

std::map<int, QString> paJson(const QString& dir)
{
    std::map<int, QString> table;
    QJsonObject absas;
    if (!readTopLevel(dir, "pa.json", "absas", absas))
        return table;
    for (auto it = absas.begin(); it != absas.end(); ++it) {
        const QString key = it.key();
        // A key whose value is not an object, or has no "announcements" array, reads as an empty
        // array and is skipped.
        const QJsonArray announcements = it.value().toObject().value(QStringLiteral("announcements")).toArray();
        if (announcements.isEmpty()) {
            qWarning().noquote().nospace() << kTag << "Key " << key << " does not contain any announcements";
            continue;
        }
        // Only the first announcement of each key is used; any later ones are ignored.
        const QJsonObject first = announcements.at(0).toObject();
        // The code serves only the log line. A non-numeric code, or one given as a JSON number,
        // prints as 0.
        const int code = first.value(QStringLiteral("code")).toString().toInt();
        const QJsonObject files = first.value(QStringLiteral("files")).toObject();
        if (!files.contains(QStringLiteral("7"))) {
            qWarning().noquote().nospace() << kTag << "Announcement '" << code << "' is not of type 'audio(7): ignoring'";
            continue;
        }
        int number = 0;
        // The key is checked after the type, so a non-numeric key without an audio entry logs only
        // the type warning.
        if (!readNumber(key, number)) {
            qWarning().noquote().nospace() << kTag << "Key " << key << " is not a number: ignoring";
            continue;
        }
        // Keys such as "05" and "5" both parse to 5; "5" sorts later and overwrites. A missing
        // systemName stores an empty name.
        table[number] = files.value(QStringLiteral("7")).toObject().value(QStringLiteral("systemName")).toString();
    }
    qInfo().noquote().nospace() << kTag << "pa.json contained " << table.size() << " announcements for all routes";
    return table;
}

std::map<int, std::pair<int, int>> destinations(const QString& dir, const std::vector<int>& indexes,
                                                int publicRouteId)
{
    // Only plain files matching *.json are listed, sorted by name ignoring case. When two files
    // write the same stop under the same id, the later file in this order wins.
    const QFileInfoList files = QDir(dir).entryInfoList({QStringLiteral("*.json")}, QDir::Files,
                                                        QDir::Name | QDir::IgnoreCase);
    qInfo().noquote().nospace() << kTag << "Scanning *.json files for PublicRouteId = " << publicRouteId;

    // Ordered by the definition's id as a signed number: a negative id is the lowest.
    std::map<qint64, std::map<int, std::pair<int, int>>> found;
    // The outer map of found is keyed by definition id; each inner pair starts as (0, 0) when a
    // stop is first touched.
    for (const QFileInfo& info : files) {
        const QString path = QString::fromStdString(Utils::combinePath(dir.toStdString(), info.fileName().toStdString()));
        int number = 0;
        // The name up to its first dot must be a number, so "12.json" and "12.old.json" both give
        // 12.
        if (!readNumber(info.fileName().split(QLatin1Char('.')).first(), number)) {
            qInfo().noquote().nospace() << kTag << "Skipping '" << path << "': Filename does not start with integer";
            continue;
        }
        // A linear search of the route-index numbers; a file not listed there is never opened.
        if (std::find(indexes.begin(), indexes.end(), number) == indexes.end()) {
            qDebug().noquote().nospace() << kTag << "Skipping '" << path << "': Not in known index list";
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            qInfo().noquote().nospace() << kTag << "Skipping '" << path << "': Could not open file";
            continue;
        }
        const QByteArray content = file.readAll();
        file.close();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(content, &error);
        if (error.error != QJsonParseError::NoError || doc.isNull()) {
            qInfo().noquote().nospace() << kTag << "Skipping '" << path << "': Could not parse json";
            continue;
        }
        if (!doc.isArray()) {
            qInfo().noquote().nospace() << kTag << "Skipping '" << path << "': is not an array";
            continue;
        }
        const QJsonArray array = doc.array();
        // The file must hold exactly one definition object inside a JSON array.
        if (array.size() != 1) {
            qInfo().noquote().nospace() << kTag << "Skipping '" << path << "': size of array is not 1";
            continue;
        }
        if (!array.at(0).isObject()) {
            qInfo().noquote().nospace() << kTag << "Skipping '" << path << "': item 1 is not object";
            continue;
        }
        const QJsonObject definition = array.at(0).toObject();
        if (!definition.contains(QStringLiteral("routeCode"))) {
            qInfo().noquote().nospace() << kTag << "Skipping '" << path << "': does not contain 'routeCode'";
            continue;
        }
        // routeCode must be JSON text: a JSON number reads as empty text here and then fails the
        // number check.
        const QString routeText = definition.value(QStringLiteral("routeCode")).toString();
        int routeCode = 0;
        if (!readNumber(routeText, routeCode)) {
            qInfo().noquote().nospace() << kTag << "Skipping '" << path << "': 'routeCode' is not a number";
            continue;
        }
        if (routeCode != publicRouteId) {
            qDebug().noquote().nospace() << kTag << "Skipping '" << path << "': PublicRouteId does not match. "
                                         << "Expected " << publicRouteId << ", has " << routeCode;
            continue;
        }
        // A missing or fractional id becomes 0 through integerOf, so such a definition ranks below
        // every positive id.
        const qint64 id = integerOf(definition.value(QStringLiteral("id")));
        qInfo().noquote().nospace() << kTag << "Found destination file with PublicRouteId=" << routeCode
                                    << " (id=" << id << "): " << path;

        // The id takes part in the choice only once one of its stops sets a key: a newer
        // definition without announcements must not silence the route.
        int count = 0;
        // Stops without "stopAnnouncements" are skipped and never reach found.
        const QJsonArray stopList = definition.value(QStringLiteral("stops")).toArray();
        for (const QJsonValue& value : stopList) {
            const QJsonObject stop = value.toObject();
            if (!stop.contains(QStringLiteral("stopAnnouncements")))
                continue;
            int stopCode = 0;
            if (!readNumber(stop.value(QStringLiteral("stopCode")).toString(), stopCode)) {
                qWarning().noquote().nospace() << kTag << "Stop code '" << stop.value(QStringLiteral("stopCode")).toVariant().toString()
                                               << "' in '" << path << "' is not a number: ignoring";
                continue;
            }
            const QJsonObject keys = stop.value(QStringLiteral("stopAnnouncements")).toObject();
            if (keys.contains(QStringLiteral("2"))) {
                // Key "2" fills the this-stop half and "3" the next-stop half, and a value that is
                // not a whole JSON number stores 0. A stop with only one key keeps 0 in the other
                // half.
                found[id][stopCode].first = keys.value(QStringLiteral("2")).toInt();
                ++count;
            }
            if (keys.contains(QStringLiteral("3"))) {
                found[id][stopCode].second = keys.value(QStringLiteral("3")).toInt();
                ++count;
            }
        }
        // count only feeds the log. A file that sets no key adds nothing to found.
        if (count > 0)
            qInfo().noquote().nospace() << kTag << "Destination file '" << path << "' contained " << count
                                        << " announcements";
        else
            qCritical().noquote().nospace() << kTag << "Destination file '" << path
                                            << "' did not contain any announcements";
    }

    if (found.empty()) {
        qCritical().noquote().nospace() << kTag << "No announcements found for PublicRouteId=" << publicRouteId;
        return {};
    }
    qInfo().noquote().nospace() << kTag << "Found the following " << found.size() << " indexes:";
    for (const auto& entry : found)
        qInfo().noquote().nospace() << kTag << "  - " << entry.first;
    // The last entry of the ordered map holds the highest id. Example: ids 0, 3 and 7 that set
    // keys choose 7, even when 3 lists more stops. Files that share that id are merged stop by
    // stop.
    const auto& highest = *found.rbegin();
    qInfo().noquote().nospace() << kTag << "Selecting index " << highest.first << " with " << highest.second.size()
                                << " announcements";
    return highest.second;
}

std::map<int, std::pair<QString, QString>> assetData(const QString& dir, int publicRouteId)
{
    std::map<int, std::pair<QString, QString>> files;
    // The three reads run in this order and stop at the first empty result, so pa.json is read
    // only when the route has stops with keys.
    const std::vector<int> indexes = routeIndex(dir);
    if (indexes.empty())
        return files;
    const std::map<int, std::pair<int, int>> stops = destinations(dir, indexes, publicRouteId);
    if (stops.empty())
        return files;
    const std::map<int, QString> table = paJson(dir);
    if (table.empty())
        return files;

    // The file of one announcement key; `kind` ("TSA" or "NSA") names it in the warning.
    const auto fileOf = [&table, publicRouteId](int key, const char* kind) {
        const auto entry = table.find(key);
        if (entry != table.end())
            return entry->second;
        qWarning().noquote().nospace() << kTag << "pa.json did not contain an audio " << kind
                                       << " for (PublicRouteId=" << publicRouteId << ")";
        return QString();
    };
    // Every stop from destinations gets an entry, even when both of its names are empty.
    for (const auto& [stopCode, keys] : stops) {
        const QString thisStop = fileOf(keys.first, "TSA");
        files[stopCode] = {thisStop, fileOf(keys.second, "NSA")};
    }
    return files;
}

}  // namespace TmsParsers
