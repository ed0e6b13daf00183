#pragma once

#include <QJsonObject>
#include <QString>

namespace ferovo {

// One stop of the running route as the OBU sends it. Stops are ordered by their
// ordinal alone, so within a stop set two stops with one ordinal are one stop.
class Stop
{
public:
    Stop() = default;
    explicit Stop(const QJsonObject& json);
    virtual ~Stop() = default;

    int getId() const { return mId; }
    int getPublicId() const { return mPublicId; }
    float getLatitude() const { return mLatitude; }
    float getLongitude() const { return mLongitude; }
    QString getName() const { return mName; }
    int getOrdinal() const { return mOrdinal; }

    bool operator<(const Stop& other) const { return mOrdinal < other.mOrdinal; }

    void log() const;

private:
    int mId = 0;
    int mPublicId = 0;
    float mLatitude = 0;
    float mLongitude = 0;
    QString mName;
    int mOrdinal = 0;
};

}  // namespace ferovo
