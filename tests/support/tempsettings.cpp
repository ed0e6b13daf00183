/*
 * Writes a settings file into a fresh temporary folder, makes it the settings location, and lets
 * tests read it back or write keys through Configuration.
 */
#include "support/tempsettings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "manager/configuration.h"
#include "manager/settings.h"

namespace testsupport {

// mPath uses mDir.path() here, which works only because mDir is declared first and so is
// constructed first.
TempSettings::TempSettings(const QByteArray& contents)
    : mPath(mDir.path() + "/zol.conf")
{
    QFile file(mPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        ADD_FAILURE() << "cannot write " << mPath.toStdString();
    file.close();
    manager::Settings::instance()->setDefaultLocation(QFileInfo(mPath));
}

QString TempSettings::path() const
{
    return mPath;
}

QString TempSettings::dir() const
{
    return mDir.path();
}

QByteArray TempSettings::contents() const
{
    QFile file(mPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray{};
}

void TempSettings::set(const QString& key, const QVariant& value) const
{
    Configuration(nullptr).set(key, value);
}

}  // namespace testsupport
