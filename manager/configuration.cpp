#include "manager/configuration.h"

#include <QDebug>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSet>

#include <sys/stat.h>

#include <atomic>

#include "announcer/announcer.h"
#include "app/zol.h"
#include "data/dbmanager.h"
#include "manager/serialnumber.h"
#include "manager/settings.h"
#include "peers/boardman_lcd.h"
#include "peers/boardman_lpc.h"
#include "peers/gpsmanager.h"
#include "peers/imu.h"
#include "peers/inspector.h"
#include "peers/networkmanager.h"
#include "peers/obumanager.h"
#include "peers/printman.h"
#include "peers/qrmanager.h"
#include "peers/rfidmanager.h"
#include "peers/uimanager.h"
#include "peers/update.h"
#include "validator/validator.h"

namespace {
const char* const Tag = "[configuration] ";

// Moves on whenever any instance writes a value or the file's location changes, so that every
// instance drops the values it resolved before (instances of one file share what it holds).
std::atomic<int> cacheGeneration{0};

// Values as get() resolved them in the current generation, shared by every instance: a card
// validator makes an instance of its own for every tap, and each of its look-ups would
// otherwise go to the file again.
struct ResolvedValues
{
    QMutex lock;
    QHash<QString, QVariant> values;
    int generation = -1;
    // The file as it was when the values were read: an instance made after it changed on
    // disk reads it again, as a fresh settings object always did.
    qint64 size = -2;
    qint64 modifiedNs = -2;
};

ResolvedValues& resolvedValues()
{
    static ResolvedValues* shared = new ResolvedValues;
    return *shared;
}

// True when the file's size or time of change is not the one last seen (then remembered).
bool fileMoved(const QString& path)
{
    struct stat info{};
    qint64 size = -1;
    qint64 modifiedNs = -1;
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        size = qint64(info.st_size);
        modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    }
    ResolvedValues& shared = resolvedValues();
    QMutexLocker lock(&shared.lock);
    if (size == shared.size && modifiedNs == shared.modifiedNs)
        return false;
    shared.size = size;
    shared.modifiedNs = modifiedNs;
    return true;
}
}

const QVariantMap Configuration::staticValues = {
    {QStringLiteral("serialNumber"), QString::fromStdString(getSerialNumber())},
};

const QString Configuration::SecretMask = QStringLiteral("********");

Configuration::Configuration(QObject* parent)
    : QObject(parent)
{
    connect(manager::Settings::instance(), &manager::Settings::fileChanged, this, &Configuration::fileChanged);
    connect(manager::Settings::instance(), &manager::Settings::locationChanged, this, &Configuration::locationChanged);

    // Merged once: a card validator holds an instance of its own, made for every tap. The
    // tables are constants, so every instance shares one merged map.
    static const QVariantMap merged = [] {
        QVariantMap all;
        for (const QVariantMap* table :
             {&ZOL::Defaults, &ObuManager::Defaults, &UIManager::Defaults, &DBManager::Defaults, &Inspector::Defaults,
              &Announcer::Defaults, &BoardmanLcd::Defaults, &BoardmanLpc::Defaults, &QRManager::Defaults,
              &RfidManager::Defaults, &Validator::Defaults, &PrinterManager::Defaults, &GpsManager::Defaults,
              &Imu::Defaults, &NetworkManager::Defaults, &UpdateManager::Defaults}) {
            for (auto it = table->begin(); it != table->end(); ++it)
                all.insert(it.key(), it.value());
        }
        return all;
    }();
    mDefaults = merged;

    if (fileMoved(manager::Settings::instance()->filePath())) {
        // Read now, before the values are dropped, so that no instance with an older view
        // of the file resolves them again from that view.
        QMutexLocker lock(&mSettingsLock);
        settings();
        ++cacheGeneration;
    }
}

QSettings* Configuration::settings() const
{
    // Made on first use: most instances only ever read values another instance resolved.
    if (!mSettings)
        mSettings = manager::Settings::instance()->create();
    return mSettings;
}

Configuration::~Configuration()
{
    QMutexLocker lock(&mSettingsLock);
    delete mSettings;
}

QVariant Configuration::get(const QString& key) const
{
    ResolvedValues& shared = resolvedValues();
    const int generation = cacheGeneration.load();
    {
        QMutexLocker lock(&shared.lock);
        if (shared.generation != generation) {
            shared.values.clear();
            shared.generation = generation;
        }
        const auto it = shared.values.constFind(key);
        if (it != shared.values.constEnd())
            return *it;
    }
    const QVariant value = get(key, 0);
    QMutexLocker lock(&shared.lock);
    // A write meanwhile may have changed what was read: keep only what is still current.
    if (shared.generation == generation && cacheGeneration.load() == generation)
        shared.values.insert(key, value);
    return value;
}

