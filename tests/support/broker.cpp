#include "support/broker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QMutex>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>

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
    // The system may hand a port it has just handed out again once its listener is closed:
    // a second broker of this process would then find the first one on its port.
    static QSet<quint16> handedOut;
    static QMutex lock;
    const QMutexLocker locker(&lock);
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0))
            return 0;
        const quint16 port = server.serverPort();
        if (!handedOut.contains(port)) {
            handedOut.insert(port);
            return port;
        }
    }
    return 0;
}

namespace {

// The inodes of the sockets listening on 127.0.0.1:`port`, from the kernel's table.
QSet<QByteArray> listenerInodes(quint16 port)
{
    QSet<QByteArray> inodes;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return inodes;
    // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...",
    // addresses as hexadecimal "0100007F:075B"; state 0A is LISTEN.
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    // The table has no size to go by: read to its end.
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 9 && fields.at(1) == local && fields.at(3) == "0A")
            inodes.insert(fields.at(9));
    }
    return inodes;
}

// Whether process `pid` holds one of the listening sockets on 127.0.0.1:`port`. Connecting
// alone cannot tell: a broker of another test may listen there, while ours, finding the
// port taken, is on its way out.
bool holdsListener(qint64 pid, quint16 port)
{
    const QSet<QByteArray> inodes = listenerInodes(port);
    if (inodes.isEmpty())
        return false;
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fdDir).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        char target[128];
        const QByteArray link = QFile::encodeName(fdDir + QLatin1Char('/') + fd);
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        const QByteArray text(target, int(n));
        // "socket:[12345]"
        if (text.startsWith("socket:[") && inodes.contains(text.mid(8, text.size() - 9)))
            return true;
    }
    return false;
}

}  // namespace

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
        if (holdsListener(mProcess->processId(), mPort)) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, mPort);
            if (probe.waitForConnected(200)) {
                probe.abort();
                return true;
            }
        }
        // Also takes note of the end of the process (without an event loop, state() would not
        // change): it ends when the port was taken in the meantime.
        if (mProcess->waitForFinished(20) || mProcess->state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

QList<Broker::Subscription> Broker::subscriptions() const
{
    QList<Subscription> result;
    QFile log(logPath());
    if (!log.open(QIODevice::ReadOnly))
        return result;
    // "<time>: <client id> <qos> <filter>" for every filter of a SUBSCRIBE.
    for (const QByteArray& raw : log.readAll().split('\n')) {
        const QStringList parts = QString::fromUtf8(raw).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool isNumber = false;
        const int qos = parts.size() == 4 ? parts.at(2).toInt(&isNumber) : -1;
        if (isNumber && parts.at(0).endsWith(QLatin1Char(':')))
            result.append(Subscription{parts.at(1), qos, parts.at(3)});
    }
    return result;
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
