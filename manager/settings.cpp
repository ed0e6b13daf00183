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
    setLocation(QFileInfo(QCoreApplication::applicationDirPath() + "/" + QCoreApplication::applicationName() + ".conf")
                    .absoluteFilePath());
    connect(&mWatcher, &QFileSystemWatcher::fileChanged, this, &Settings::onWatchedFileChanged);

    CLI cli(QString{});
    if (!fileExists(QFileInfo(location()))) {
        // First start: help, version and option errors end the process here, before
        // any component exists.
        const QVariantMap options = cli.parse();
        // Only a missing file is created: opening a directory or a pipe for writing
        // fails or blocks.
        if (!options.contains("conf") && !QFileInfo::exists(location())) {
            QFile file(QCoreApplication::applicationDirPath() + QDir::separator() + name());
            if (file.open(QIODevice::WriteOnly | QIODevice::Append))
                file.close();
        }
    }
    // A file named on the command line is in force before any component reads a setting:
    // what they read while they are built must come from the file the operator named. The
    // controller's own turn at the command line then finds it current already.
    const QString named = CLI::configFile(QCoreApplication::arguments());
    if (!named.isEmpty() && fileExists(QFileInfo(named)))
        setLocation(QFileInfo(named).absoluteFilePath());
    if (QFileInfo::exists(location()))
        mWatcher.addPath(location());
    checkReadable();
}

namespace {

// A line as the settings library takes it: without the blanks around it, and without a ";"
// comment, which may follow the content of any line, a group header's included.
QByteArray content(const QByteArray& line)
{
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        if (line.at(i) == '"')
            quoted = !quoted;
        else if (line.at(i) == ';' && !quoted)
            return line.left(i).trimmed();
    }
    return line.trimmed();
}

// A group header as a person writes one: "[", the group, "]", then nothing but blanks or a "#"
// remark (a ";" comment is gone already). The library skips whatever follows the "]", so text
// there is no header but other text that it drops: a log line ("[    0.069] ...", "[2026-12-15
// 08:00:00] INFO ...") or a key that lost its line break ("[zol] device_port=1884").
bool isGroupHeader(const QByteArray& line)
{
    if (!line.startsWith('['))
        return false;
    const int close = line.indexOf(']');
    if (close < 0)
        return false;
    const QByteArray after = line.mid(close + 1).trimmed();
    return after.isEmpty() || after.startsWith('#');
}

// What a file that the settings library read without complaint holds in place of settings, or
// nothing. The library takes any line without "=" for nothing at all: JSON text (the unit
// publishes its settings as JSON, so a copy of them is a plausible slip) or a file of such lines
// reads as a file without a single setting, and every component would run on its defaults
// without a word. Blank lines, comments and group headers alone are a sound file, and so is
// an empty one (filled with the defaults at start). The file is seen as the library sees it,
// lest a sound file be refused: a byte-order mark that an editor put first is no text, a line
// ends at CR as at LF, and a ";" comment may follow a header. A "#" line is a comment to whoever
// writes the file by hand.
QString notSettings(QByteArray contents, bool noKey)
{
    if (contents.startsWith("\xEF\xBB\xBF"))
        contents.remove(0, 3);
    contents.replace('\r', '\n');
    bool text = false;
    bool first = true;
    for (const QByteArray& raw : contents.split('\n')) {
        const QByteArray line = content(raw);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // No key=value file starts with a brace; a JSON object always does, and is no settings
        // file whatever the library finds after it.
        if (first && line.startsWith('{'))
            return QStringLiteral("it holds JSON text, not key=value lines under [group] headers");
        first = false;
        if (!isGroupHeader(line))
            text = true;
    }
    if (noKey && text)
        return QStringLiteral("no key=value line under any group, only other text");
    return {};
}

// An empty name tells as little as one of control bytes.
bool plainText(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

}  // namespace

