#include "manager/configuration.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSettings>
#include <QSet>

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
}

const QVariantMap Configuration::staticValues = {
    {QStringLiteral("serialNumber"), QString::fromStdString(getSerialNumber())},
};

const QString Configuration::SecretMask = QStringLiteral("********");

Configuration::Configuration(QObject* parent)
    : QObject(parent)
    , mSettings(manager::Settings::instance()->create())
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
}

Configuration::~Configuration()
{
    QMutexLocker lock(&mSettingsLock);
    delete mSettings;
}

QVariant Configuration::get(const QString& key) const
{
    const int generation = cacheGeneration.load();
    {
        QMutexLocker lock(&mCacheLock);
        if (mCacheGeneration != generation) {
            mCache.clear();
            mCacheGeneration = generation;
        }
        const auto it = mCache.constFind(key);
        if (it != mCache.constEnd())
            return *it;
    }
    const QVariant value = get(key, 0);
    QMutexLocker lock(&mCacheLock);
    // A write meanwhile may have changed what was read: keep only what is still current.
    if (mCacheGeneration == generation && cacheGeneration.load() == generation)
        mCache.insert(key, value);
    return value;
}

QVariant Configuration::get(const QString& key, int depth) const
{
    if (key.isEmpty())
        return {};
    QVariant value;
    {
        QMutexLocker lock(&mSettingsLock);
        value = mSettings->value(key, mDefaults.value(key));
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
        QMutexLocker lock(&mCacheLock);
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
        mSettings->setValue(key, value);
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
            qCritical().noquote() << QString(Tag) + "Settings file " + mSettings->fileName()
                    + " could not be read: no default written into it";
            return false;
        }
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
