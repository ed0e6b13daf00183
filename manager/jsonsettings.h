#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QMap>

namespace manager {

// Converts between the flat settings form ("group/sub/key" -> value) and a nested
// JSON document in which every group is an object. Arrays stored in the settings
// library's layout (P/size, P/n/field) become JSON arrays of objects. Every leaf
// written into JSON is a string. One converter serves one conversion.
class JsonSettings
{
public:
    JsonSettings() = default;

    QJsonDocument settingsToJson(const QSettings& settings);
    QJsonDocument settingsToJson(const QVariantMap& map);

    void jsonToSettings(const QJsonDocument& document, QVariantMap& map);
    void jsonToSettings(const QJsonObject& object, QVariantMap& map, const QString& prefix);

    // Paths P for which the map holds both P/size and at least one P/<digits>/... key.
    QSet<QString> findArrays(const QVariantMap& map);
    // The array that `key` lies under (the outermost one when arrays nest); end() when none.
    QSet<QString>::const_iterator keyPosInArrays(const QSet<QString>& arrays, const QString& key);
    // Sets root/path.../name = value, creating the objects on the way. A member that
    // already exists below the top level is kept.
    void addPath(QJsonObject& root, const QStringList& path, const QString& name,
                 const QJsonValue& value);
    // Collects one field of an array item, or writes the collected array when `key`
    // is the array's size key.
    void addArray(QJsonObject& root, const QString& arrayPath, const QString& key,
                  const QJsonValue& value);

private:
    // Items of the array being collected by index, each as the flat map of its
    // fields relative to the item (so arrays inside items are rebuilt as well).
    // Kept sparse: a stray index must not make us allocate up to it.
    QMap<int, QVariantMap> mItems;
};

}  // namespace manager
