#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QSharedPointer>
#include <QString>

namespace ferovo {

// A customer (card holder) from the back office, with the local path of the
// cached photo. The last-access time lives outside the JSON: the customer store
// keeps it in a column of its own.
class Customer
{
public:
    using Ptr = QSharedPointer<Customer>;

    Customer() = default;
    explicit Customer(const QJsonObject &json) : mJson(json) {}

    int id() const;
    QString uuid() const;
    QString smartCardUuid() const;
    QString type() const;          // the passenger type's "code"
    QString firstname() const;
    QString lastname() const;
    QString email() const;
    QString mobile() const;
    QString image() const;
    // Stored as "dd/MM/yyyy hh:mm:ss" in the unit's local time; returned in UTC.
    QDateTime accountCreationDate() const;
    QDateTime lastAccessTime() const { return mLastAccessTime; }

    void setId(int id);
    void setUuid(const QString &uuid);
    void setSmartCardUuid(const QString &uuid);   // empty writes null
    void setType(const QString &code);            // "passengerType" becomes {"code": code}
    void setFirstname(const QString &name);
    void setLastname(const QString &name);
    void setEmail(const QString &email);
    void setMobile(const QString &mobile);
    void setImage(const QString &path);           // empty writes null
    void setAccountCreationDate(const QDateTime &date);
    void setLastAccessTime(const QDateTime &time) { mLastAccessTime = time; }

    // The card holder as it travels in a validation result.
    QJsonObject toJson() const { return mJson; }
    QString toString() const;

private:
    QJsonObject mJson;
    QDateTime mLastAccessTime;
};

}  // namespace ferovo
