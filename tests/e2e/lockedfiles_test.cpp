#include "e2e_fixture.h"

#include "support/sqlitelock.h"

#include <QDirIterator>
#include <QElapsedTimer>

#include <iostream>

using testsupport::waitUntil;

namespace {

class LockedFilesScenario : public e2e::UnitScenario
{
protected:
    // The back-office files of the unit, by name, wherever the address put its data folder.
    QMap<QString, QString> backOfficeFiles() const
    {
        QMap<QString, QString> files;
        QDirIterator it(world->folder() + QStringLiteral("/data"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(it.fileName(), path);
        }
        return files;
    }
};

}  // namespace

// An operator's sqlite3 shell holds every back-office file in an exclusive transaction while
// the unit starts: it still comes into service and answers a tap at once, with one warning
// per file under the tag of the part whose data wait.
TEST_F(LockedFilesScenario, FilesLockedByAnotherProcessHoldUpNeitherStartNorTap)
{
    ASSERT_TRUE(world->startRoute());
    ASSERT_TRUE(world->tap("VaxoDESv3").answered);
    const QMap<QString, QString> tags{{"routes.db", "[ferovo::RouteManager] "},
                                      {"fares.db", "[ferovo::FareManager] "},
                                      {"customers.sqlite", "[db::customer] "},
                                      {"deviceParams.sqlite", "[db::deviceParams] "}};
    ASSERT_TRUE(waitUntil([&] {
        const auto files = backOfficeFiles();
        for (const QString& name : tags.keys())
            if (!files.contains(name))
                return false;
        return true;
    }));
    const QMap<QString, QString> files = backOfficeFiles();
    world->stopZol();

    std::vector<std::unique_ptr<testsupport::ProcessLock>> locks;
    for (const QString& name : tags.keys()) {
        locks.push_back(std::make_unique<testsupport::ProcessLock>(files.value(name)));
        ASSERT_TRUE(locks.back()->held()) << name.toStdString();
    }

    const auto connections = [&] { return world->log().count("[zol] Connected to local broker"); };
    const int connected = connections();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(world->startZol());
    ASSERT_TRUE(waitUntil([&] { return connections() > connected; }, 15000));
    const qint64 startMs = clock.elapsed();
    ASSERT_TRUE(world->waitInService());
    ASSERT_TRUE(world->republish());
    ASSERT_TRUE(world->waitState(QStringLiteral("hasRoute"), true, 15000));
    ASSERT_TRUE(waitUntil([&] { return peers().reader->enabled; }, 15000));
    // Both master-data managers have met their files.
    ASSERT_TRUE(waitUntil([&] { return world->log().contains("[ferovo::FareManager] Fare Data changed!"); }, 15000));

    const QByteArray results = "vaxo/zol/rfid/scanned";
    const int before = peers().deviceSide->count(results);
    clock.restart();
    const auto verdict = world->tap("VaxoDESv3");
    peers().deviceSide->waitForMessage(results, before + 1, 60000);
    const qint64 tapMs = clock.elapsed();
    ASSERT_TRUE(verdict.answered) << verdict.line.toStdString() << " after " << tapMs << " ms";
    EXPECT_TRUE(verdict.valid) << verdict.line.toStdString();
    std::cout << "broker connection after " << startMs << " ms, tap answered in " << tapMs << " ms\n";

    for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QByteArray warning =
            (it.value() + "WARNING: '" + files.value(it.key()) + "' is locked by another process").toUtf8();
        EXPECT_EQ(world->log().count(warning), 1);
    }
    EXPECT_FALSE(world->log().contains("database is locked"));
    // Healthy files that are only locked stay where they are.
    for (const QString& name : backOfficeFiles().keys())
        EXPECT_FALSE(name.contains(".damaged-")) << name.toStdString();
}
