#include "support/broker.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

namespace testsupport {

namespace {

const char* const MosquittoBinary = "/usr/sbin/mosquitto";

QString currentUser()
{
    const passwd* entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("root");
}

}  // namespace

quint16 freeLoopbackPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

Broker::Broker(const QStringList& extraConfig) : mExtraConfig(extraConfig), mPort(freeLoopbackPort())
{
}

Broker::~Broker()
{
    stop();
}

QString Broker::configPath() const
{
    return mDir.filePath("mosquitto.conf");
}

QString Broker::logPath() const
{
    return mDir.filePath("mosquitto.log");
}

bool Broker::writeConfig() const
{
    QFile file(configPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    out << "listener " << mPort << " 127.0.0.1\n"
        << "allow_anonymous true\n"
        << "persistence false\n"
        // Run as root, mosquitto would switch to its own user, which cannot write here.
        << "user " << currentUser() << "\n"
        << "log_dest file " << logPath() << "\n"
        << "log_type error\nlog_type warning\nlog_type notice\n";
    for (const QString& line : mExtraConfig)
        out << line << "\n";
    return true;
}

bool Broker::isRunning() const
{
    return mProcess && mProcess->state() != QProcess::NotRunning;
}

bool Broker::start(int timeoutMs)
{
    if (isRunning())
        return true;
    // Another test may take the free port before the first start: then pick a new one.
    // A restart keeps its port, as clients expect it there.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (launch(timeoutMs)) {
            mStarted = true;
            return true;
        }
        if (mStarted || isRunning())
            return false;
        mPort = freeLoopbackPort();
    }
    return false;
}

bool Broker::launch(int timeoutMs)
{
    if (mPort == 0 || !mDir.isValid() || !writeConfig())
        return false;
    mProcess = std::make_unique<QProcess>();
    // Start-up complaints go to the same file as the broker's log.
    mProcess->setProcessChannelMode(QProcess::MergedChannels);
    mProcess->setStandardOutputFile(logPath(), QIODevice::Append);
    mProcess->start(MosquittoBinary, {"-c", configPath()});
    if (!mProcess->waitForStarted(timeoutMs))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (mProcess->state() == QProcess::NotRunning)
            return false;  // e.g. the port was taken in the meantime
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, mPort);
        if (probe.waitForConnected(200)) {
            probe.abort();
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

void Broker::stop()
{
    if (!isRunning())
        return;
    mProcess->terminate();
    if (!mProcess->waitForFinished(3000)) {
        mProcess->kill();
        mProcess->waitForFinished(3000);
    }
}

void Broker::kill()
{
    if (!isRunning())
        return;
    mProcess->kill();
    mProcess->waitForFinished(3000);
}

}  // namespace testsupport
