#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include "inspection/inspectorresult.h"

class DBManager;
class RfidCard;

// The inspector of one card format: judges the last transaction recorded on a
// card without writing anything to it. Made once per enabled format by the
// inspection controller and called on the main thread, one card at a time.
class RfidInspector : public QObject
{
    Q_OBJECT
public:
    explicit RfidInspector(DBManager& dbManager);
    ~RfidInspector() override;

    // The inspection time of a card: a time on an odd second moves one second
    // back (the milliseconds stay), as the validators take their tap time.
    static QDateTime standardiseTime(const QDateTime& time);

public slots:
    // True when the card passed its checks and the product of its last
    // transaction was found; the outcome, either way, is in getResult().
    virtual bool inspectCard(RfidCard* card) = 0;
    // A copy of the outcome of the last inspectCard().
    virtual InspectorResult getResult() = 0;

signals:
    void foundEmployeeCard(const QString& Uid, uint employeeId);

protected:
    DBManager& dbManager;
};
