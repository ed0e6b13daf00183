#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariantMap>

#include <initializer_list>
#include <utility>

namespace testsupport {

// A base card image from tests/fixtures/cards/<name>.json, named by template
// ("VaxoDESv3", "VaxoDESv2", "VaxoDOR", "VaxoLUCv2", "EMV").
QJsonObject loadCardImage(const QString& name);

// The image with one value replaced at a slash-separated path such as
// "data/state/flags/hasProduct1" or "data/usageLog/0/timestamp" (a number
// indexes an array). QJsonValue::Undefined removes the key instead.
QJsonObject withChange(const QJsonObject& image, const QString& path, const QJsonValue& value);

// Several changes applied in order.
QJsonObject withChanges(QJsonObject image,
                        std::initializer_list<std::pair<const char*, QJsonValue>> changes);

// The image as the card-reader client hands it on.
inline QVariantMap toMessage(const QJsonObject& image) { return image.toVariantMap(); }

// Marks a key for removal in withChange / withChanges.
inline QJsonValue removed() { return QJsonValue(QJsonValue::Undefined); }

}  // namespace testsupport
