#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QObject>
#include <QString>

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
    // transaction of its own waits for the file to reach the disk. Until then exists()
    // finds it, and clean() and the destructor store it first.
    void insertLater(const TicketDbRow& row);
    // Stores the waiting rows, in the order they came, in one transaction; a row that
    // cannot be stored is logged as insert() logs it, and the others are stored all the same.
    void storePending();
    int pendingRows() const;
    // Deletes the rows validated at or before `time`; the number deleted (0 after a failure).
    int clean(const QDateTime& time);

signals:
    // A statement failed; the next one is tried as usual. Emitted on the thread that ran it
    // (the validation worker), so a receiver on the main thread gets it queued.
    void degraded();

private:
    // The critical line of a failed statement, and `degraded`.
    void reportFailure(const QString& line);

    TicketDbPrivate* d;
    // Rows kept by insertLater, on the thread that uses the table (the validation worker).
    QList<TicketDbRow> mPending;
    QSet<QString> mPendingIds;
};
