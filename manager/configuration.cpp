#include "manager/configuration.h"

#include <QDebug>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSet>

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <limits>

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

// What a number setting may hold. A typo or a stray sign must not switch a check off or stop a
// timer: a value that does not read as the setting's number, or lies outside this range, is
// taken as the key's default.
struct NumberRange
{
    bool decimal = false;  // read as a decimal number, else as a whole number
    double min = std::numeric_limits<int>::min();
    double max = std::numeric_limits<int>::max();
    bool aboveMin = false;  // the minimum itself is outside
    bool qos = false;
};

NumberRange wholeFrom(int min, int max = std::numeric_limits<int>::max())
{
    NumberRange range;
    range.min = min;
    range.max = max;
    return range;
}

NumberRange decimalAbove(double min)
{
    NumberRange range;
    range.decimal = true;
    range.min = min;
    range.aboveMin = true;
    return range;
}

// Every integer default not named here reads as any whole number (the callers bound it).
// Times, periods and counts: never below 0, and not 0 where 0 would fire a timer on every
// pass of the event loop, end a wait before any answer, or show a result to nobody.
const QHash<QString, NumberRange>& numberRanges()
{
    static const QHash<QString, NumberRange> ranges = {
        {QStringLiteral("log/level"), wholeFrom(0, 4)},
        {QStringLiteral("zol/obu_port"), wholeFrom(1, 65535)},
        {QStringLiteral("zol/device_port"), wholeFrom(1, 65535)},
        {QStringLiteral("zol/valid_timeout"), wholeFrom(1)},
        {QStringLiteral("zol/invalid_timeout"), wholeFrom(1)},
        // 0 is a choice: no ticket may be paid by bank card.
        {QStringLiteral("zol/max_emv_tickets"), wholeFrom(0)},
        {QStringLiteral("zol/screen_off_timeout_min"), wholeFrom(1)},
        {QStringLiteral("zol/send_device_mgmt_timeout_min"), wholeFrom(1)},
        {QStringLiteral("inspector/timeout_ms"), wholeFrom(1)},
        {QStringLiteral("imu/speed_limit"), decimalAbove(0)},
        {QStringLiteral("imu/corner_limit"), wholeFrom(0)},
        {QStringLiteral("imu/harsh_break_limit"), wholeFrom(0)},
        {QStringLiteral("imu/harsh_acceleration_limit"), wholeFrom(0)},
        {QStringLiteral("validator/db_clean_minutes"), wholeFrom(1)},
        // 0 keeps no reported ticket; below 0 would forget every one of them.
        {QStringLiteral("validator/db_keep_minutes"), wholeFrom(0)},
        // 0 is a choice: no passback check.
        {QStringLiteral("validator/passbackTime"), wholeFrom(0)},
        {QStringLiteral("db/timeout_ms"), wholeFrom(1)},
        {QStringLiteral("ferovo/dbKeepDays"), wholeFrom(0)},
        // Read as minutes with a fraction.
        {QStringLiteral("ferovo/dbCleanupMins"), decimalAbove(0)},
        {QStringLiteral("ferovo/deviceParamSyncMin"), decimalAbove(0)},
        {QStringLiteral("ferovo/reqTimeoutMsec"), wholeFrom(1)},
        {QStringLiteral("ferovo/fareDataSyncMin"), wholeFrom(1)},
        {QStringLiteral("ferovo/routeDataSyncMin"), wholeFrom(1)},
        {QStringLiteral("announcer/doors_gpio"), wholeFrom(0)},
        {QStringLiteral("announcer/messages_interval_sec"), wholeFrom(1)},
    };
    return ranges;
}

// The range of a number setting; false for a setting that is not a number.
bool numberRange(const QString& key, const QVariant& fallback, NumberRange& range)
{
    if (key.endsWith(QLatin1String("_qos"))) {
        range = wholeFrom(0, 2);
        range.qos = true;
        return true;
    }
    const auto it = numberRanges().constFind(key);
    if (it != numberRanges().constEnd()) {
        range = *it;
        return true;
    }
    switch (fallback.userType()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        range = NumberRange{};
        return true;
    case QMetaType::Double:
        range = NumberRange{};
        range.decimal = true;
        range.min = -std::numeric_limits<double>::max();
        range.max = std::numeric_limits<double>::max();
        return true;
    default:
        return false;
    }
}

bool withinRange(const QVariant& value, const NumberRange& range)
{
    const QString text = value.toString().trimmed();
    bool ok = false;
    double number = 0;
    if (range.decimal) {
        number = text.toDouble(&ok);
        ok = ok && std::isfinite(number);
    } else {
        number = double(text.toLongLong(&ok, 10));
    }
    if (!ok)
        return false;
    return (range.aboveMin ? number > range.min : number >= range.min) && number <= range.max;
}

QString describe(const NumberRange& range)
{
    if (range.qos)
        return QStringLiteral("0, 1 or 2");
    if (range.decimal)
        return range.aboveMin ? QStringLiteral("a number above %1").arg(range.min) : QStringLiteral("a number");
    if (range.min <= std::numeric_limits<int>::min())
        return QStringLiteral("a whole number");
    if (range.max < std::numeric_limits<int>::max())
        return QStringLiteral("a whole number from %1 to %2").arg(range.min).arg(range.max);
    return QStringLiteral("a whole number from %1 up").arg(range.min);
}

// The file's values already warned about, with the file they came from: a key is read again
// by every instance and after every write, and the warning says it once.
struct Warned
{
    QMutex lock;
    QSet<QString> values;
};

Warned& warned()
{
    static Warned* shared = new Warned;
    return *shared;
}

