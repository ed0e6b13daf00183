#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <memory>

#include "support/unitworld.h"
#include "support/wait.h"

namespace e2e {

// The built program on its two brokers with every peer emulated, fresh for each test.
class UnitScenario : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(startWorld()) << world->log().toStdString(); }

    void TearDown() override
    {
        world->stopZol();
        if (HasFailure())
            std::cerr << "---- zol's log\n" << world->log().toStdString() << "----\n";
        world.reset();
    }

    bool startWorld(const QMap<QString, QVariant>& settings = {})
    {
        testsupport::UnitWorld::Options options;
        options.zol = QStringLiteral(ZOL_BINARY);
        options.pictureTool = QStringLiteral(ZOL_LCD_PICTURES);
        options.settings = settings;
        world = std::make_unique<testsupport::UnitWorld>(options);
        return world->start();
    }

    testsupport::UnitPeers& peers() { return *world->peers; }

    std::unique_ptr<testsupport::UnitWorld> world;
};

// The text of a 19-field QR ticket of the test issuer, valid now on the fixtures' route
// from zone 11 to zone 13 for a student; `ticket` is its issued number.
inline QByteArray qrTicket(int ticket)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return QStringList{"101",  "77", "dev-513", "RSV7",        "11",  "13", QString::number(now - 900),
                       QString::number(ticket), "123456", "12", "false", "PASSENGER", "0", "301", "2", "0",
                       QString::number(now - 600), "3600", "3"}
        .join('|')
        .toUtf8();
}

}  // namespace e2e
