#pragma once

#include "ferovo/Database.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <memory>

namespace testsupport {

// Collects every log line of every thread while it lives.
class LogCapture
{
public:
    LogCapture() { sPrevious = qInstallMessageHandler(&LogCapture::handler); }
    ~LogCapture()
    {
        qInstallMessageHandler(sPrevious);
        QMutexLocker lock(&sMutex);
        sLines.clear();
    }

    QStringList lines() const
    {
        QMutexLocker lock(&sMutex);
        return sLines;
    }
    int count(const QString &line) const { return lines().count(line); }
    int countStartingWith(const QString &prefix) const
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        QMutexLocker lock(&sMutex);
        sLines.append(message);
    }

    static inline QtMessageHandler sPrevious = nullptr;
    static inline QMutex sMutex;
    static inline QStringList sLines;
};

// A store on a fresh file in a temporary folder.
struct TempStore
{
    QTemporaryDir dir;
    std::unique_ptr<ferovo::Database> db;

    explicit TempStore(const QString &file = QStringLiteral("routes.db"))
        : db(new ferovo::Database(dir.filePath(file)))
    {
    }

    // Runs raw SQL on the store's own connection (setting up odd tables, counting rows).
    bool exec(const QString &sql)
    {
        QSqlQuery query(db->database());
        return query.exec(sql);
    }
    QVariant scalar(const QString &sql)
    {
        QSqlQuery query(db->database());
        if (!query.exec(sql) || !query.next())
            return QVariant();
        return query.value(0);
    }
};

}  // namespace testsupport
