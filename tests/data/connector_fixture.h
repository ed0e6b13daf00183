/*
 * Records everything a connector emits and sets up a connector pointed at a local test HTTP server
 * with a fresh temporary storage folder. Recorder subscribes to each connector signal and turns it
 * into a short event string, plus typed lists for customers, parameters, sync ends and progress.
 * ConnectorTest owns the server, folder, log capture, connector and recorder, declared in that
 * order so the recorder is built from a connector that already exists. Tests route an answer on
 * the server, start a request, then wait on the log, the recorder or the server's request count,
 * because replies arrive asynchronously.
 */
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include "data/Connector.h"
#include "support/httpserver.h"
#include "support/logcapture.h"
#include "support/wait.h"

namespace connectortest {

using testsupport::HttpResponse;

// Full paths as the server sees them: the "/api" base set in SetUp followed by each endpoint.
const QByteArray kSyncPath = "/api/web/api/sync_bo";
const QByteArray kCustomerPath = "/api/web/api/customers/get_details";
const QByteArray kMgmtPath = "/api/web/api/deviceManager/save";

// Everything the connector hands on, in the order it did.
struct Recorder
{
    QStringList events;   // "Stops:2", "deleted:7/3", "syncEnd", ...
    QList<ferovo::Customer::Ptr> customers;
    QList<ferovo::KeyValue::Ptr> params;
    QList<QDateTime> syncEnds;
    QList<int> progress;
    // Cleared by checkThread as soon as any handler runs off the application thread, and never set
    // back to true.
    bool allOnMainThread = true;

    // The lambdas have no context object, so each one runs on whichever thread emits the signal,
    // which is what checkThread detects.
    explicit Recorder(ferovo::Connector& connector)
    {
        using C = ferovo::Connector;
        QObject::connect(&connector, &C::customerInfoReceived, [this](ferovo::Customer::Ptr customer) {
            note("customer");
            customers.append(customer);
        });
        QObject::connect(&connector, &C::deviceParamsReceived, [this](const QList<ferovo::KeyValue::Ptr>& list) {
            note("DeviceTypeKeyValues:" + QString::number(list.size()));
            // Keeps only the latest list; an earlier one is replaced.
            params = list;
        });
        QObject::connect(&connector, &C::deviceParamDeleted, [this](int id, int carrier) {
            note(QStringLiteral("deleted:%1/%2").arg(id).arg(carrier));
        });
        // Progress goes to its own list rather than events, so event order stays comparable, but
        // its thread is still checked.
        QObject::connect(&connector, &C::downloadProgress, [this](const QUrl&, int percent) {
            checkThread();
            progress.append(percent);
        });
        // Each table signal is recorded as its name and row count, e.g. a list of 2 stops gives
        // "Stops:2".
        table(connector, &C::ticketMaterialsReceived, "TicketMaterials");
        table(connector, &C::passengerTypesReceived, "PassengerTypes");
        table(connector, &C::paymentMethodsReceived, "PaymentMethods");
        table(connector, &C::paymentChannelsReceived, "PaymentChannels");
        table(connector, &C::baseFaresReceived, "BaseFares");
        table(connector, &C::fareProductsReceived, "FareProducts");
        table(connector, &C::fareProductBaseFaresReceived, "FareProductBaseFares");
        table(connector, &C::fareProductPassengerTypesReceived, "FareProductPassengerTypes");
        table(connector, &C::fareProductTicketMaterialsReceived, "FareProductTicketMaterials");
        table(connector, &C::fareProductPaymentMethodsReceived, "FareProductPaymentMethods");
        table(connector, &C::fareProductPaymentChannelsReceived, "FareProductPaymentChannels");
        table(connector, &C::stopsReceived, "Stops");
        table(connector, &C::stopGroupsReceived, "StopGroups");
        table(connector, &C::stopGroupStopsReceived, "StopGroupStops");
        table(connector, &C::axisStopsReceived, "AxisStops");
        table(connector, &C::axisReceived, "Axis");
        QObject::connect(&connector, &C::onSyncEnd, [this](const QDateTime& date) {
            note("syncEnd");
            syncEnds.append(date);
        });
    }

    // T is deduced from the signal's pointer-to-member type, so one helper serves every signal
    // that carries a list of shared pointers.
    template <class T>
    void table(ferovo::Connector& connector,
               void (ferovo::Connector::*signal)(const QList<QSharedPointer<T>>&), const QString& name)
    {
        QObject::connect(&connector, signal, [this, name](const QList<QSharedPointer<T>>& list) {
            note(name + ":" + QString::number(list.size()));
        });
    }

    void note(const QString& event)
    {
        checkThread();
        events.append(event);
    }
    void checkThread()
    {
        // Compares against the thread that owns the application object, i.e. the main thread.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            allOnMainThread = false;
    }
};

// A connector set up on a local server below "/api", with a fresh data folder.
class ConnectorTest : public ::testing::Test
{
protected:
    // Builds the base address from the server's own URL, so requests reach it under the "/api"
    // prefix that kSyncPath and the other paths include.
    void SetUp() override
    {
        connector.setUrl(server.url("/api"));
        connector.setStoragePath(dir.path());
        connector.setApiKey("0123456789abcdef0123456789abcdef");
        connector.setTimeout(5000);
    }

    QString syncState(const QString& key) const
    {
        return QSettings(dir.filePath(".sync"), QSettings::IniFormat).value(key, "<none>").toString();
    }

    // Runs a device-parameter synchronisation against `answer`, until it is handled.
    void syncWith(const HttpResponse& answer)
    {
        server.route(kSyncPath, answer);
        // Counting before the request makes the wait end on this reply rather than on one handled
        // earlier.
        const int before = handled();
        connector.requestDeviceParams("SN1", true);
        ASSERT_TRUE(testsupport::waitUntil([&] { return handled() > before; }));
    }

    // Answers taken to the end: the completion line precedes the parse, which runs
    // in the same call; a failed reply ends with its error line.
    int handled() const
    {
        return log.count("Request completed successfully") + log.count("ERROR: ");
    }

    testsupport::HttpServer server;
    QTemporaryDir dir;
    testsupport::LogCapture log;
    ferovo::Connector connector;
    // Members are built in declaration order, so the connector already exists when the recorder
    // connects to it.
    Recorder recorder{connector};
};

}  // namespace connectortest
