#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <memory>

// This unit's device record, the "device" member of the database service's status document.
class Device
{
public:
    using Ptr = std::shared_ptr<Device>;

    explicit Device(const QJsonObject &json) : mJson(json) {}

    int id() const;
    int type() const;               // "deviceTypeId"
    QString uuid() const;           // "deviceUuid"
    int carrierId() const;          // -1 when null
    int vehicleId() const;          // "vehicleUuid" as decimal text; -1 when null
    int userId() const;             // -1 when null: nobody logged in
    QString pisSerialNumber() const;

    QJsonObject toJson() const { return mJson; }

private:
    QJsonObject mJson;
};

Q_DECLARE_METATYPE(Device::Ptr)
