#pragma once

#include <QHash>
#include <QJsonDocument>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <mutex>

class QSettings;

// A component's own view of the settings file: the file's value of a key, else the
// default from the merged tables of every component, with "${#serialNumber}" and
// "${group/key}" placeholders expanded in text values.
class Configuration : public QObject
{
    Q_OBJECT
public:
    explicit Configuration(QObject* parent = nullptr);
    ~Configuration() override;

    // A number setting (an integer default, or one with a range of its own) whose value does not
    // read as that number or lies outside the setting's range is taken as the default, with one
    // warning naming the key, the value and the default. A missing key is its default silently.
    // A value with placeholders is checked once they are expanded; its warning names both forms.
    QVariant get(const QString& key) const;
    // The MQTT QoS in `key`: 0, 1 or 2. Anything else would make every publication or
    // subscription made with it fail; get() takes it as the key's default, with a warning.
    quint8 qos(const QString& key) const;
    // Writes the value and syncs the file at once. Into a file that could not be read nothing is
    // written: the value is in force in memory until the process ends, with a critical line.
    void set(const QString& key, const QVariant& value);
    // Writes every default that the file lacks, unexpanded, then syncs. True when something
    // was written. A file that could not be read is left as it is: rewriting it would drop
    // what it holds.
    bool save() const;
    // Logs the file name and the effective value of every default key, secrets masked.
    void print() const;
    // The whole settings file as nested JSON, secrets masked: what the file holds,
    // defaults it lacks are not in it.
    QJsonDocument toJsonDoc() const;

    // The sixteen default tables merged, in ascending key order.
    const QVariantMap& defaults() const;
    // The same merged tables, without an instance. Touches nothing but the static tables, so the
    // settings locator may ask under its own lock; so does knownKeys().
    static const QVariantMap& mergedDefaults();
    // Every key that the unit reads: those of the merged tables and the few that components read
    // without a default (their OptionalKeys), which save() never writes.
    static const QSet<QString>& knownKeys();

    // Passwords and keys: shown as SecretMask wherever settings are printed or
    // published. The value in the file stays as it is.
    static bool isSecret(const QString& key);
    static const QString SecretMask;
    // The text to show for a setting: SecretMask for a secret that is set, else the text.
    static QString displayValue(const QString& key, const QVariant& value);

    // Values of the "${#name}" placeholders: "serialNumber".
    static const QVariantMap staticValues;

    // How deep "${group/key}" placeholders may nest before expansion stops.
    static constexpr int MaxPlaceholderDepth = 16;

private slots:
    void locationChanged();

private:
    QVariant get(const QString& key, int depth) const;

    // The settings object is the file's view for this instance. An instance may be read from
    // the validation worker while the main thread replaces the object (locationChanged) or
    // writes through it: every use of it holds this lock. A std::mutex, whose hand-overs
    // ThreadSanitizer sees, unlike those of Qt's own locks.
    mutable std::mutex mSettingsLock;
    mutable QSettings* mSettings = nullptr;
    QVariantMap mDefaults;

    // Made on first use, under mSettingsLock.
    QSettings* settings() const;
    // The text with its "${#name}" and "${group/key}" placeholders expanded.
    QString expanded(const QString& key, QString text, int depth) const;
    // False, with a warning, when `key` is a number setting and its value from the file, once
    // expanded, does not read as the setting's number or lies outside its range.
    bool acceptedNumber(const QString& key, const QString& written, const QVariant& value) const;
};