QVariant Configuration::get(const QString& key, int depth) const
{
    if (key.isEmpty())
        return {};
    QVariant value;
    {
        QMutexLocker lock(&mSettingsLock);
        value = settings()->value(key, mDefaults.value(key));
    }
    // The INI format hands an unquoted value with commas back as a list ("a,b" typed
    // by hand); it is one text like every other value of the file.
    if (value.userType() == QMetaType::QStringList)
        value = value.toStringList().join(QLatin1Char(','));
    if (value.userType() != QMetaType::QString)
        return value;
    QString text = value.toString();
    // Most values hold no placeholder, and every message's topic is looked up here.
    if (!text.contains(QLatin1String("${")))
        return text;

    // Compiled once: building a pattern costs far more than matching it. Any thread that
    // reads settings (the main thread, the validation worker) matches these shared const
    // patterns; Qt guards their one-time compilation and gives each thread its own match
    // stack.
    static const QRegularExpression staticPlaceholder(QStringLiteral("\\$\\{#(.*?)\\}"));
    const QRegularExpressionMatch staticMatch = staticPlaceholder.match(text);
    if (staticMatch.hasMatch()) {
        const QString name = staticMatch.captured(1);
        if (staticValues.contains(name) && !name.startsWith('$'))
            text.replace("${#" + name + "}", staticValues.value(name).toString());
    }

    static const QRegularExpression keyPlaceholder(QStringLiteral("\\$\\{(.*?)\\}"));
    const QRegularExpressionMatch keyMatch = keyPlaceholder.match(text);
    if (keyMatch.hasMatch()) {
        const QString name = keyMatch.captured(1);
        if (!name.startsWith('#') && !name.startsWith('$')) {
            if (depth >= MaxPlaceholderDepth) {
                // A key that names itself, directly or through others: stop here.
                qWarning().noquote() << QString(Tag) + "Placeholder ${" + name + "} nested too deep in " + key
                        + ", left unexpanded";
                return text;
            }
            text.replace("${" + name + "}", get(name, depth + 1).toString());
        }
    }
    return text;
}

quint8 Configuration::qos(const QString& key) const
{
    const QVariant value = get(key);
    bool ok = false;
    const int qos = value.toString().trimmed().toInt(&ok);
    if (ok && qos >= 0 && qos <= 2)
        return quint8(qos);
    bool defaultOk = false;
    int fallback = mDefaults.value(key).toInt(&defaultOk);
    if (!defaultOk || fallback < 0 || fallback > 2)
        fallback = 0;
    // Read for every publication: said once for each value the key holds.
    const QString warned = key + QLatin1Char('=') + value.toString();
    bool first = false;
    {
        QMutexLocker lock(&mWarnedLock);
        if (!mWarnedQos.contains(warned)) {
            mWarnedQos.insert(warned);
            first = true;
        }
    }
    if (first)
        qWarning().noquote() << QString(Tag) + "QoS in " + key + " is '" + value.toString()
                + "', not 0, 1 or 2: taking its default " + QString::number(fallback);
    return quint8(fallback);
}

void Configuration::set(const QString& key, const QVariant& value)
{
    // Asked before the lock below: the locator's own lock is taken first where both are held.
    if (!manager::Settings::instance()->readable()) {
        qCritical().noquote() << QString(Tag) + "Settings file " + manager::Settings::instance()->name()
                + " could not be read: " + key + " not written into it";
        return;
    }
    {
        QMutexLocker lock(&mSettingsLock);
        settings()->setValue(key, value);
        mSettings->sync();
    }
    ++cacheGeneration;
}

bool Configuration::save() const
{
    // Asked before the lock below: the locator's own lock is taken first where both are held.
    const bool readable = manager::Settings::instance()->readable();
    bool wrote = false;
    {
        QMutexLocker lock(&mSettingsLock);
        if (!readable) {
            qCritical().noquote() << QString(Tag) + "Settings file " + settings()->fileName()
                    + " could not be read: no default written into it";
            return false;
        }
        settings();
        for (auto it = mDefaults.begin(); it != mDefaults.end(); ++it) {
            if (!mSettings->contains(it.key())) {
                mSettings->setValue(it.key(), it.value());
                wrote = true;
            }
        }
        mSettings->sync();
        wrote = wrote && mSettings->status() == QSettings::NoError;
    }
    ++cacheGeneration;
    return wrote;
}

void Configuration::print() const
{
    qInfo().noquote() << QString(Tag) + manager::Settings::instance()->name();
    for (auto it = mDefaults.begin(); it != mDefaults.end(); ++it)
        qInfo().noquote() << QString(Tag) + it.key() + ": " + displayValue(it.key(), get(it.key()));
}

QJsonDocument Configuration::toJsonDoc() const
{
    return manager::Settings::instance()->toJsonDoc();
}

const QVariantMap& Configuration::defaults() const
{
    return mDefaults;
}

bool Configuration::isSecret(const QString& key)
{
    static const QSet<QString> secrets = {
        QStringLiteral("ferovo/apiKey"),
        QStringLiteral("zol/obu_password"),
        QStringLiteral("zol/device_password"),
        QStringLiteral("qr/static_key"),
    };
    if (secrets.contains(key))
        return true;
    // Settings added later under such names are secrets too.
    const QString name = key.section('/', -1).toLower();
    return name.contains(QLatin1String("password")) || name.contains(QLatin1String("secret"))
        || name.contains(QLatin1String("apikey"));
}

QString Configuration::displayValue(const QString& key, const QVariant& value)
{
    const QString text = value.toString();
    return isSecret(key) && !text.isEmpty() ? SecretMask : text;
}

void Configuration::locationChanged()
{
    // Runs inside the locator's emission, under its write lock: only create() may be called.
    QSettings* settings = manager::Settings::instance()->create();
    {
        QMutexLocker lock(&mSettingsLock);
        std::swap(settings, mSettings);
    }
    delete settings;
    ++cacheGeneration;
}

void Configuration::fileChanged()
{
    qWarning().noquote() << QString(Tag) + "Configuration file changed. Restart application to apply";
}
