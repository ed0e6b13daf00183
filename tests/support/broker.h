#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// A real mosquitto broker (/usr/sbin/mosquitto) on 127.0.0.1 and a free port, started from
// a generated config (anonymous clients allowed, no persistence). The port stays the same
// across stop()/kill() and start(), so clients can reconnect to the "same" broker.
//
//   testsupport::Broker broker;            // picks the port; does not start yet
//   ASSERT_TRUE(broker.start());           // returns once it accepts connections
//   client.setPort(broker.port());
//   broker.kill(); ... broker.start();     // crash and come back on the same port
//
// The destructor stops a running broker. Not a QObject: no event loop is needed.
class Broker
{
public:
    // `extraConfig`: more lines for the config file (e.g. "acl_file /path").
    explicit Broker(const QStringList& extraConfig = {});
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    // Starts the broker (again) and waits up to `timeoutMs` until it accepts connections.
    // Read port() after the first start: it changes if the chosen port was taken meanwhile.
    bool start(int timeoutMs = 5000);
    // SIGTERM, then waits for the process to end (clients see a clean close).
    void stop();
    // SIGKILL, as a crash or power loss of the broker.
    void kill();
    bool isRunning() const;

    quint16 port() const { return mPort; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    QString configPath() const;
    QString logPath() const;
    // A directory that lives as long as the broker (for ACL or password files).
    QString dir() const { return mDir.path(); }

    // One topic filter of a SUBSCRIBE as the broker took it.
    struct Subscription {
        QString client;
        int qos = -1;
        QString filter;
    };
    // Every subscription logged so far, oldest first: needs "log_type subscribe" among the
    // extra configuration lines.
    QList<Subscription> subscriptions() const;

private:
    bool writeConfig() const;
    bool launch(int timeoutMs);

    QTemporaryDir mDir;
    QStringList mExtraConfig;
    quint16 mPort = 0;
    bool mStarted = false;  // started once: the port is fixed from then on
    std::unique_ptr<QProcess> mProcess;
};

// A loopback TCP port that was free a moment ago and that this process has not been
// handed before.
quint16 freeLoopbackPort();

}  // namespace testsupport
