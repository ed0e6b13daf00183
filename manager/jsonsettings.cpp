#include "manager/jsonsettings.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace manager {

namespace {

const QString sizeSuffix = QStringLiteral("/size");

bool isDigits(const QString& segment)
{
    if (segment.isEmpty())
        return false;
    for (const QChar c : segment) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Every leaf becomes text. The INI reader hands an unquoted "a,b" back as a list;
// join it the way the settings library writes lists rather than losing it.
QString leafText(const QVariant& value)
{
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

}  // namespace

QJsonDocument JsonSettings::settingsToJson(const QSettings& settings)
{
    QVariantMap map;
    const QStringList keys = settings.allKeys();
    for (const QString& key : keys)
        map.insert(key, settings.value(key));
    return settingsToJson(map);
}

QJsonDocument JsonSettings::settingsToJson(const QVariantMap& map)
{
    mItems.clear();
    const QSet<QString> arrays = findArrays(map);
    QJsonObject root;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString& key = it.key();
        const QJsonValue value(leafText(it.value()));
        if (!key.contains(QLatin1Char('/'))) {
            root.insert(key, value);
            continue;
        }
        const auto array = keyPosInArrays(arrays, key);
        if (array != arrays.cend()) {
            addArray(root, *array, key, value);
            continue;
        }
        QStringList path = key.split(QLatin1Char('/'));
        const QString name = path.takeLast();
        addPath(root, path, name, value);
    }
    mItems.clear();
    return QJsonDocument(root);
}

void JsonSettings::jsonToSettings(const QJsonDocument& document, QVariantMap& map)
{
    jsonToSettings(document.object(), map, QString());
}

void JsonSettings::jsonToSettings(const QJsonObject& object, QVariantMap& map, const QString& prefix)
{
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString path = prefix + it.key();
        const QJsonValue value = it.value();
        if (value.isObject()) {
            jsonToSettings(value.toObject(), map, path + QLatin1Char('/'));
        } else if (value.isArray()) {
            const QJsonArray array = value.toArray();
            for (int i = 0; i < array.size(); ++i)
                jsonToSettings(array.at(i).toObject(), map,
                               path + QLatin1Char('/') + QString::number(i + 1) + QLatin1Char('/'));
            map.insert(path + sizeSuffix, QString::number(array.size()));
        } else {
            // Only strings carry a value; numbers, booleans and null read as empty text.
            map.insert(path, value.toString());
        }
    }
}

QSet<QString> JsonSettings::findArrays(const QVariantMap& map)
{
    static const QRegularExpression indexedKey(QStringLiteral("^.*/[0-9]+/.*$"));
    QSet<QString> sized;
    QSet<QString> indexed;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString& key = it.key();
        QStringList segments = key.split(QLatin1Char('/'));
        if (key.endsWith(sizeSuffix))
            sized.insert(segments.mid(0, segments.size() - 1).join(QLatin1Char('/')));
        // A size key can be an item's field or an inner array's size, so it may
        // also show that its outer path is indexed.
        if (indexedKey.match(key).hasMatch()) {
            while (!segments.isEmpty() && !isDigits(segments.last()))
                segments.removeLast();
            if (!segments.isEmpty()) {
                segments.removeLast();
                indexed.insert(segments.join(QLatin1Char('/')));
            }
        }
    }
    return sized.intersect(indexed);
}

QSet<QString>::const_iterator JsonSettings::keyPosInArrays(const QSet<QString>& arrays, const QString& key)
{
    // Arrays inside array items lie under their outer array's path; taking the
    // outermost one keeps the result independent of the set's hash order.
    auto found = arrays.cend();
    for (auto it = arrays.cbegin(); it != arrays.cend(); ++it) {
        if (key.startsWith(*it + QLatin1Char('/')) && (found == arrays.cend() || it->size() < found->size()))
            found = it;
    }
    return found;
}

void JsonSettings::addPath(QJsonObject& root, const QStringList& path, const QString& name,
                           const QJsonValue& value)
{
    if (path.isEmpty()) {
        root.insert(name, value);
        return;
    }
    QVector<QJsonObject> chain{root};
    bool existed = true;
    for (const QString& segment : path) {
        QJsonObject& current = chain.last();
        if (!current.contains(segment)) {
            current.insert(segment, QJsonObject());
            existed = false;
        }
        const QJsonObject next = current.value(segment).toObject();
        chain.append(next);
    }
    if (existed && chain.last().contains(name))
        return;
    chain.last().insert(name, value);
    for (int i = path.size() - 1; i >= 0; --i)
        chain[i].insert(path.at(i), chain.at(i + 1));
    root = chain.first();
}

void JsonSettings::addArray(QJsonObject& root, const QString& arrayPath, const QString& key,
                            const QJsonValue& value)
{
    QStringList parent = arrayPath.split(QLatin1Char('/'));
    const int depth = parent.size();
    const QString name = parent.takeLast();

    // Only the array's own size key ends it: an item field or an inner array may be
    // called "size" too.
    if (key == arrayPath + sizeSuffix) {
        QJsonArray array;
        for (auto it = mItems.cbegin(); it != mItems.cend(); ++it)
            array.append(JsonSettings().settingsToJson(it.value()).object());
        addPath(root, parent, name, array);
        mItems.clear();
        return;
    }

    // path/<index>/<field...>; keys that are not of this form have no item to go to.
    const QStringList rest = key.split(QLatin1Char('/')).mid(depth);
    if (rest.size() < 2 || !isDigits(rest.first()))
        return;
    bool ok = false;
    const int index = rest.first().toInt(&ok);
    const QString field = rest.mid(1).join(QLatin1Char('/'));
    if (!ok || index < 1 || field.isEmpty())
        return;
    mItems[index].insert(field, value.toVariant());
}

}  // namespace manager
