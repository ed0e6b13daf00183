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
