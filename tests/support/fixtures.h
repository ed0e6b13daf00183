#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace testsupport {

// Absolute path of tests/fixtures/<area>/<name>.
QString fixturePath(const QString& area, const QString& name);

// Raw bytes of a fixture file; fails the current test when it is missing.
QByteArray loadFixture(const QString& area, const QString& name);

// A fixture file parsed as one JSON object.
QJsonObject loadJsonFixture(const QString& area, const QString& name);

// `size` bytes of noise, the same for the same seed: what a damaged or foreign file holds.
QByteArray randomBytes(int size, quint32 seed);

}  // namespace testsupport
