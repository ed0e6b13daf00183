#include "e2e_fixture.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>

#include "support/mqttpeer.h"

using testsupport::UnitWorld;
using testsupport::waitUntil;

namespace {

class MalformedScenario : public e2e::UnitScenario
{
protected:
    // A topic that the filter matches: every wildcard level filled in.
    static QList<QByteArray> topicsOf(const QString& filter)
    {
        return testsupport::topicsMatching(
            filter, {"status", "info", "event", "imu/rawData", "imu/totalAcceleration", "other/7"});
    }

    static QList<QByteArray> badPayloads()
    {
        const QJsonObject wrongTypes{
            {"service", "yes"}, {"device", "x"},       {"state", QJsonArray{1}}, {"status", 7},
            {"data", QJsonObject{{"a", 1}}},           {"tickets", "many"},      {"inView", "open"},
            {"id", QJsonObject{}}, {"method", 5},      {"resp", "x"},            {"error", "x"},
            {"event", QJsonArray{}}, {"stopId", "5004"}, {"routeId", QJsonArray{}}, {"uid", 12},
            {"template", QJsonArray{}}, {"type", "x"}, {"name", 9},              {"completed", "yes"},
            {"path", 3}, {"bo_url", 5},                {"products", QJsonObject{}}, {"axisId", "x"},
            {"stopGroups", "x"}, {"routeExecution", 1}, {"axis", "17"},          {"progress%", "x"}};
        QByteArray huge = "{\"data\":\"";
        huge += QByteArray(1 << 20, 'a');
        huge += "\"}";
        return {QByteArray(),
                QByteArray("{\"service\": tru"),
                QJsonDocument(wrongTypes).toJson(QJsonDocument::Compact),
                QByteArray("[1,2,3]"),
                huge,
                QByteArray(1 << 20, '\xff')};
    }

    // Every SQLite file under the unit's folder passes its integrity check.
    void expectStoresIntact()
    {
        int files = 0;
        QDirIterator it(world->folder(), {"*.db", "*.sqlite"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            ++files;
            const QString name = "e2e-check-" + QString::number(files);
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
                db.setDatabaseName(path);
                db.setConnectOptions("QSQLITE_OPEN_READONLY");
                ASSERT_TRUE(db.open()) << path.toStdString();
                QSqlQuery check(db);
                ASSERT_TRUE(check.exec("PRAGMA integrity_check") && check.next()) << path.toStdString();
                EXPECT_EQ(check.value(0).toString(), "ok") << path.toStdString();
            }
            QSqlDatabase::removeDatabase(name);
        }
        EXPECT_GE(files, 4);  // tickets, routes, fares, customers, device parameters
    }

    static QMap<QString, QString> settingsOf(const QString& path)
    {
        QSettings file(path, QSettings::IniFormat);
        QMap<QString, QString> values;
        for (const QString& key : file.allKeys())
            values.insert(key, file.value(key).toString());
        return values;
    }
};

}  // namespace

// (h) Empty, unreadable, huge and wrongly typed payloads on every topic the unit subscribes
// to, on both brokers: the unit keeps running, its stored files stay sound, and once the
// peers have spoken again every card format is validated as before.
TEST_F(MalformedScenario, GarbageOnEveryTopicLeavesTheUnitWorking)
{
    ASSERT_TRUE(world->startRoute());
    const auto before = world->tap("VaxoDOR");
    ASSERT_TRUE(before.valid);
    const QMap<QString, QString> settings = settingsOf(world->settingsPath());

    struct Side {
        testsupport::Broker* broker;
        testsupport::MqttPeer* peer;
        QByteArray marker;  // a request that the unit answers on `answer`, after the rest
        QByteArray answer;
    };
    const Side sides[] = {
        {&world->deviceBroker, peers().deviceSide.get(), "vaxo/zol/info/get", "vaxo/zol/info"},
        {&world->obuBroker, peers().obuSide.get(), "vaxo/validator/E2E0001/info/get", "vaxo/validator/E2E0001/info"},
    };
    const QList<QByteArray> payloads = badPayloads();
    int topics = 0;
    for (const Side& side : sides) {
        const QStringList filters = world->unitSubscriptions(*side.broker);
        ASSERT_GE(filters.size(), 5) << side.broker->logPath().toStdString();
        for (const QString& filter : filters) {
            for (const QByteArray& topic : topicsOf(filter)) {
                ++topics;
                for (const QByteArray& payload : payloads)
                    ASSERT_TRUE(side.peer->publish(topic, payload)) << topic.constData();
            }
        }
    }
    EXPECT_GE(topics, 40);
    // Each side's marker comes after its garbage: its answer means all of it was handled.
    for (const Side& side : sides) {
        side.peer->subscribe(side.answer);
        ASSERT_TRUE(side.peer->sync(20000));
        const int answers = side.peer->count(side.answer);
        ASSERT_TRUE(side.peer->publish(side.marker, ""));
        EXPECT_TRUE(side.peer->waitForMessage(side.answer, answers + 1, 30000)) << side.marker.constData();
    }
    ASSERT_TRUE(world->zolRunning());

    // The peers speak again; the commands among the garbage may have switched the readers off.
    // The garbage may also have ended the route: the taps need the OBU's route back, and the
    // readers, which come back off, switched on again by the unit.
    ASSERT_TRUE(world->republish());
    peers().deviceSide->publish("vaxo/zol/enable", "");
    ASSERT_TRUE(world->waitInService());
    ASSERT_TRUE(world->waitState(QStringLiteral("hasRoute"), true, 15000));
    ASSERT_TRUE(waitUntil([&] { return peers().reader->enabled && peers().scanner->enabled; }, 15000))
        << "reader " << peers().reader->enabled << ", scanner " << peers().scanner->enabled;
    for (const char* format : {"VaxoDESv3", "VaxoDESv2", "VaxoDOR", "VaxoLUCv2"}) {
        SCOPED_TRACE(format);
        ASSERT_TRUE(world->waitSettled());
        const int reports = peers().obu->reportedCards().size();
        const auto verdict = world->tap(QString::fromLatin1(format));
        EXPECT_TRUE(verdict.valid) << verdict.line.toStdString();
        EXPECT_TRUE(waitUntil([&] { return peers().obu->reportedCards().size() == reports + 1; }));
    }
    ASSERT_TRUE(world->zolRunning());

    world->stopZol();
    expectStoresIntact();
    EXPECT_EQ(settingsOf(world->settingsPath()), settings);
}
