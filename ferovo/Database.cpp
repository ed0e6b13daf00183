#include "ferovo/Database.h"

#include <QUuid>

#include <atomic>

namespace {
const QString kTag = QStringLiteral("[db::customer] ");

// Debug lines are built only when they pass the filter: a save writes
// thousands of rows and the unit normally runs without debug output.
bool debugEnabled()
{
    return QLoggingCategory::defaultCategory()->isDebugEnabled();
}
}  // namespace

DatabaseConnection::~DatabaseConnection()
{
    // Runs on the ending thread, after its last query is gone.
    QSqlDatabase::removeDatabase(mName);
}

quint64 DatabaseConnection::nextOwner()
{
    static std::atomic<quint64> counter{0};
    return ++counter;
}

QSqlDatabase DatabaseConnection::threadDatabase(QThreadStorage<DatabaseConnection *> &slot,
                                                const QString &path, const QString &tag,
                                                quint64 owner)
{
    if (!slot.hasLocalData() || !slot.localData() || slot.localData()->owner() != owner) {
        if (debugEnabled())
            qDebug().noquote() << tag + QStringLiteral("Creating new Database connection for thread ");
        const QString name = QUuid::createUuid().toString();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_ENABLE_SHARED_CACHE"));
        db.open();
        if (!db.isOpen())
            qCritical().noquote() << tag + QStringLiteral("ERROR: Database open failed : ") + db.lastError().text();
        // Kept even when the open failed: later calls retry through database(name, true).
        slot.setLocalData(new DatabaseConnection(name, owner));
    }
    return QSqlDatabase::database(slot.localData()->name(), true);
}

bool DatabaseConnection::execute(QSqlQuery &query, const QString &tag)
{
    const bool debug = debugEnabled();
    QElapsedTimer timer;
    if (debug)
        timer.start();
    const bool ok = query.exec();
    if (debug)
        qDebug().noquote() << tag + QStringLiteral("Executed query : ") + query.lastQuery();
    if (ok) {
        if (debug)
            qDebug().noquote() << tag + QStringLiteral("Operation completed in : ")
                                          + QString::number(timer.elapsed()) + QStringLiteral(" msec(s)");
    } else {
        qCritical().noquote() << tag + QStringLiteral("ERROR: Could not execute query : ") + query.lastQuery();
        qCritical().noquote() << tag + QStringLiteral("ERROR: ") + query.lastError().text();
    }
    return ok;
}

namespace ferovo {

Database::Database(const QString &path, QObject *parent)
    : QObject(parent), mPath(path), mOwner(DatabaseConnection::nextOwner())
{
}

// The other threads' connections are removed when those threads end. The
// destroying thread's one goes now: Qt hands this slot to the next
// QThreadStorage created, of whatever type, and a name left in it would be
// taken for that storage's data.
Database::~Database()
{
    if (mConnection.hasLocalData())
        mConnection.setLocalData(nullptr);
}

QSqlDatabase Database::database()
{
    return DatabaseConnection::threadDatabase(mConnection, mPath, kTag, mOwner);
}

bool Database::execute(QSqlQuery &query)
{
    return DatabaseConnection::execute(query, kTag);
}

}  // namespace ferovo