void Settings::checkReadable()
{
    mReadable = true;
    const QString file = location();
    if (!fileExists(QFileInfo(file)))
        return;
    const QSettings settings(file, QSettings::defaultFormat());
    QSettings::Status status = settings.status();
    QString found;
    if (status == QSettings::NoError) {
        QFile in(file);
        const QByteArray contents = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        // The settings library takes almost any bytes for text with odd keys in it. A text
        // file never holds a NUL byte, though; random bytes and a file that a power cut left
        // half written do.
        if (contents.contains('\0')) {
            status = QSettings::FormatError;
        } else {
            found = notSettings(contents, settings.allKeys().isEmpty());
            if (!found.isEmpty())
                status = QSettings::FormatError;
        }
    }
    if (status == QSettings::NoError)
        return;
    mReadable = false;
    // The components may run on defaults then, brokers and topics included, and the unit may
    // never come into service: whoever started it must learn which file is at fault, and
    // which of its values are in force. The settings library keeps what it could read of the
    // file (all before a power cut's zeros, say); nothing is read from a file it cannot open.
    // Only a key that the unit reads is in force, with a default or without: damage just before
    // a group header puts that group's keys under the group before it ("ui/url" for
    // "ferovo/url"), where nothing reads them.
    const QSet<QString>& known = Configuration::knownKeys();
    int kept = 0;
    QStringList unknown;
    const QStringList keys = settings.allKeys();
    for (const QString& key : keys) {
        if (known.contains(key))
            ++kept;
        else
            unknown << key;
    }
    const char* reason = QMetaEnum::fromType<QSettings::Status>().valueToKey(status);
    QString what = QString::fromLatin1(reason ? reason : "unknown error");
    if (!found.isEmpty())
        what += ", " + found;
    QString inForce = kept == 0
        ? QStringLiteral("Every setting takes its default value.")
        : QStringLiteral("The %1 value(s) read from its readable part stay in force, every other setting takes "
                         "its default value.").arg(kept);
    if (!unknown.isEmpty()) {
        // Random bytes give keys by the dozen, in bytes no log line should carry: a few names
        // of plain text tell the fault well enough.
        QStringList shown;
        for (const QString& key : qAsConst(unknown)) {
            if (shown.size() < 10 && plainText(key))
                shown << key;
        }
        const int more = unknown.size() - shown.size();
        inForce += QStringLiteral(" Read under no name that a setting has, so of no effect: ");
        if (shown.isEmpty())
            inForce += QStringLiteral("%1 name(s), none of them printable.").arg(more);
        else
            inForce += shown.join(QStringLiteral(", "))
                + (more > 0 ? QStringLiteral(" and %1 more.").arg(more) : QStringLiteral("."));
    }
    qCritical().noquote() << QString(Tag) + "Could not read settings file " + file + ": " + what + ". " + inForce
            + " It is left as it is: values set while running are not saved.";
}

bool Settings::readable()
{
    QReadLocker lock(&mLock);
    return mReadable;
}

QSettings* Settings::create()
{
    return new QSettings(location(), QSettings::defaultFormat());
}

QString Settings::filePath() const
{
    return location();
}

QString Settings::location() const
{
    // The main thread replaces the path while other threads open the file.
    std::lock_guard<std::mutex> lock(mLocationLock);
    return mLocation;
}

void Settings::setLocation(const QString& file)
{
    std::lock_guard<std::mutex> lock(mLocationLock);
    mLocation = file;
}

QJsonDocument Settings::toJsonDoc()
{
    // Without the locator's lock, like create().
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
    return QFileInfo(location()).fileName();
}

QString Settings::path()
{
    QReadLocker lock(&mLock);
    return QFileInfo(location()).absolutePath();
}

void Settings::setDefaultLocation(const QFileInfo& location)
{
    // Held through the emission: receivers on this thread run inside it and must not
    // call name(), path() or this function again.
    QWriteLocker lock(&mLock);
    qInfo().noquote() << QString(Tag) + "Setting location to " + location.absoluteFilePath();
    if (!fileExists(location)) {
        qWarning().noquote() << QString(Tag) + "Location not found, keeping current " + this->location();
        return;
    }
    const QFileInfo fresh(location.absoluteFilePath());
    if (fresh.canonicalFilePath() == QFileInfo(this->location()).canonicalFilePath()) {
        qInfo().noquote() << QString(Tag) + "Location found and same as current, no action taken";
        return;
    }
    qInfo().noquote() << QString(Tag) + "Location found, changing";
    mWatcher.removePath(this->location());
    setLocation(fresh.absoluteFilePath());
    mWatcher.addPath(fresh.absoluteFilePath());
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
