#include "manager/settings.h"

#include <QDebug>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMetaEnum>

#include <memory>

#include "manager/cli.h"
#include "manager/configuration.h"
#include "manager/jsonsettings.h"

namespace manager {

namespace {

const char* const Tag = "[settings] ";

// The "json" settings format: the settings as one nested document, groups as
// objects and the library's arrays as JSON arrays. Nothing opens the settings file
// in it; it is registered so that such files can be read and written.
bool readJson(QIODevice& device, QSettings::SettingsMap& map)
{
    JsonSettings().jsonToSettings(QJsonDocument::fromJson(device.readAll()), map);
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map)
{
    device.write(JsonSettings().settingsToJson(map).toJson(QJsonDocument::Indented));
    return true;
}

}  // namespace

Settings* Settings::instance()
{
    static Settings* settings = new Settings;
    return settings;
}

Settings::Settings()
{
    mJsonFormat = QSettings::registerFormat("json", readJson, writeJson, Qt::CaseSensitive);
    mLocation = QFileInfo(QCoreApplication::applicationDirPath() + "/" + QCoreApplication::applicationName() + ".conf");
    connect(&mWatcher, &QFileSystemWatcher::fileChanged, this, &Settings::onWatchedFileChanged);

    CLI cli(QString{});
    if (!fileExists(mLocation)) {
        // First start: help, version and option errors end the process here, before
        // any component exists.
        const QVariantMap options = cli.parse();
        // Only a missing file is created: opening a directory or a pipe for writing
        // fails or blocks.
        if (!options.contains("conf") && !mLocation.exists()) {
            QFile file(QCoreApplication::applicationDirPath() + QDir::separator() + name());
            if (file.open(QIODevice::WriteOnly | QIODevice::Append))
                file.close();
        }
        mLocation.refresh();
    }
    // A file named on the command line is in force before any component reads a setting:
    // what they read while they are built must come from the file the operator named. The
    // controller's own turn at the command line then finds it current already.
    const QString named = CLI::configFile(QCoreApplication::arguments());
    if (!named.isEmpty() && fileExists(QFileInfo(named)))
        mLocation = QFileInfo(QFileInfo(named).absoluteFilePath());
    if (mLocation.exists())
        mWatcher.addPath(mLocation.absoluteFilePath());
    checkReadable();
}

void Settings::checkReadable()
{
    mReadable = true;
    if (!fileExists(mLocation))
        return;
    const QSettings settings(mLocation.absoluteFilePath(), QSettings::defaultFormat());
    QSettings::Status status = settings.status();
    if (status == QSettings::NoError) {
        // The settings library takes almost any bytes for text with odd keys in it. A text
        // file never holds a NUL byte, though; random bytes and a file that a power cut left
        // half written do.
        QFile file(mLocation.absoluteFilePath());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains('\0'))
            status = QSettings::FormatError;
    }
    if (status == QSettings::NoError)
        return;
    mReadable = false;
    // The components may run on defaults then, brokers and topics included, and the unit may
    // never come into service: whoever started it must learn which file is at fault, and
    // which of its values are in force. The settings library keeps what it could read of the
    // file (all before a power cut's zeros, say); nothing is read from a file it cannot open.
    const char* reason = QMetaEnum::fromType<QSettings::Status>().valueToKey(status);
    const int kept = settings.allKeys().size();
    const QString inForce = kept == 0
        ? QStringLiteral("Every setting takes its default value.")
        : QStringLiteral("The %1 value(s) read from its readable part stay in force, every other setting takes "
                         "its default value.").arg(kept);
    qCritical().noquote() << QString(Tag) + "Could not read settings file " + mLocation.absoluteFilePath() + ": "
            + QString::fromLatin1(reason ? reason : "unknown error") + ". " + inForce
            + " It is left as it is: values set while running are not saved.";
}

bool Settings::readable()
{
    QReadLocker lock(&mLock);
    return mReadable;
}

QSettings* Settings::create()
{
    return new QSettings(mLocation.absoluteFilePath(), QSettings::defaultFormat());
}

QString Settings::filePath() const
{
    return mLocation.absoluteFilePath();
}

QJsonDocument Settings::toJsonDoc()
{
    // No lock, like create(): the location only moves during start-up on this thread.
    const std::unique_ptr<QSettings> settings(create());
    QVariantMap map;
    const QStringList keys = settings->allKeys();
    // Published documents leave the unit: secrets go out masked.
    for (const QString& key : keys) {
        const QVariant value = settings->value(key);
        map.insert(key, Configuration::isSecret(key) ? QVariant(Configuration::displayValue(key, value)) : value);
    }
    return JsonSettings().settingsToJson(map);
}

QSettings::Format Settings::jsonFormat() const
{
    return mJsonFormat;
}

bool Settings::fileExists(const QFileInfo& file) const
{
    const QFileInfo fresh(file.absoluteFilePath());
    return fresh.exists() && fresh.isFile();
}

QString Settings::name()
{
    QReadLocker lock(&mLock);
    return mLocation.fileName();
}

QString Settings::path()
{
    QReadLocker lock(&mLock);
    return mLocation.absolutePath();
}

void Settings::setDefaultLocation(const QFileInfo& location)
{
    // Held through the emission: receivers on this thread run inside it and must not
    // call name(), path() or this function again.
    QWriteLocker lock(&mLock);
    qInfo().noquote() << QString(Tag) + "Setting location to " + location.absoluteFilePath();
    if (!fileExists(location)) {
        qWarning().noquote() << QString(Tag) + "Location not found, keeping current " + mLocation.absoluteFilePath();
        return;
    }
    const QFileInfo fresh(location.absoluteFilePath());
    if (fresh.canonicalFilePath() == QFileInfo(mLocation.absoluteFilePath()).canonicalFilePath()) {
        qInfo().noquote() << QString(Tag) + "Location found and same as current, no action taken";
        return;
    }
    qInfo().noquote() << QString(Tag) + "Location found, changing";
    mWatcher.removePath(mLocation.absoluteFilePath());
    mLocation = fresh;
    mWatcher.addPath(mLocation.absoluteFilePath());
    checkReadable();
    emit locationChanged();
}

void Settings::onWatchedFileChanged(const QString& file)
{
    // Saving replaces the file, which ends the watch on it: watch the new one.
    if (!mWatcher.files().contains(file) && QFileInfo::exists(file))
        mWatcher.addPath(file);
    emit fileChanged();
}

}  // namespace manager
