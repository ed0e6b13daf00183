#pragma once

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QObject>
#include <QReadWriteLock>
#include <QSettings>

#include <atomic>
#include <mutex>

namespace manager {

// Process-wide locator and watcher of the one settings file: zol.conf beside the
// executable unless the command line names another existing file, which is in force from
// the locator's creation on.
class Settings : public QObject
{
    Q_OBJECT
public:
    // Created on the first call (by main, on the main thread) and never destroyed.
    static Settings* instance();

    // A new settings object on the current file; the caller owns it. Does not take the
    // locator's lock: Configuration calls it from its locationChanged() slot, inside the emission.
    QSettings* create();
    // The current file's absolute path. Does not take the locator's lock, as create().
    QString filePath() const;

    // The whole settings file as nested JSON (groups as objects, arrays as arrays,
    // every value as text), secrets masked. Takes no lock, as create().
    QJsonDocument toJsonDoc();

    // The registered "json" settings format; the settings file itself never uses it.
    QSettings::Format jsonFormat() const;

    // True when the file exists and is a regular file.
    bool fileExists(const QFileInfo& file) const;

    // File name and absolute directory of the current location.
    QString name();
    QString path();

    // False when the current file exists but could not be read as settings when it became
    // the location (no permission, not in the settings format, JSON text or no key=value line
    // at all): nothing must be written into it then, as that would replace what it holds.
    bool readable();

    // Moves the location to another existing regular file; every Configuration
    // follows through locationChanged().
    void setDefaultLocation(const QFileInfo& location);

signals:
    void fileChanged();
    void locationChanged();

private:
    Settings();
    // Reads the current file as settings once; a file that exists but cannot be read is
    // named in a critical line, and readable() is false from then on. Before any other
    // settings object on the file exists: those share what the first one read.
    void checkReadable();
    void onWatchedFileChanged(const QString& file);
    // The current file's absolute path, copied under mLocationLock.
    QString location() const;
    void setLocation(const QString& file);

    QSettings::Format mJsonFormat = QSettings::InvalidFormat;
    // The current file's absolute path. The main thread moves it while any thread may open
    // the file (a validator's Configuration on the validation worker): it is only copied or
    // replaced under mLocationLock, which is never held while locationChanged() is emitted.
    // A std::mutex, whose hand-overs ThreadSanitizer sees, unlike those of Qt's own locks.
    QString mLocation;
    mutable std::mutex mLocationLock;
    QReadWriteLock mLock;
    QFileSystemWatcher mWatcher;
    std::atomic<bool> mReadable{true};
};

}  // namespace manager
