#include "support/sqlitelock.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

namespace testsupport {

TableLock::TableLock(const QString& path, const QString& table) : mName(QUuid::createUuid().toString())
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), mName);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_ENABLE_SHARED_CACHE"));
    if (!db.open())
        return;
    QSqlQuery query(db);
    // A write that touches no row still takes the table's write lock.
    mHeld = query.exec(QStringLiteral("BEGIN IMMEDIATE"))
            && query.exec(QStringLiteral("DELETE FROM %1 WHERE 0").arg(table));
}

TableLock::~TableLock()
{
    release();
    {
        QSqlDatabase db = QSqlDatabase::database(mName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(mName);
}

void TableLock::release()
{
    if (!mHeld)
        return;
    QSqlQuery query(QSqlDatabase::database(mName, false));
    query.exec(QStringLiteral("COMMIT"));
    mHeld = false;
}

}  // namespace testsupport