// Values set while the process runs that the settings file could not take because it could not
// be read: in force for the run, for every instance, as long as that file is the location.
struct RunTimeValues
{
    QMutex lock;
    QString file;
    QHash<QString, QVariant> values;
};

RunTimeValues& runTimeValues()
{
    static RunTimeValues* shared = new RunTimeValues;
    return *shared;
}

bool runTimeValue(const QString& key, QVariant& value)
{
    RunTimeValues& shared = runTimeValues();
    QMutexLocker lock(&shared.lock);
    if (shared.values.isEmpty() || shared.file != manager::Settings::instance()->filePath())
        return false;
    const auto it = shared.values.constFind(key);
    if (it == shared.values.constEnd())
        return false;
    value = *it;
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
    // Said once for the process, not by each of the dozens of instances alive.
    static const bool watching = [] {
        manager::Settings* locator = manager::Settings::instance();
        QObject::connect(locator, &manager::Settings::fileChanged, locator, [] {
            qWarning().noquote() << QString(Tag) + "Configuration file changed. Restart application to apply";
        });
        return true;
    }();
    Q_UNUSED(watching)
    connect(manager::Settings::instance(), &manager::Settings::locationChanged, this, &Configuration::locationChanged);

    mDefaults = mergedDefaults();

    if (fileMoved(manager::Settings::instance()->filePath())) {
        // Read now, before the values are dropped, so that no instance with an older view
        // of the file resolves them again from that view.
        std::lock_guard<std::mutex> lock(mSettingsLock);
        settings();
        ++cacheGeneration;
    }
}

const QVariantMap& Configuration::mergedDefaults()
{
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
    return merged;
}

const QSet<QString>& Configuration::knownKeys()
{
    static const QSet<QString> known = [] {
        QSet<QString> all;
        for (auto it = mergedDefaults().begin(); it != mergedDefaults().end(); ++it)
            all.insert(it.key());
        for (const QStringList* optional : {&ZOL::OptionalKeys, &DBManager::OptionalKeys, &Inspector::OptionalKeys}) {
            for (const QString& key : *optional)
                all.insert(key);
        }
        return all;
    }();
    return known;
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
    std::lock_guard<std::mutex> lock(mSettingsLock);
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
    if (!runTimeValue(key, value)) {
        std::lock_guard<std::mutex> lock(mSettingsLock);
        value = settings()->value(key);
    }
    if (value.isValid()) {
        // The INI format hands an unquoted value with commas back as a list ("a,b" typed
        // by hand); it is one text like every other value of the file.
        if (value.userType() == QMetaType::QStringList)
            value = value.toStringList().join(QLatin1Char(','));
        const QString written = value.toString();
        if (value.userType() == QMetaType::QString)
            value = expanded(key, written, depth);
        // A number is what its placeholders make of it: "${zol/invalid_timeout}" is as good as
        // the number that key holds.
        if (acceptedNumber(key, written, value))
            return value;
    }
    value = mDefaults.value(key);
    if (value.userType() != QMetaType::QString)
        return value;
    return expanded(key, value.toString(), depth);
}

QString Configuration::expanded(const QString& key, QString text, int depth) const
{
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

bool Configuration::acceptedNumber(const QString& key, const QString& written, const QVariant& value) const
{
    const QVariant fallback = mDefaults.value(key);
    NumberRange range;
    if (!numberRange(key, fallback, range))
        return true;
    if (withinRange(value, range))
        return true;
    const QString text = value.toString();
    // The value as written, and what its placeholders made of it when they changed it: the
    // operator looks for the first in the file, and the fault may lie in the key it names.
    QString shown = "'" + written + "',";
    if (text != written)
        shown += " which expands to '" + text + "',";
    const QString said = manager::Settings::instance()->filePath() + QLatin1Char('\n') + key + QLatin1Char('=') + written
        + QLatin1Char('\n') + text;
    bool first = false;
    {
        Warned& shared = warned();
        QMutexLocker lock(&shared.lock);
        if (!shared.values.contains(said)) {
            shared.values.insert(said);
            first = true;
        }
    }
    if (first)
        qWarning().noquote() << QString(Tag) + (range.qos ? QStringLiteral("QoS in ") : QStringLiteral("Setting "))
                + key + " is " + shown + " not " + describe(range) + ": taking its default " + fallback.toString();
    return false;
}

quint8 Configuration::qos(const QString& key) const
{
    // get() has put a value outside 0 to 2 back to the key's default, with a warning.
    bool ok = false;
    const int qos = get(key).toString().trimmed().toInt(&ok);
    return ok && qos >= 0 && qos <= 2 ? quint8(qos) : 0;
}

void Configuration::set(const QString& key, const QVariant& value)
{
    // Asked before the lock below: the locator's own lock is taken first where both are held.
    if (!manager::Settings::instance()->readable()) {
        // Writing would replace what the file holds. The value still takes effect: a back-office
        // address that the database service announces must set the back-office link up.
        {
            RunTimeValues& shared = runTimeValues();
            QMutexLocker lock(&shared.lock);
            const QString file = manager::Settings::instance()->filePath();
            if (shared.file != file) {
                shared.values.clear();
                shared.file = file;
            }
            shared.values.insert(key, value);
        }
        ++cacheGeneration;
        qCritical().noquote() << QString(Tag) + "Settings file " + manager::Settings::instance()->name()
                + " could not be read: " + key + " is in force until the process ends but could not be saved";
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mSettingsLock);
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
        std::lock_guard<std::mutex> lock(mSettingsLock);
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
        std::lock_guard<std::mutex> lock(mSettingsLock);
        std::swap(settings, mSettings);
    }
    delete settings;
    ++cacheGeneration;
}
