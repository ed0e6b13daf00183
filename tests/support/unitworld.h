#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <functional>
#include <memory>

#include "support/broker.h"
#include "support/unitpeers.h"

namespace testsupport {

// The built `zol` program run against a device broker and an OBU broker with every peer
// emulated (UnitPeers), on a settings file in a folder of its own named with -f, plus the
// steps of a trip as a driver and passengers make them. Each step waits, with a deadline, for what
// the unit does in answer and says in one line what happened ("narrate").
//
//   testsupport::UnitWorld::Options options;
//   options.zol = ZOL_BINARY;
//   testsupport::UnitWorld world(options);
//   ASSERT_TRUE(world.start());
//   ASSERT_TRUE(world.startRoute());
//   const UnitWorld::Verdict v = world.tap("VaxoDESv3");
class UnitWorld : public QObject
{
    Q_OBJECT
public:
    struct Options {
        QString zol;                       // the program
        QString pictureTool;               // lcd_pictures, to draw the passenger screens' pictures
        QString folder;                    // where settings, data and screens go; empty: a temporary one
        QString screens;                   // where the LCD's pictures go as PNG; empty: kept in memory only
        QMap<QString, QVariant> settings;  // more "group/key" values for the settings file
        bool echoLog = false;              // zol's log to stderr as it comes
    };

    struct Verdict {
        bool answered = false;  // the unit published a result in time
        bool valid = false;
        int denyReason = -1;
        QString reason;         // the deny reason's text
        QJsonObject result;     // the whole result document
        QString line;           // the narrated line
    };

    explicit UnitWorld(const Options& options);
    ~UnitWorld() override;

    // Brokers, peers, back office, then zol; true once the unit reports itself in service.
    bool start(int timeoutMs = 15000);
    // zol stopped (SIGTERM), and started again on the same folder.
    void stopZol();
    // zol killed (SIGKILL), as a crash or a power cut ends it: nothing of it runs after.
    void killZol();
    bool startZol();
    bool zolRunning() const;

    // The unit's status document's "state" as last published.
    QJsonObject unitState() const;
    bool waitState(const QString& member, bool value, int timeoutMs = 8000);
    bool waitInService(int timeoutMs = 15000);
    // Until the unit has settled: nothing published on either broker, by zol or by a peer
    // answering it, for a short quiet time, and longer while a screen is shown that zol
    // leaves by itself (a result, a wait, a print job). The baseline of a "nothing more
    // happened" check is taken after this, or what the last step still sends lands after it.
    bool waitSettled(int timeoutMs = 15000);

    // ---- steps of a trip
    // Route, fares and the device record from the OBU; true once both readers are on.
    bool startRoute();
    bool progress(const QString& fixture);
    bool endRoute();
    // A card image of tests/fixtures/cards presented to the reader; the unit's verdict.
    Verdict tap(const QString& format);
    Verdict tapImage(const QJsonObject& image);
    // A card of tests/fixtures/cards that is good on the fixtures' route now: a period pass
    // of zone product 301 activated five days ago, last used two days ago (bank cards as
    // they are).
    static QJsonObject tripCard(const QString& format);
    // The text of a QR ticket of the test issuer valid now on that route from zone 11 to
    // zone 13 for a student; `ticket` is its issued number.
    static QByteArray tripQrTicket(int ticket);

    // What another validator of the vehicle publishes on the OBU broker, on
    // otherValidatorTopic, for the QR ticket `ticketId` that it validated just now.
    static QByteArray otherValidatorReport(const QString& ticketId);
    static const QByteArray otherValidatorTopic;

    // A QR ticket of the test issuer scanned.
    Verdict scan(const QByteArray& plain);

    // What became of a basket that the driver filled on the sales UI.
    enum class Basket {
        Shown,     // issued, and on the passenger screen: a bank card may pay for it now
        Cleared,   // the unit stopped waiting for the issue answer and emptied the basket
        NotShown,  // neither, within the deadline
    };
    // The driver fills the basket with `tickets` (objects as the sales UI sends them); Shown
    // once the unit has taken the database service's answer into the basket (its log says
    // so) and the passenger screen shows the basket, so that a bank card tapped then pays
    // for issued tickets, however slowly the answer travelled.
    Basket fillBasket(const QJsonArray& tickets, int timeoutMs = 8000);
    // The sales UI opens or closes its inspection view; true once the unit follows.
    bool inspectionView(bool open);
    // A card presented in inspection mode; the inspection's verdict.
    Verdict inspect(const QJsonObject& image);
    // The image the reader last wrote onto the card with `uid`; empty when none.
    QJsonObject writtenCard(const QString& uid) const;

    // The doors open (and close again).
    bool doors(bool open);
    // The folder of the stop announcements the OBU names: one this-stop and one next-stop
    // file for every stop of the fixtures' route (public route id 17).
    QString announcementFolder() const;

    // Called with every narrated line.
    std::function<void(const QString&)> narrate;

    // Both log every subscription, so that a test can tell what the unit listens to.
    Broker deviceBroker{{QStringLiteral("log_type subscribe")}};
    Broker obuBroker{{QStringLiteral("log_type subscribe")}};
    // The topic filters that the unit subscribed to on a broker so far, each once.
    QStringList unitSubscriptions(const Broker& broker) const;
    // Every peer publishes its documents again, the trip included, as after a restart: the
    // card reader and the QR scanner come back switched off. True once all of it has passed
    // the brokers, so that what is published next reaches the unit after it.
    bool republish();
    std::unique_ptr<UnitPeers> peers;
    QString folder() const;
    QString settingsPath() const;
    // Everything zol logged so far.
    QByteArray log() const { return mLog; }

private:
    void say(const QString& line);
    Verdict waitVerdict(const QByteArray& topic, int before, const QString& what);
    bool writeSettings();
    bool writeAnnouncements();

    Options mOptions;
    std::unique_ptr<QTemporaryDir> mTemp;
    QString mFolder;
    std::unique_ptr<QProcess> mZol;
    QByteArray mLog;
    // Hear everything on each broker, to tell when it has gone quiet.
    std::unique_ptr<MqttPeer> mDeviceQuiet;
    std::unique_ptr<MqttPeer> mObuQuiet;
    QString mSerial = QStringLiteral("E2E0001");
};

}  // namespace testsupport
