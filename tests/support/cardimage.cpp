/*
 * Card images come from JSON fixtures. Altered copies are built by rewriting one slash-separated
 * path at a time. withChanges applies withChange once per entry, in list order. withChange splits
 * the path and hands it to changed, which copies and rebuilds every object and array along the
 * way, because Qt JSON containers are edited as values.
 */
#include "support/cardimage.h"

#include "support/fixtures.h"

#include <QJsonArray>
#include <QStringList>

namespace testsupport {

QJsonObject loadCardImage(const QString& name)
{
    return loadJsonFixture(QStringLiteral("cards"), name + QStringLiteral(".json"));
}

namespace {

// Returns a copy of `node` with `value` at `path`, recursing one key per level. A node that is
// neither an object nor an array becomes an empty object, so missing levels are created. A numeric
// key on a non-array is an ordinary object key. Example: "log/3" on a one-element array pads
// indices 1 to 3 with null, then sets index 3.
QJsonValue changed(const QJsonValue& node, QStringList path, const QJsonValue& value)
{
    if (path.isEmpty())
        return value;
    const QString key = path.takeFirst();
    bool isIndex = false;
    const int index = key.toInt(&isIndex);
    if (isIndex && node.isArray()) {
        QJsonArray array = node.toArray();
        while (array.size() <= index)
            array.append(QJsonValue::Null);
        if (path.isEmpty() && value.isUndefined())
            array.removeAt(index);
        else
            array[index] = changed(array.at(index), path, value);
        return array;
    }
    QJsonObject object = node.toObject();
    if (path.isEmpty() && value.isUndefined())
        object.remove(key);
    else
        object.insert(key, changed(object.value(key), path, value));
    return object;
}

}  // namespace

QJsonObject withChange(const QJsonObject& image, const QString& path, const QJsonValue& value)
{
    return changed(image, path.split(QLatin1Char('/')), value).toObject();
}

QJsonObject withChanges(QJsonObject image,
                        std::initializer_list<std::pair<const char*, QJsonValue>> changes)
{
    for (const auto& change : changes)
        image = withChange(image, QString::fromLatin1(change.first), change.second);
    return image;
}

}  // namespace testsupport
