#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <memory>

// The staff member that the database service returns for a log-in with a staff card.
class Employee
{
public:
    using Ptr = std::shared_ptr<Employee>;

    explicit Employee(const QJsonObject &json) : mJson(json) {}

    int id() const;
    int zId() const;             // the current z-report number ("curr_z")
    QString type() const;        // always "driver"
    QString firstname() const;
    QString lastname() const;

    QJsonObject toJson() const { return mJson; }
    QString toString() const;

private:
    QJsonObject mJson;
};

Q_DECLARE_METATYPE(Employee::Ptr)
