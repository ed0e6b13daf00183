/*
 * Resolves fixture files under the build-time ZOL_FIXTURES_DIR, reads them as raw bytes or as one
 * JSON object, and produces seeded pseudo-random noise.
 */
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace testsupport {

QString fixturePath(const QString& area, const QString& name)
{
    return QStringLiteral(ZOL_FIXTURES_DIR) + "/" + area + "/" + name;
}

QByteArray loadFixture(const QString& area, const QString& name)
{
    QFile file(fixturePath(area, name));
    if (!file.open(QIODevice::ReadOnly)) {
        // A nonfatal failure: the test keeps running with empty bytes, which loadJsonFixture turns
        // into an empty object.
        ADD_FAILURE() << "missing fixture " << file.fileName().toStdString();
        return {};
    }
    return file.readAll();
}

QJsonObject loadJsonFixture(const QString& area, const QString& name)
{
    return QJsonDocument::fromJson(loadFixture(area, name)).object();
}

QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // A generator seeded this way yields the same sequence on every run. bounded(256) gives each
    // byte a value from 0 to 255.
    QRandomGenerator rng(seed);
    for (char& c : bytes)
        c = char(rng.bounded(256));
    return bytes;
}

}  // namespace testsupport
