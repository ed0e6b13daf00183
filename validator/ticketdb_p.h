#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

#include "validator/ticketdb.h"

class LocalStore;

class TicketDbPrivate
{
public:
    struct DbResult
    {
        int code = 0;
        QString text;
        QVariant value;
    };

    enum Code : int {
        Success = 0,
        QueryFailed = 1,
        DriverMissing = 2,
        OpenFailed = 3,
        CreateFailed = 4,
        NotFound = 6,
    };

    static const DbResult EmptyResult;

    TicketDbPrivate();
    virtual ~TicketDbPrivate();

    DbResult dbConnect(const QString& name, const QString& driver);
    DbResult dbCreate();
    DbResult insert(const TicketDbRow& row);
    // Each row inserted as insert() does, all in one transaction: one result per row.
    QList<DbResult> insertAll(const QList<TicketDbRow>& rows);
    // `seconds` since the epoch.
    DbResult clean(qint64 seconds);
    // On success the value is the row's seven columns in column order.
    DbResult find(const QString& ticketId);

    // Closes this thread's connection and forgets the file (to move a damaged one aside).
    void disconnect();
    QString fileName() const { return mName; }
    // SQLite's own code of the last set-up failure: tells a damaged file from the rest.
    int lastNativeError() const { return mLastNativeError; }

private:
    QString mName;
    int mLastNativeError = 0;
    // One connection per thread; replaced only during set-up, before the worker runs.
    std::unique_ptr<LocalStore> mStore;
};
