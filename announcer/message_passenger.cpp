/*
 * Converts a passenger message between the OBU's JSON and a Passenger value, and writes it as a
 * JSON record beside its audio file. The constructor reads each member through readers that turn
 * bad input into empty values, 0 or the epoch. It also derives the record's base name and folder
 * from the audio path. toJson gives the stored form, recordPath names its file, and store writes
 * it there.
 */
#include "announcer/message_passenger.h"

#include "manager/Utils.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

// Milliseconds since the epoch as the OBU sends them. Anything that is not a
// finite, non-negative number (or would not fit a date) reads as the epoch, so a
// sloppy document never reaches an out-of-range cast.
QDateTime readTime(const QJsonValue& value)
{
    // Strings, booleans, null and missing members all read as the epoch.
    if (!value.isDouble())
        return QDateTime::fromMSecsSinceEpoch(0);
    const double ms = value.toDouble();
    // Well past any date the unit will meet, and still exact in a double.
    constexpr double maxMs = 253402300799999.0;  // 9999-12-31T23:59:59.999Z
    if (!std::isfinite(ms) || ms < 0 || ms > maxMs)
        return QDateTime::fromMSecsSinceEpoch(0);
    // Known non-negative and in range at this point, so the cast through quint64 is defined.
    // Fractional milliseconds are cut off, e.g. 1500.7 becomes 1500.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(static_cast<quint64>(ms)));
}

// A whole number within 32 bits, else 0.
int32_t readInt(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // Example: 3.5 and 2147483648 both read as 0, while -2147483648 is kept.
    if (!std::isfinite(number) || number != std::trunc(number)
        || number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
        return 0;
    return static_cast<int32_t>(number);
}

QStringList readTexts(const QJsonValue& value)
{
    QStringList texts;
    if (!value.isArray())
        return texts;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array)
        texts << element.toVariant().toString();
    return texts;
}

QJsonArray toArray(const QStringList& texts)
{
    QJsonArray array;
    for (const QString& text : texts)
        array.append(text);
    return array;
}

}  // namespace

namespace Message {

Passenger::Passenger(const QJsonObject& json)
    : activation(readTime(json.value(QStringLiteral("activateat"))))
    , expiry(readTime(json.value(QStringLiteral("expiretime"))))
    , passengerAudioFilepath(json.value(QStringLiteral("passengeraudiolink")).toString())
    , sender(json.value(QStringLiteral("sender")).toString())
    , passengerText(readTexts(json.value(QStringLiteral("passengertext"))))
    , text(readTexts(json.value(QStringLiteral("txt"))))
    , id(readInt(json.value(QStringLiteral("id"))))
    , repeatMin(readInt(json.value(QStringLiteral("repeat"))))
{
    // The base name drops only the last extension. Example: a file name "hello.v2.mp3" gives
    // "hello.v2", and a name with no dot is kept whole.
    const std::string audio = passengerAudioFilepath.toStdString();
    const QString fileName = QString::fromStdString(Utils::getFilenameFromFilepath(audio));
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    name = dot < 0 ? fileName : fileName.left(dot);
    path = QString::fromStdString(Utils::getPathFromFilepath(audio));
}

QJsonDocument Passenger::toJson() const
{
    QJsonObject json;
    // Times are written as milliseconds in a double, the form readTime accepts.
    json.insert(QStringLiteral("activateat"), double(activation.toMSecsSinceEpoch()));
    json.insert(QStringLiteral("expiretime"), double(expiry.toMSecsSinceEpoch()));
    json.insert(QStringLiteral("passengeraudiolink"), passengerAudioFilepath);
    json.insert(QStringLiteral("sender"), sender);
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("repeat"), repeatMin);
    json.insert(QStringLiteral("passengerText"), toArray(passengerText));
    json.insert(QStringLiteral("text"), toArray(text));
    return QJsonDocument(json);
}

QString Passenger::recordPath() const
{
    // Example: name "hello" and id 7 give "hello.7.json" in the audio file's folder.
    const QString file = name + QLatin1Char('.') + QString::number(id) + QStringLiteral(".json");
    return QString::fromStdString(Utils::combinePath(path.toStdString(), file.toStdString()));
}

bool Passenger::store() const
{
    const QString target = recordPath();
    QFile file(target);
    // Truncate replaces an older record at the same path.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCritical().noquote().nospace() << "[announcer/message] " << "Could not open file " << target;
        return false;
    }
    const QByteArray content = toJson().toJson(QJsonDocument::Indented);
    // A short write is reported as failure; QFile closes the file when it goes out of scope.
    if (file.write(content) != content.size()) {
        qCritical().noquote().nospace() << "[announcer/message] " << "Could not write file " << target;
        return false;
    }
    return true;
}

}  // namespace Message
