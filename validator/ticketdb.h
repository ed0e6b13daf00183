#pragma once

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QWaitCondition>

#include <memory>

class QThread;

class TicketDbPrivate;

// One ticket that another validator of the vehicle (or this one) reported as validated.
struct TicketDbRow
{
    QString deviceId;
    QString ticketId;
    QString vehicleId;
    quint64 routeExecutionId = 0;
    quint64 routeId = 0;
    quint64 stopId = 0;
    // Seconds since the epoch.
    qint64 validationTime = 0;
};

// The local table of QR tickets validated by the vehicle's validators ("barcodetickets"),
// kept for a few minutes. Every thread that uses it gets a connection of its own to the
// file, opened on its first use: the table is set up on the main thread at start and then
// used by the validation worker.
class TicketDb : public QObject
{
    Q_OBJECT
public:
    explicit TicketDb(QObject* parent = nullptr);
    ~TicketDb() override;

    // Opens the file on the calling thread; ends the process through a fatal log line when
    // the driver is missing or the file cannot be opened.
    void dbConnect(const QString& name, const QString& driver);
    // Creates the tables when they are missing. A file that is no database (a power cut hit
    // it) is moved aside, kept, and replaced by a new one; the process ends through a fatal
    // log line only when no table can be created at all.
    void dbCreate();

    // True also for a row that waits to be stored. False also when the look-up failed
    // (logged, `degraded`).
    bool exists(const QString& ticketId);
    void insert(const TicketDbRow& row);
    // Keeps the row to be stored with others in one transaction by storePending: each
    // transaction of its own waits for the file to reach the disk. Until it is on the disk
    // exists() finds it, and clean() and the destructor store it first.
    void insertLater(const TicketDbRow& row);
    // Hands the kept rows to the table's writer thread, which stores them, in the order they
    // came, in one transaction as soon as it is free, without holding up the caller: the
    // caller's next card or report does not wait for the disk. A row that cannot be stored is
    // logged as insert() logs it, and the others are stored all the same.
    void storePending();
    // Rows kept by insertLater and not yet handed to the writer.
    int pendingRows() const;
    // Deletes the rows validated at or before `time`; the number deleted (0 after a failure).
    int clean(const QDateTime& time);

signals:
    // A statement failed; the next one is tried as usual. Emitted on the thread that ran it
    // (the validation worker, or the writer of kept rows), so a receiver on the main thread
    // gets it queued.
    void degraded();

private:
    // The critical line of a failed statement, and `degraded`.
    void reportFailure(const QString& line);
    // Hands every kept row to the writer and waits until it has stored them.
    void storePendingAndWait();
    // The writer thread: stores what it is handed until the table goes.
    void writeHandedRows();

    TicketDbPrivate* d;
    // The thread that uses the table (the validation worker) and the writer meet here.
    mutable QMutex mLock;
    QWaitCondition mHandedOver;
    QWaitCondition mStored;
    // Rows not yet on the disk, in the order they came; the first mHanded of them are the
    // writer's (being stored or about to be).
    QList<TicketDbRow> mPending;
    QSet<QString> mPendingIds;
    int mHanded = 0;
    bool mWriting = false;
    bool mClosing = false;
    // Started with the first rows handed over; its own connection to the file.
    std::unique_ptr<QThread> mWriter;
};
