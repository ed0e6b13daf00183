#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QtGlobal>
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
    void SetUp() override
    {
        // The emulated peers' own clients chatter; zol's log is what tells a failure.
        previousHandler() = qInstallMessageHandler(&UnitScenario::quietPeers);
        ASSERT_TRUE(startWorld()) << world->log().toStdString();
    }

    void TearDown() override
    {
        qInstallMessageHandler(previousHandler());
        world->stopZol();
        if (HasFailure() || qEnvironmentVariableIsSet("ZOL_E2E_LOG"))
            std::cerr << "---- zol's log\n" << world->log().toStdString() << "----\n";
        world.reset();
    }

    bool startWorld(const QMap<QString, QVariant>& settings = {})
    {
        testsupport::UnitWorld::Options options;
        options.zol = QStringLiteral(ZOL_BINARY);
        options.pictureTool = QStringLiteral(ZOL_LCD_PICTURES);
        options.settings = settings;
        // Result screens short, so that the next passenger comes soon.
        options.settings.insert(QStringLiteral("zol/valid_timeout"), 300);
        options.settings.insert(QStringLiteral("zol/invalid_timeout"), 300);
        world = std::make_unique<testsupport::UnitWorld>(options);
        return world->start();
    }

    testsupport::UnitPeers& peers() { return *world->peers; }

    // The sales UI was asked, at some point, to show screen `id` with the result `data`.
    bool uiShowed(int id, const QJsonObject& data)
    {
        return testsupport::waitUntil([&] {
            for (const QJsonObject& r : peers().ui->screenRequests)
                if (r["screenId"].toInt() == id && r["data"].toObject() == data)
                    return true;
            return false;
        });
    }

    std::unique_ptr<testsupport::UnitWorld> world;

private:
    static QtMessageHandler& previousHandler()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }

    static void quietPeers(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg && previousHandler())
            previousHandler()(type, context, message);
    }
};

}  // namespace e2e
